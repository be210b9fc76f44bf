/*
 * Builds two virtual drives in a fresh temporary folder, one holding a cue sheet with a two-track
 * audio bin and one empty, and points the drive registry at them. It then installs a
 * `RegistryCdTracks` as the forms' track source and checks which track names are listed, before
 * uninstalling it and rescanning empty folders.
 */
#include "app/cd_track_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/drives/drive_registry.h"

namespace sorvin::app {
namespace {

namespace fs = std::filesystem;

TEST(RegistryCdTracks, OffersTheTracksOfEachVirtualDrive) {
  std::random_device random;
  // The random suffix keeps concurrent runs from sharing a folder.
  const fs::path root = fs::temp_directory_path() / ("sorvin-cdtracks-" + std::to_string(random()));
  fs::create_directories(root / "none");
  fs::create_directories(root / "drives" / "a-cd");
  fs::create_directories(root / "drives" / "b-empty");
  // 20 raw sectors of 2352 bytes; track 2 starts at frame 10 (00:00:10), so each track spans 10
  // sectors.
  std::ofstream(root / "drives" / "a-cd" / "disc.bin", std::ios::binary) << std::string(2352 * 20, '\0');
  std::ofstream(root / "drives" / "a-cd" / "disc.cue")
      << "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:10\n";
  // Only the third folder holds drives; the test expects a-cd as D: and b-empty as E:.
  drives::rescan_drive_registry({root / "none", root / "none", root / "drives"});

  RegistryCdTracks source;
  forms::install_cd_track_source(&source);
  EXPECT_EQ(forms::cd_track_entries(), (std::vector<std::string>{"D:\\Track01.cda", "D:\\Track02.cda"}));
  EXPECT_TRUE(forms::is_listed_cd_track("D:\\Track02.cda"));
  EXPECT_FALSE(forms::is_listed_cd_track("E:\\Track01.cda")) << "the empty drive has no tracks";
  // Uninstalled before `source` leaves scope, so no stale pointer stays installed.
  forms::install_cd_track_source(nullptr);

  // Rescanning empty folders leaves no drives for later tests.
  drives::rescan_drive_registry({root / "none", root / "none", root / "none"});
  std::error_code ec;
  fs::remove_all(root, ec);
}

}  // namespace
}  // namespace sorvin::app

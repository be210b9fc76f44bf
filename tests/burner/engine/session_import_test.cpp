// Importing sessions of discs and image files into the layout, multisession burns, and crafted images.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "burner/engine/drive_commands.h"
#include "burner/engine/utf16_text.h"
#include "platform/drives/drive_registry.h"
#include "disc_job_support.h"

namespace sorvin::burner {
namespace {

namespace fs = std::filesystem;
using testing::compare_with_xorriso;
using testing::EngineJob;
using testing::run_command;
using testing::TempDir;
using testing::VirtualDrives;
using testing::write_pattern_file;
using testing::write_text_file;

// The extent isoinfo lists for a file of the session at `sector`.
long listed_extent(const std::string& image, std::uint32_t sector, const std::string& iso_name) {
  // Runs isoinfo with the session's start as -T, so the listing shows the directories that
  // session's descriptors point to.
  std::string listing;
  run_command("isoinfo -l -T " + std::to_string(sector) + " -i '" + image + "'", &listing);
  // Matches a line such as "[    24 00]  FIRST.TXT;1" and captures its first bracketed number, 24
  // here. The name is spliced into the pattern as it stands and must be followed by ';' or a
  // space. The function answers -1 when no line matches.
  const std::regex line("\\[ *([0-9]+) [0-9]+\\] +" + iso_name + "[ ;]");
  std::smatch m;
  return std::regex_search(listing, m, line) ? std::stol(m[1]) : -1;
}

// On each write-once medium, burns one folder, then imports that session into a new layout, adds a
// second folder and burns again. The imported file must keep its first extent, and both sessions'
// files must read back.
TEST(SessionImport, SecondSessionListsBothSessionsAndKeepsTheFirstExtents) {
  TempDir dir;
  write_text_file(dir / "one/first.txt", "first session\n");
  write_pattern_file(dir / "one/sub/data.bin", 300000, 4);
  write_text_file(dir / "two/second.txt", "second session\n");
  write_text_file(dir / "two/sub/more.txt", "into the imported folder\n");
  for (const char* medium : {"mtCDR", "mtDVDPLUSR", "mtDVDR", "mtBDR"}) {
    SCOPED_TRACE(medium);
    VirtualDrives drives({medium});
    {
      EngineJob job;
      ASSERT_TRUE(job.select(0));
      ASSERT_TRUE(job.layout({dir / "one"}));
      ASSERT_TRUE(job.burner().Burn());
      ASSERT_FALSE(job.wait_write()) << job.burner().ErrorString();
    }
    // Taken from the first session alone, to compare later with where the second session's
    // directories point.
    const long first_extent = listed_extent(drives.data(0), 0, "FIRST.TXT");
    ASSERT_GT(first_extent, 0);
    std::uint32_t second_start = 0;
    {
      EngineJob job;
      ASSERT_TRUE(job.select(0));
      job.burner().SetVolumeID("Second Disc");
      // The answer is 1 for this one-session disc; further down, on the two-session disc, session
      // 0 answers 2 and session 1 answers 1.
      ASSERT_EQ(job.burner().ImportSession(0, "\\"), 1);
      EXPECT_EQ(job.burner().FindFile("\\", "first.txt") >= 0, true);
      ASSERT_TRUE(job.layout({dir / "two"}));
      ASSERT_TRUE(job.burner().Burn());
      ASSERT_FALSE(job.wait_write()) << job.burner().ErrorString();
      // The sector where the second session begins, read after the burn; it is used as isoinfo's
      // -T and checked against the drive's table of contents.
      second_start = job.burner().CDFiles.FirstWritableSector;
      EXPECT_GT(second_start, 0u);
      EXPECT_EQ(job.burner().SessionsOnDisc(), 2);
      // The drive's table of contents: two sessions, the last one starting where the burn began.
      std::array<std::uint8_t, 12> toc{};
      {
        std::lock_guard lock(job.burner().Device.CommandLock);
        ASSERT_TRUE(ReadTOC(job.burner().Device, 1, 0, false, toc.data(), 12));
      }
      // In the session form of READ TOC, byte 3 is the last session's number and bytes 8 to 11 are
      // the big-endian start of its first track: bytes 00 00 2A 30 would give 10800.
      EXPECT_EQ(toc[3], 2);
      EXPECT_EQ(static_cast<std::uint32_t>(toc[8] << 24 | toc[9] << 16 | toc[10] << 8 | toc[11]), second_start);
    }
    // The second session's directories still point at the sectors the first burn wrote, so the
    // imported file was not written again.
    EXPECT_EQ(listed_extent(drives.data(0), second_start, "FIRST.TXT"), first_extent);
    // Readers opened at the last session see both sessions' files.
    TempDir expected;
    // The expected tree is both folders merged, so two/sub's more.txt lands beside one/sub's
    // data.bin.
    run_command("cp -r '" + (dir / "one") + "/.' '" + expected.str() + "' && cp -r '" + (dir / "two") + "/.' '" +
                expected.str() + "'");
    EXPECT_EQ(compare_with_xorriso(drives.data(0), second_start, expected.str(), dir / (std::string("x") + medium)),
              "");
    std::string listing;
    ASSERT_EQ(run_command("isoinfo -J -f -T " + std::to_string(second_start) + " -i '" + drives.data(0) + "'", &listing), 0);
    // Joliet paths as isoinfo -f prints them, with sub, which both sessions hold, listed once.
    EXPECT_EQ(listing, "/first.txt\n/second.txt\n/sub\n/sub/data.bin\n/sub/more.txt\n");
    // Session 0 is the last one; session 1 is the first alone.
    EngineJob job;
    ASSERT_TRUE(job.select(0));
    EXPECT_EQ(job.burner().ImportSession(0, "\\"), 2);
    EXPECT_EQ(job.burner().FilesCount(), 5);  // four files and the folder's own entry
    // Emptied first, so that only session 1's files are in the layout when second.txt is looked
    // up.
    job.burner().ClearAll();
    EXPECT_EQ(job.burner().ImportSession(1, "\\"), 1);
    EXPECT_LT(job.burner().FindFile("\\", "second.txt"), 0);
    // The label comes from the last session, as it was set for the second burn.
    EXPECT_EQ(job.burner().ReadVolumeLabelOfDisc(0), u"Second Disc");
  }
}

// On an overwrite medium the import itself succeeds; only the burn that would follow it is
// refused.
TEST(SessionImport, OverwriteMediaRefuseToBurnOverImportedFiles) {
  TempDir dir;
  write_text_file(dir / "a.txt", "a");
  VirtualDrives drives({"mtDVDPLUSRW"});
  EngineJob job;
  ASSERT_TRUE(job.select(0));
  ASSERT_TRUE(job.layout({dir / "a.txt"}));
  ASSERT_TRUE(job.burner().Burn());
  ASSERT_FALSE(job.wait_write());
  job.burner().ClearAll();
  ASSERT_EQ(job.burner().ImportSession(0, "\\"), 1);
  write_text_file(dir / "b.txt", "b");
  ASSERT_TRUE(job.layout({dir / "b.txt"}));
  EXPECT_FALSE(job.burner().Burn()) << "sector 0 on would overwrite a.txt";
  EXPECT_EQ(job.burner().ErrorNumber(), beSessionsNotSupported);
}

TEST(SessionImport, UnreadableSessionsFailTheImportAndInsertNothing) {
  TempDir dir;
  write_text_file(dir / "one/first.txt", "first\n");
  write_text_file(dir / "one/sub/inner.txt", "inner\n");
  // Both drives burn one session first; background_polls=0 makes background operations end at
  // once.
  VirtualDrives drives({"mtCDR", "mtCDR"}, "background_polls=0\n");
  for (std::uint8_t i = 0; i < 2; ++i) {
    EngineJob job;
    ASSERT_TRUE(job.select(i));
    ASSERT_TRUE(job.layout({dir / "one"}));
    ASSERT_TRUE(job.burner().Burn());
    ASSERT_FALSE(job.wait_write());
  }
  // Drive 0 cannot read the Joliet root directory; drive 1 loses its disc after a few commands.
  std::uint32_t joliet_root = 0;
  {
    std::ifstream in(drives.data(0), std::ios::binary);
    std::array<char, 2048> sector{};
    // Walks the descriptors from sector 16 and keeps the root extent of the last type-2
    // (supplementary) descriptor. Offset 158 is the little-endian extent inside the root record at
    // 156. The loop stops at the first failed seek or read.
    for (int s = 16; s < 32 && in.seekg(s * 2048) && in.read(sector.data(), 2048); ++s) {
      if (sector[0] == 2) std::memcpy(&joliet_root, sector.data() + 158, 4);
    }
  }
  // Descriptors start at sector 16, so a root above 16 shows that a supplementary descriptor was
  // found.
  ASSERT_GT(joliet_root, 16u);
  // Drive 0 fails reads of that one sector; drive 1 gives up its medium after 12 commands.
  std::ofstream(drives.folder(0) / "faults") << "read_error_lba=" << joliet_root << "\n";
  std::ofstream(drives.folder(1) / "faults") << "remove_medium_after=12\n";
  drives::rescan_drive_registry(
      {drives.root().path() / "none", drives.root().path() / "none", drives.root().path() / "drives"});
  for (std::uint8_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(int{i});
    EngineJob job;
    ASSERT_TRUE(job.select(i));
    // A failed import answers -1, leaves the layout empty, returns the component to bsReady and
    // sets an error string other than the no-error text.
    EXPECT_EQ(job.burner().ImportSession(0, "\\"), -1);
    EXPECT_EQ(job.burner().FilesCount(), 0);
    EXPECT_EQ(job.burner().ComponentStatus(), bsReady);
    EXPECT_NE(job.burner().ErrorString(), "Unknown/No Error!");
  }
}

// --- crafted images ---

std::array<std::uint8_t, 2048> descriptor(std::uint8_t type, std::uint32_t root_extent, std::uint32_t root_size) {
  // Builds a descriptor from its type byte, "CD001" and version 1. Types 1 and 2 also get a
  // 34-byte root record at offset 156, holding only the little-endian halves of extent and size,
  // flag 2 for a directory and a one-byte identifier of 0. Type 255 ends the set.
  std::array<std::uint8_t, 2048> d{};
  d[0] = type;
  std::memcpy(&d[1], "CD001", 5);
  d[6] = 1;
  if (type == 1 || type == 2) {
    std::uint8_t* r = &d[156];
    r[0] = 34;
    std::memcpy(r + 2, &root_extent, 4);
    std::memcpy(r + 10, &root_size, 4);
    r[25] = 2;
    r[32] = 1;
  }
  return d;
}

void put_record(std::uint8_t* at, const std::string& id, std::uint32_t extent, std::uint32_t size, bool dir) {
  // A record takes 33 fixed bytes plus the identifier, padded to an even length: "BACK" gives 33 +
  // 4 + 1 = 38, and "F100.TX;1" gives 33 + 9 = 42.
  const std::size_t length = 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0);
  std::memset(at, 0, length);
  at[0] = static_cast<std::uint8_t>(length);
  std::memcpy(at + 2, &extent, 4);
  std::memcpy(at + 10, &size, 4);
  at[18] = 120;  // 2020
  at[19] = 1;
  at[20] = 1;
  // Flag 2 marks a directory; as in descriptor, only the little-endian halves of extent and size
  // are filled.
  at[25] = dir ? 2 : 0;
  at[32] = static_cast<std::uint8_t>(id.size());
  std::memcpy(at + 33, id.data(), id.size());
}

// An image: descriptors at 16 (primary) and 17 (terminator); the sectors given from 18 on.
std::string write_image(const TempDir& dir, const std::string& name, std::uint32_t root_size,
                        const std::vector<std::array<std::uint8_t, 2048>>& sectors) {
  const std::string path = dir / name;
  std::ofstream out(path, std::ios::binary);
  // Sixteen empty sectors come first, so the primary descriptor lands at sector 16 and its root at
  // 18.
  const std::vector<char> zeros(16 * 2048);
  out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  const auto pvd = descriptor(1, 18, root_size), end = descriptor(255, 0, 0);
  out.write(reinterpret_cast<const char*>(pvd.data()), 2048);
  out.write(reinterpret_cast<const char*>(end.data()), 2048);
  // Entry i of the list lands at sector 18 + i; root_size tells the reader how many of these
  // sectors the root spans.
  for (const auto& s : sectors) out.write(reinterpret_cast<const char*>(s.data()), 2048);
  return path;
}

std::array<std::uint8_t, 2048> dir_sector(std::uint32_t self, std::uint32_t parent) {
  std::array<std::uint8_t, 2048> s{};
  // The "." and ".." records carry the identifiers 0 and 1 and take 34 bytes each, so a sector's
  // first named entry goes at offset 68.
  put_record(s.data(), std::string(1, '\0'), self, 2048, true);
  put_record(s.data() + 34, std::string(1, '\1'), parent, 2048, true);
  return s;
}

TEST(SessionImport, CraftedImagesAreRefusedWithoutTouchingTheLayout) {
  TempDir dir;
  // A directory whose child points back at the root.
  auto loop_root = dir_sector(18, 18);
  // BACK names sector 18, which is the root itself, so following it never ends.
  put_record(loop_root.data() + 68, "BACK", 18, 2048, true);
  // A record whose length runs past the sector.
  auto past = dir_sector(18, 18);
  std::size_t at = 68;
  // Places 42-byte records from offset 68 for as long as another fits before 2020: 46 of them,
  // leaving at at 68 + 46 × 42 = 2000.
  for (int n = 0; at + 42 <= 2020; ++n, at += 42) put_record(past.data() + at, "F" + std::to_string(100 + n) + ".TX;1", 30, 1, false);
  // Starting at 2000, this record would reach byte 2060 of a 2048-byte sector.
  past[at] = 60;  // a record of 60 bytes that starts less than 60 bytes before the sector ends
  // Nesting deeper than any layout: each directory holds the next.
  std::vector<std::array<std::uint8_t, 2048>> deep;
  for (std::uint32_t i = 0; i < 100; ++i) {
    // Directory i sits at sector 18 + i with its parent at 17 + i (the root is its own parent),
    // and its child D<i> points at 19 + i, giving 100 levels below the root.
    auto s = dir_sector(18 + i, i ? 17 + i : 18);
    put_record(s.data() + 68, "D" + std::to_string(i), 19 + i, 2048, true);
    deep.push_back(s);
  }
  const std::string cases[] = {write_image(dir, "loop.iso", 2048, {loop_root}),
                               write_image(dir, "past.iso", 2048, {past}), write_image(dir, "deep.iso", 2048, deep)};
  for (const std::string& image : cases) {
    SCOPED_TRACE(image);
    TDiscBurner burner(nullptr);
    EXPECT_FALSE(burner.MountISOImage(image));
    EXPECT_EQ(burner.FilesCount(), 0) << "nothing inserted";
    EXPECT_EQ(burner.ComponentStatus(), bsReady);
    EXPECT_NE(burner.ErrorString().find("damaged"), std::string::npos);
  }
  TDiscBurner burner(nullptr);
  // A path with no file behind it is refused the same way and also leaves the status at bsReady.
  EXPECT_FALSE(burner.MountISOImage(dir / "missing.iso"));
  EXPECT_EQ(burner.ComponentStatus(), bsReady);
  // A FIFO named like an image is refused at once instead of waiting for a writer that never comes.
  const std::string fifo = dir / "fifo.iso";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(burner.MountISOImage(fifo));
  EXPECT_EQ(burner.ComponentStatus(), bsReady);
}

TEST(SessionImport, LongDirectoriesAndPrimaryOnlyNamesAreReadWhole) {
  TempDir dir;
  // A root of 40 sectors (81920 bytes, more than 16 bits hold); its last sector holds a file.
  std::vector<std::array<std::uint8_t, 2048>> root(40);
  // Sector 0 holds ".", ".." and FIRST.TXT; sectors 1 to 38 stay zero, so the reader has to pass
  // over empty sectors to reach sector 39.
  root[0] = dir_sector(18, 18);
  put_record(root[0].data() + 68, "FIRST.TXT;1", 100, 5, false);
  put_record(root[39].data(), "LAST.TXT;1", 101, 7, false);
  // LAST.TXT;1 takes 33 + 10 + 1 = 44 bytes, so the next record starts at offset 44; NOEXT.;1 has
  // an 8-byte identifier and takes 42.
  put_record(root[39].data() + 44, "NOEXT.;1", 102, 0, false);
  const std::string image = write_image(dir, "long.iso", 40 * 2048, root);
  TDiscBurner burner(nullptr);
  ASSERT_TRUE(burner.MountISOImage(image));
  EXPECT_GE(burner.FindFile("\\", "FIRST.TXT"), 0);
  EXPECT_GE(burner.FindFile("\\", "LAST.TXT"), 0) << "read past 65535 bytes";
  const std::int64_t noext = burner.FindFile("\\", "NOEXT");
  ASSERT_GE(noext, 0) << "8-bit name without the version and the empty extension";
  EXPECT_EQ(burner.FileName(static_cast<std::int32_t>(noext)), u"NOEXT");
  // The entry is marked as imported, and its address and size are the extent 101 and length 7 from
  // the crafted record.
  const auto* entry = burner.CDFiles.Tree.Files[static_cast<std::size_t>(burner.FindFile("\\", "LAST.TXT"))].get();
  EXPECT_TRUE(entry->Imported);
  EXPECT_EQ(entry->Address, 101u);
  EXPECT_EQ(entry->FileSize, 7);
}

}  // namespace
}  // namespace sorvin::burner

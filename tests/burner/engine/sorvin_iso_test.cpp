// The sorvin-iso command line: exit status, error texts, the report of entries the layout left out, and the
// refusal of a build that has no usable temporary folder to record its part folder in.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <algorithm>

#include "support/small_disk.h"
#include "test_support.h"

namespace sorvin::burner {
namespace {

namespace fs = std::filesystem;
using testing::run_command;
using testing::TempDir;
using testing::write_pattern_file;
using testing::write_text_file;

// Runs the built sorvin-iso binary through a shell and checks its exit status, its merged output
// text and the images it writes, read back with isoinfo, xorriso and 7z. Each test writes sources
// below the fixture's TempDir, which gtest creates fresh for every test, calls sorvin_iso or
// sorvin_iso_in, then inspects the output and the folders. The tests rely on three exit statuses:
// 0 for a built image, 1 for a failed or refused build, 2 for an unknown command. Cases that need
// a mounted small disk or a successful chown skip when the machine does not allow them.
const std::string kTool = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-iso/sorvin-iso";

class SorvinIsoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a tree without the tool reports skips
    // rather than failures.
    if (!fs::exists(kTool)) GTEST_SKIP() << "sorvin-iso is not built: " << kTool;
  }
  // Runs the tool with arguments (already quoted); answers the exit status and collects both outputs.
  int sorvin_iso(const std::string& arguments, std::string* output) {
    // The arguments go into the shell line as given, so callers wrap every path in single quotes;
    // 2>&1 merges stderr into the captured text so each message can be matched in one string.
    return run_command("'" + kTool + "' " + arguments + " 2>&1", output);
  }
  // The same with the private temporary folder below `runtime` (XDG_RUNTIME_DIR).
  int sorvin_iso_in(const fs::path& runtime, const std::string& arguments, std::string* output) {
    // env sets XDG_RUNTIME_DIR only for the tool's process, leaving the test process's own
    // environment unchanged.
    return run_command("env XDG_RUNTIME_DIR='" + runtime.string() + "' '" + kTool + "' " + arguments + " 2>&1", output);
  }
  TempDir dir_;
};

// Two files share the name same.txt: one is named directly and the other sits inside the named
// folder two, whose contents go straight into the root; the root is shown as a backslash in the
// report.
TEST_F(SorvinIsoTest, BuildsAnImageAndReportsWhatTheLayoutLeftOut) {
  write_text_file(dir_ / "one/same.txt", "first");
  write_text_file(dir_ / "two/same.txt", "second");
  write_text_file(dir_ / "two/other.txt", "other");
  const std::string image = dir_ / "out.iso";
  std::string output;
  // The order of sources decides which same.txt wins: one/same.txt comes first, so the copy from
  // folder two is reported and dropped, and the build still succeeds.
  ASSERT_EQ(sorvin_iso("build '" + image + "' --volume-id 'Test Disc' '" + (dir_ / "one/same.txt") + "' '" +
                           (dir_ / "two") + "'",
                       &output),
            0)
      << output;
  EXPECT_NE(output.find("same.txt' left out: an entry of the same name is already in \\."), std::string::npos)
      << output;
  std::string listing;
  ASSERT_EQ(run_command("isoinfo -J -f -i '" + image + "'", &listing), 0);
  EXPECT_EQ(listing, "/other.txt\n/same.txt\n");
  std::string content;
  ASSERT_EQ(run_command("isoinfo -J -x /same.txt -i '" + image + "'", &content), 0);
  EXPECT_EQ(content, "first");
  std::string descriptor;
  ASSERT_EQ(run_command("isoinfo -d -i '" + image + "'", &descriptor), 0);
  // The volume id is given as "Test Disc" and read back upper-cased as "TEST DISC".
  EXPECT_NE(descriptor.find("Volume id: TEST DISC"), std::string::npos) << descriptor;
}

TEST_F(SorvinIsoTest, BootOptionGivesAnElToritoImage) {
  write_text_file(dir_ / "a.txt", "a");
  // 2048 bytes is a boot image size the tool accepts, unlike the 1000 bytes used in the failure
  // cases.
  write_pattern_file(dir_ / "boot.img", 2048);
  const std::string image = dir_ / "boot.iso";
  std::string output;
  ASSERT_EQ(sorvin_iso("build '" + image + "' --boot '" + (dir_ / "boot.img") + "' '" + (dir_ / "a.txt") + "'",
                       &output),
            0)
      << output;
  std::string report;
  // The exit status of xorriso is not checked; only the report line matters, matched with its
  // exact spacing.
  run_command("xorriso -indev '" + image + "' -report_el_torito plain 2>&1", &report);
  EXPECT_NE(report.find("El Torito boot img :   1  BIOS  y   none"), std::string::npos) << report;
}

TEST_F(SorvinIsoTest, FailuresExitWithOneAndTheEngineText) {
  write_text_file(dir_ / "a.txt", "a");
  write_pattern_file(dir_ / "odd-boot.img", 1000);
  write_text_file(dir_ / "huge.bin", "");
  // 300ull << 30 is 300 GiB (322122547200 bytes); the ull suffix keeps the shift from overflowing
  // an int.
  fs::resize_file(dir_ / "huge.bin", 300ull << 30);  // sparse: more UDF extents than one file entry holds
  struct Case {
    const char* label;
    std::string arguments;
    std::string expected_text;
  };
  // Each case uses the same out.iso path, so an image left behind by one case would also fail the
  // check for the ones after it.
  const Case cases[] = {
      {"missing path", "build '" + (dir_ / "out.iso") + "' '" + (dir_ / "nope.txt") + "'",
       "nope.txt' left out: it does not exist or cannot be read."},
      // Plain paths, and every failure with its reason.
      {"unwritable target", "build '" + (dir_ / "a.txt/out.iso") + "' '" + (dir_ / "a.txt") + "'",
       "sorvin-iso: Error creating file " + (dir_ / "a.txt/out.iso") + ": Not a directory\n"},
      {"a layout that cannot be made", "build '" + (dir_ / "out.iso") + "' --udf '" + (dir_ / "huge.bin") + "'",
       "sorvin-iso: Data not prepared: A file is too large for the UDF bridge.\n"},
      {"boot image of a wrong size", "build '" + (dir_ / "out.iso") + "' --boot '" + (dir_ / "odd-boot.img") +
                                         "' '" + (dir_ / "a.txt") + "'",
       "boot image"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(sorvin_iso(c.arguments, &output), 1) << c.label << ": " << output;
    EXPECT_NE(output.find(c.expected_text), std::string::npos) << c.label << ": " << output;
    EXPECT_FALSE(fs::exists(dir_ / "out.iso")) << c.label;
  }
  std::string output;
  // An unknown command gets status 2, kept apart from the 1 of a build that fails.
  EXPECT_EQ(sorvin_iso("frobnicate", &output), 2);
}

TEST_F(SorvinIsoTest, AWriteThatFailsSaysWritingWithThePlainPathAndTheReason) {
  const fs::path small = dir_.path() / "small-disk";
  fs::create_directory(small);
  // A 1 MiB disk cannot hold the 3 MiB source, so the write fails part way through.
  const sorvin::testing::SmallDisk disk(small.string(), "1m");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  write_pattern_file(dir_ / "src/big.bin", 3 * 1048576);
  const std::string image = (small / "out.iso").string();
  std::string output;
  EXPECT_EQ(sorvin_iso("build '" + image + "' '" + (dir_ / "src") + "'", &output), 1);
  // The whole output is compared, so the failure must be exactly one line with the plain path and
  // the system reason.
  EXPECT_EQ(output, "sorvin-iso: Error writing file " + image + ": No space left on device\n");
  // Nothing may remain on the small disk: neither a partial image nor a part file.
  EXPECT_TRUE(fs::is_empty(small));
}

TEST_F(SorvinIsoTest, AnImageIsNeverWrittenOverOneOfItsSources) {
  write_text_file(dir_ / "a.txt", "keep me");
  write_text_file(dir_ / "b.txt", "b");
  write_text_file(dir_ / "src/c.txt", "c");
  write_text_file(dir_ / "src/old.iso", "an old image");
  write_pattern_file(dir_ / "boot.img", 2048);
  const auto boot_bytes = testing::read_file(dir_ / "boot.img");
  const std::string boot(boot_bytes.begin(), boot_bytes.end());
  struct Case {
    const char* label;
    std::string arguments;
    fs::path kept;
    std::string content;
  };
  const Case cases[] = {
      {"OUT forgotten: the first file is taken as OUT", "build '" + (dir_ / "a.txt") + "' '" + (dir_ / "b.txt") + "' '" +
                                                            (dir_ / "a.txt") + "'",
       dir_ / "a.txt", "keep me"},
      {"OUT inside a source folder", "build '" + (dir_ / "src/old.iso") + "' '" + (dir_ / "src") + "'",
       dir_ / "src/old.iso", "an old image"},
      {"OUT is the boot image", "build '" + (dir_ / "boot.img") + "' --boot '" + (dir_ / "boot.img") + "' '" +
                                    (dir_ / "b.txt") + "'",
       dir_ / "boot.img", boot},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(sorvin_iso(c.arguments, &output), 1) << c.label << ": " << output;
    EXPECT_NE(output.find("one of the files to put into the image"), std::string::npos) << c.label << ": " << output;
    const auto bytes = testing::read_file(c.kept);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content) << c.label;
    // Besides the kept content, no file named like the target with ".part" added may be left
    // beside it.
    EXPECT_FALSE(fs::exists(c.kept.string() + ".part")) << c.label;
  }
  // A new image inside the folder it is built from is not part of itself.
  fs::remove(dir_ / "src/old.iso");
  // old.iso has been removed, so the listing below can be exactly the one source file; the image
  // being written inside src must not show up in its own tree.
  const std::string image = dir_ / "src/new.iso";
  std::string output;
  ASSERT_EQ(sorvin_iso("build '" + image + "' '" + (dir_ / "src") + "'", &output), 0) << output;
  std::string listing;
  ASSERT_EQ(run_command("isoinfo -J -f -i '" + image + "'", &listing), 0);
  EXPECT_EQ(listing, "/c.txt\n");
}

TEST_F(SorvinIsoTest, NamesKeepToWhatEachViewAllowsAndCaseTwinsStay) {
  write_text_file(dir_ / "src/what?.txt", "question");
  write_text_file(dir_ / "src/what_.txt", "underscore");
  write_text_file(dir_ / "src/a:b;c*.txt", "punctuation");
  write_text_file(dir_ / "src/back\\slash.txt", "backslash");
  write_text_file(dir_ / "src/Case.txt", "upper");
  write_text_file(dir_ / "src/case.txt", "lower");
  const std::string image = dir_ / "names.iso";
  std::string output;
  ASSERT_EQ(sorvin_iso("build '" + image + "' --udf '" + (dir_ / "src") + "'", &output), 0) << output;

  std::string joliet;
  ASSERT_EQ(run_command("isoinfo -J -f -i '" + image + "' | sort", &joliet), 0);
  // Joliet turns ?, :, ;, * and backslash into underscores. "what?.txt" then collides with the
  // real "what_.txt" and becomes "what_~1.txt", while "Case.txt" and "case.txt" both stay. The
  // sort makes the order fixed.
  EXPECT_EQ(joliet, "/Case.txt\n/a_b_c_.txt\n/back_slash.txt\n/case.txt\n/what_.txt\n/what_~1.txt\n");
  // The contents show which file got which name: the real "what_.txt" keeps its name and the
  // renamed twin holds "question".
  for (const auto& [name, content] : {std::pair{"/Case.txt", "upper"}, std::pair{"/case.txt", "lower"},
                                      std::pair{"/what_~1.txt", "question"}, std::pair{"/what_.txt", "underscore"}}) {
    std::string got;
    ASSERT_EQ(run_command("isoinfo -J -x '" + std::string(name) + "' -i '" + image + "'", &got), 0);
    EXPECT_EQ(got, content) << name;
  }
  std::string iso;
  ASSERT_EQ(run_command("isoinfo -f -i '" + image + "' | wc -l", &iso), 0);
  // wc -l counts the lines of the listing, so only the number of entries is checked here and not
  // their names.
  EXPECT_EQ(iso, "6\n");  // six unique ISO 9660 names
  // The UDF view keeps the names as they are (7z reads UDF first).
  ASSERT_EQ(run_command("7z x -y -o'" + (dir_ / "udf") + "' '" + image + "' > /dev/null 2>&1"), 0);
  // The original names, including ?, :, *, backslash and both case twins, must come back unchanged
  // from the UDF tree.
  for (const char* name : {"what?.txt", "a:b;c*.txt", "back\\slash.txt", "Case.txt", "case.txt", "what_.txt"})
    EXPECT_TRUE(fs::exists(fs::path(dir_ / "udf") / name)) << name;
  const auto upper = testing::read_file(dir_ / "udf/Case.txt");
  EXPECT_EQ(std::string(upper.begin(), upper.end()), "upper");
}

// Joliet holds 110 characters of a name: longer ones are cut before their extension, which they keep, and
// names that the cut makes equal stay apart; each name still opens its own file (isoinfo reads the tree).
TEST_F(SorvinIsoTest, JolietNamesCutToFitKeepTheirEndingsAndStayApart) {
  // 200 letters plus ".txt" make 204 characters, well past the 110 that Joliet holds.
  const std::string long_txt = std::string(200, 'a') + ".txt";
  // 16 + 92 + 19 = 127 characters; adding " - 01" and ".flac" gives the 137 checked below, so the
  // three tracks differ only near their ends.
  const std::string album = "Long Album Name " + std::string(92, 'x') + " - Artist Name Here";
  std::vector<std::string> tracks;
  for (const char* number : {"01", "02", "03"}) tracks.push_back(album + " - " + number + ".flac");
  ASSERT_EQ(tracks[0].size(), 137u);
  write_text_file(dir_ / ("src/" + long_txt), "text");
  // The content is "track " followed by the last seven characters of the name, e.g. "track
  // 01.flac", so each file's content tells which track it was.
  for (const std::string& track : tracks) write_text_file(dir_ / ("src/" + track), "track " + track.substr(track.size() - 7));
  const std::string image = dir_ / "long.iso";
  std::string output;
  ASSERT_EQ(sorvin_iso("build '" + image + "' '" + (dir_ / "src") + "'", &output), 0) << output;
  std::string listing;
  ASSERT_EQ(run_command("isoinfo -J -f -i '" + image + "'", &listing), 0);
  std::vector<std::string> names;
  // Each listing line runs from at to the next newline; at + 1 skips the leading slash.
  for (std::size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
    names.push_back(listing.substr(at + 1, end - at - 1));  // without the leading "/"
  ASSERT_EQ(names.size(), 4u) << listing;
  std::set<std::string> apart;
  std::set<std::string> contents;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_LE(name.size(), 110u);
    EXPECT_TRUE(name.ends_with(".txt") || name.ends_with(".flac"));
    apart.insert(name);
    std::string content;
    ASSERT_EQ(run_command("isoinfo -J -x '/" + name + "' -i '" + image + "'", &content), 0);
    contents.insert(content);
    if (name.ends_with(".txt")) {
      EXPECT_EQ(content, "text");
    } else if (content.starts_with("track ")) {
      // A cut name keeps its beginning and its end: the track number of the file it names.
      EXPECT_TRUE(name.starts_with("Long Album Name "));
      // content.substr(6) drops "track ", so for "track 02.flac" the cut name must end with " -
      // 02.flac".
      EXPECT_TRUE(name.ends_with(" - " + content.substr(6))) << content;
    }
  }
  // Four distinct names for four files prove that no two cut names became equal.
  EXPECT_EQ(apart.size(), 4u) << listing;
  // Every file is reached through exactly one name; a name opening the wrong file would repeat one
  // content and lose another.
  EXPECT_EQ(contents, (std::set<std::string>{"text", "track 01.flac", "track 02.flac", "track 03.flac"}));
  EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".flac"); }), 3)
      << listing;
}

// Unlike the first test, where the dropped same.txt came from inside a named folder, here both
// clashing files are named directly, so dropping one fails the whole build.
TEST_F(SorvinIsoTest, ANamedPathTheLayoutLeavesOutFailsTheBuild) {
  write_text_file(dir_ / "one/same.txt", "first");
  write_text_file(dir_ / "two/same.txt", "second");
  std::string output;
  EXPECT_EQ(sorvin_iso("build '" + (dir_ / "out.iso") + "' '" + (dir_ / "one/same.txt") + "' '" +
                           (dir_ / "two/same.txt") + "'",
                       &output),
            1)
      << output;
  EXPECT_NE(output.find("two/same.txt' left out"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(dir_ / "out.iso"));
}

TEST_F(SorvinIsoTest, NoJolietLeavesOnlyTheIsoTree) {
  write_text_file(dir_ / "src/Long file name.txt", "x");
  const std::string image = dir_ / "plain.iso";
  std::string output;
  ASSERT_EQ(sorvin_iso("build '" + image + "' --no-joliet '" + (dir_ / "src") + "'", &output), 0) << output;
  std::string descriptor;
  ASSERT_EQ(run_command("isoinfo -d -i '" + image + "'", &descriptor), 0);
  EXPECT_NE(descriptor.find("NO Joliet present"), std::string::npos) << descriptor;
  std::string listing;
  ASSERT_EQ(run_command("isoinfo -f -i '" + image + "'", &listing), 0);
  // The ISO 9660 name loses its spaces, is cut to eight characters and upper-cased: "Long file
  // name.txt" becomes "LONGFILE.TXT".
  EXPECT_EQ(listing, "/LONGFILE.TXT\n");
}

// A temporary folder the build cannot use (a planted link, another user's folder, a full one) refuses the
// build: a killed build would leave its part folder for good. One line names the folder and says why, the
// exit status is 1, and nothing is written.
TEST_F(SorvinIsoTest, AnUnusableTemporaryFolderRefusesTheBuildSayingWhy) {
  write_text_file(dir_ / "src/a.txt", "a");
  const fs::path runtime = dir_.path() / "run";
  fs::create_directories(runtime);
  fs::create_directories(dir_.path() / "out");
  // The tool's temporary folder is "sorvin" below XDG_RUNTIME_DIR; each case plants something
  // there before the build runs.
  const std::string temp = (runtime / "sorvin").string();
  const std::string image = dir_ / "out/image.iso";
  const std::string named = "The temporary folder \"" + temp + "\"";
  const std::string refused = "sorvin-iso: " + image + ": " + named;
  // The small disk lives outside the lambdas so that its mount outlives the plant call and lasts
  // through the build.
  std::unique_ptr<sorvin::testing::SmallDisk> disk;
  struct Case {
    const char* label;
    std::function<std::string()> plant;  // the line expected, or empty when the machine does not allow it
  };
  const Case cases[] = {
      {"a planted link",
       [&] {
         // The link points at the output folder, so a tool that followed it would put its part
         // folder there and the emptiness check would catch it.
         fs::create_directory_symlink(dir_.path() / "out", temp);
         return refused + " is a symbolic link, which Sorvin does not follow. Nothing was written.\n";
       }},
      {"another user's folder",
       [&] {
         fs::create_directory(temp);
         // chown needs privilege; when it fails the empty string marks the case as not possible
         // here, and the user id 65534 must appear in the message.
         return ::chown(temp.c_str(), 65534, 65534) == 0
                    ? refused + " belongs to another user (user id 65534). Nothing was written.\n"
                    : std::string();
       }},
      {"a full temporary folder",
       [&] {
         fs::create_directory(temp);
         // A 16 KiB disk is mounted over the temporary folder, and the filler writes up to sixteen
         // 4096-byte blocks, stopping once the stream fails, so the disk is full.
         disk = std::make_unique<sorvin::testing::SmallDisk>(temp, "16k");
         if (!disk->mounted()) return std::string();
         std::ofstream filler(temp + "/filler", std::ios::binary);
         for (int i = 0; i < 16 && filler.good(); ++i) filler << std::string(4096, 'x') << std::flush;
         // A full folder fails with the "Error creating file" form rather than the refusal line,
         // but still exits with 1.
         return "sorvin-iso: Error creating file " + image + ": Cannot write into the temporary folder \"" + temp +
                "/\": No space left on device\n";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The previous case's mount is released before remove_all, so the folder is removed and not
    // files on the mounted disk.
    disk.reset();
    // remove_all deletes a planted symbolic link itself without following it, so the output folder
    // it pointed at stays intact.
    fs::remove_all(temp);
    const std::string expected = c.plant();
    if (expected.empty()) {
      // A skip line is printed by hand because GTEST_SKIP would end the whole test and drop the
      // remaining cases.
      std::cout << "[ SKIPPED  ] " << c.label << ": this machine does not allow it (not root)\n";
      continue;
    }
    std::string output;
    EXPECT_EQ(sorvin_iso_in(runtime, "build '" + image + "' '" + (dir_ / "src") + "'", &output), 1);
    EXPECT_EQ(output, expected);
    // Every refusal must leave the output folder empty: no image and no part folder.
    EXPECT_TRUE(fs::is_empty(dir_.path() / "out")) << "no image and no part folder";
  }
  disk.reset();
}

}  // namespace
}  // namespace sorvin::burner

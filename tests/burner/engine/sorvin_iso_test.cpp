// The sorvin-iso command line: exit status, error texts and the report of entries the layout left out.

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace sorvin::burner {
namespace {

namespace fs = std::filesystem;
using testing::run_command;
using testing::TempDir;
using testing::write_pattern_file;
using testing::write_text_file;

const std::string kTool = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-iso/sorvin-iso";

class SorvinIsoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTool)) GTEST_SKIP() << "sorvin-iso is not built: " << kTool;
  }
  // Runs the tool with arguments (already quoted); answers the exit status and collects both outputs.
  int sorvin_iso(const std::string& arguments, std::string* output) {
    return run_command("'" + kTool + "' " + arguments + " 2>&1", output);
  }
  TempDir dir_;
};

TEST_F(SorvinIsoTest, BuildsAnImageAndReportsWhatTheLayoutLeftOut) {
  write_text_file(dir_ / "one/same.txt", "first");
  write_text_file(dir_ / "two/same.txt", "second");
  write_text_file(dir_ / "two/other.txt", "other");
  const std::string image = dir_ / "out.iso";
  std::string output;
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
  EXPECT_NE(descriptor.find("Volume id: TEST DISC"), std::string::npos) << descriptor;
}

TEST_F(SorvinIsoTest, BootOptionGivesAnElToritoImage) {
  write_text_file(dir_ / "a.txt", "a");
  write_pattern_file(dir_ / "boot.img", 2048);
  const std::string image = dir_ / "boot.iso";
  std::string output;
  ASSERT_EQ(sorvin_iso("build '" + image + "' --boot '" + (dir_ / "boot.img") + "' '" + (dir_ / "a.txt") + "'",
                       &output),
            0)
      << output;
  std::string report;
  run_command("xorriso -indev '" + image + "' -report_el_torito plain 2>&1", &report);
  EXPECT_NE(report.find("El Torito boot img :   1  BIOS  y   none"), std::string::npos) << report;
}

TEST_F(SorvinIsoTest, FailuresExitWithOneAndTheEngineText) {
  write_text_file(dir_ / "a.txt", "a");
  write_pattern_file(dir_ / "odd-boot.img", 1000);
  struct Case {
    const char* label;
    std::string arguments;
    std::string expected_text;
  };
  const Case cases[] = {
      {"missing path", "build '" + (dir_ / "out.iso") + "' '" + (dir_ / "nope.txt") + "'",
       "nope.txt' left out: it does not exist or cannot be read."},
      {"unwritable target", "build '" + (dir_ / "a.txt/out.iso") + "' '" + (dir_ / "a.txt") + "'",
       "Error creating file \\" + (dir_ / "a.txt/out.iso") + "\\"},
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
  EXPECT_EQ(sorvin_iso("frobnicate", &output), 2);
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
  EXPECT_EQ(listing, "/LONGFILE.TXT\n");
}

}  // namespace
}  // namespace sorvin::burner

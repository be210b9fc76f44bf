// The disc commands of the tools against virtual drives: sorvin-iso burn, sorvin-drive info / read /
// verify / erase, with what third-party readers make of the discs read back.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#include "disc_job_support.h"
#include "image_front_support.h"
#include "support/unprivileged_user.h"

namespace sorvin::burner {
namespace {

namespace fs = std::filesystem;
using testing::make_awkward_tree;
using testing::media_of;
using testing::run_command;
using testing::TempDir;
using testing::write_text_file;

const std::string kIso = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-iso/sorvin-iso";
const std::string kDrive = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-drive/sorvin-drive";
const std::string kPycdlib = std::string(SORVIN_SOURCE_DIR) + "/tests/burner/engine/pycdlib_check.py";

std::string q(const std::string& text) { return "'" + text + "'"; }

class SorvinBurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kIso) || !fs::exists(kDrive)) GTEST_SKIP() << "the tools are not built";
  }
  // One virtual drive per medium, with background operations that end at once (the tools wait on the real
  // clock, and a poll waits only after a busy answer).
  void drives(const std::vector<std::string>& media, const std::string& faults = "background_polls=0\n") {
    int n = 0;
    for (const std::string& medium : media) {
      const fs::path folder = dir_.path() / "drives" / ("d" + std::to_string(n++));
      fs::create_directories(folder);
      std::ofstream(folder / "medium") << medium << "\n";
      std::ofstream(folder / "faults") << faults;
    }
  }
  int tool(const std::string& tool, const std::string& arguments, std::string* output = nullptr) {
    if (output) output->clear();
    return run_command("SORVIN_VIRTUAL_DRIVES=" + q(dir_ / "drives") + " " + q(tool) + " " + arguments + " 2>&1",
                       output);
  }
  // Runs `sorvin-iso burn DRIVE SOURCE` and kills it (kill -9) once `due` holds for the drive's stored layout
  // and the bytes of its data file, or after 60 s; answers whether the kill ended it.
  bool kill_burn_when(const std::string& drive, const std::string& source,
                      const std::function<bool(const std::string& layout, std::uintmax_t data_bytes)>& due) {
    const fs::path folder = dir_.path() / "drives" / ("d" + drive);
    const pid_t burn = ::fork();
    if (burn < 0) return false;
    if (burn == 0) {
      ::setenv("SORVIN_VIRTUAL_DRIVES", (dir_ / "drives").c_str(), 1);
      std::freopen("/dev/null", "w", stderr);
      ::execl(kIso.c_str(), kIso.c_str(), "burn", drive.c_str(), source.c_str(), static_cast<char*>(nullptr));
      std::_Exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(folder / "medium.layout");
      const std::string layout{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::error_code ec;
      const std::uintmax_t data = fs::file_size(folder / "medium.data", ec);
      if (due(layout, ec ? 0 : data)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::kill(burn, SIGKILL);
    int status = 0;
    ::waitpid(burn, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  TempDir dir_;
};

TEST_F(SorvinBurnTest, BurntDiscsReadBackEqualToTheirSourcesInEveryReader) {
  make_awkward_tree(dir_ / "src");
  const struct {
    const char* medium;
    bool udf;
  } cases[] = {{"mtCDR", false}, {"mtDVDPLUSRW", true}, {"mtBDR", true}, {"mtDVDRAM", false}};
  drives(media_of(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].medium);
    const std::string n = std::to_string(i);
    std::string out;
    ASSERT_EQ(tool(kIso, "burn " + n + (cases[i].udf ? " --udf " : " ") + "--volume-id 'Burnt Tree' " + q(dir_ / "src"), &out), 0)
        << out;
    ASSERT_EQ(tool(kDrive, "info " + n, &out), 0) << out;
    EXPECT_NE(out.find("track.1=1 0 "), std::string::npos) << out;
    const std::string image = dir_ / ("read" + n + ".iso");
    ASSERT_EQ(tool(kDrive, "read " + n + " " + q(image), &out), 0) << out;
    EXPECT_EQ(testing::compare_with_xorriso(image, 0, dir_ / "src", dir_ / ("x" + n)), "");
    const std::string seven = dir_ / ("7z" + n);
    ASSERT_EQ(run_command("7z x -tiso -y -o" + q(seven) + " " + q(image) + " > /dev/null 2>&1"), 0);
    out.clear();
    EXPECT_EQ(run_command("diff -r " + q(dir_ / "src") + " " + q(seven), &out), 0) << out;
    std::string listing;
    ASSERT_EQ(run_command("isoinfo -J -f -i " + q(image), &listing), 0);
    EXPECT_NE(listing.find("/leaf.txt\n"), std::string::npos) << listing;  // the deepest file (names: xorriso)
    const std::string views = cases[i].udf ? "iso joliet udf" : "iso joliet";
    out.clear();
    EXPECT_EQ(run_command("/usr/bin/python3 " + q(kPycdlib) + " " + q(image) + " " + q(dir_ / "src") + " " + views, &out),
              0)
        << out;
    if (cases[i].udf) EXPECT_EQ(run_command("udfinfo " + q(image) + " > /dev/null 2>&1"), 0);
    ASSERT_EQ(tool(kDrive, "verify " + n + (cases[i].udf ? " --udf " : " ") + q(dir_ / "src"), &out), 0) << out;
    EXPECT_NE(out.find("5 passed, 0 failed"), std::string::npos) << out;
  }
}

TEST_F(SorvinBurnTest, RefusalsComeBeforeAnyWrite) {
  write_text_file(dir_ / "a.txt", "a");
  ASSERT_EQ(run_command("truncate -s 800M " + q(dir_ / "huge.bin")), 0);
  drives({"mtCDR", "mtCDROM", "mtCDR"});
  std::string out;
  ASSERT_EQ(tool(kIso, "burn 0 " + q(dir_ / "a.txt"), &out), 0) << out;
  EXPECT_EQ(tool(kIso, "burn 0 " + q(dir_ / "a.txt"), &out), 1);
  EXPECT_NE(out.find("already holds 1 session(s)"), std::string::npos) << out;
  EXPECT_EQ(tool(kIso, "burn 1 " + q(dir_ / "a.txt"), &out), 1);
  EXPECT_NE(out.find("cannot be written"), std::string::npos) << out;
  EXPECT_EQ(tool(kIso, "burn 2 " + q(dir_ / "huge.bin"), &out), 1);
  EXPECT_NE(out.find("sectors; the disc in drive 2 has 359846 free"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir_ / "drives/d2/medium.layout")) << "nothing was written";
  EXPECT_EQ(tool(kIso, "burn 7 " + q(dir_ / "a.txt"), &out), 1);
  EXPECT_EQ(tool(kDrive, "read 2 " + q(dir_ / "blank.iso"), &out), 1) << "nothing recorded";
  std::ofstream(dir_ / "drives/d0/faults") << "read_error_lba=17\n";
  EXPECT_EQ(tool(kDrive, "read 0 " + q(dir_ / "bad.iso"), &out), 1);
  EXPECT_NE(out.find("reading sector 0 failed"), std::string::npos) << out;  // the piece that holds sector 17
}

TEST_F(SorvinBurnTest, MultisessionImageTestAndCloseOptions) {
  write_text_file(dir_ / "one/first.txt", "first\n");
  write_text_file(dir_ / "two/second.txt", "second\n");
  drives({"mtCDR", "mtDVDR", "mtDVDPLUSR"});
  std::string out;
  // Drive 0: two sessions, then verified and read back at the last session.
  ASSERT_EQ(tool(kIso, "burn 0 " + q(dir_ / "one"), &out), 0) << out;
  ASSERT_EQ(tool(kIso, "burn 0 --multisession " + q(dir_ / "two"), &out), 0) << out;
  ASSERT_EQ(tool(kDrive, "info 0", &out), 0);
  EXPECT_NE(out.find("appendable=1\ntrack.1=1 0 "), std::string::npos) << out;
  const auto second = out.find("track.2=2 ");
  ASSERT_NE(second, std::string::npos) << out;
  const std::string start = out.substr(second + 10, out.find(' ', second + 10) - second - 10);
  ASSERT_EQ(tool(kDrive, "verify 0 --multisession " + q(dir_ / "two"), &out), 0) << out;
  EXPECT_NE(out.find("1 passed, 0 failed"), std::string::npos) << out;
  ASSERT_EQ(tool(kDrive, "read 0 " + q(dir_ / "ms.iso"), &out), 0) << out;
  out.clear();
  ASSERT_EQ(run_command("isoinfo -J -f -T " + start + " -i " + q(dir_ / "ms.iso"), &out), 0);
  EXPECT_EQ(out, "/first.txt\n/second.txt\n");
  // Drive 1: a test write changes nothing; --close finalises.
  ASSERT_EQ(tool(kIso, "burn 1 --test " + q(dir_ / "one"), &out), 0) << out;
  ASSERT_EQ(tool(kDrive, "info 1", &out), 0);
  EXPECT_NE(out.find("sessions=0"), std::string::npos) << out;
  EXPECT_EQ(out.find("track."), std::string::npos) << out;
  ASSERT_EQ(tool(kIso, "burn 1 --close --speed 5540 " + q(dir_ / "one"), &out), 0) << out;
  ASSERT_EQ(tool(kDrive, "info 1", &out), 0);
  EXPECT_NE(out.find("appendable=0"), std::string::npos) << out;
  EXPECT_NE(out.find("writable=0"), std::string::npos) << out;
  // Drive 2: an image file, written as it is.
  ASSERT_EQ(tool(kIso, "build " + q(dir_ / "two.iso") + " " + q(dir_ / "two"), &out), 0) << out;
  ASSERT_EQ(tool(kIso, "burn 2 --image " + q(dir_ / "two.iso"), &out), 0) << out;
  ASSERT_EQ(tool(kDrive, "read 2 " + q(dir_ / "back.iso"), &out), 0) << out;
  EXPECT_EQ(run_command("cmp " + q(dir_ / "two.iso") + " " + q(dir_ / "back.iso")), 0);
}

TEST_F(SorvinBurnTest, EraseAndVerifyReportFailures) {
  write_text_file(dir_ / "src/a.txt", "a\n");
  write_text_file(dir_ / "src/b.txt", "b\n");
  drives({"mtCDRW", "mtCDR"});
  std::string out;
  ASSERT_EQ(tool(kIso, "burn 0 " + q(dir_ / "src"), &out), 0) << out;
  write_text_file(dir_ / "src/b.txt", "changed\n");
  EXPECT_EQ(tool(kDrive, "verify 0 " + q(dir_ / "src"), &out), 1);
  EXPECT_NE(out.find("ok " + (dir_ / "src/a.txt")), std::string::npos) << out;
  EXPECT_NE(out.find("failed " + (dir_ / "src/b.txt") + ": it differs from its source\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1 passed, 1 failed"), std::string::npos) << out;
  ASSERT_EQ(tool(kDrive, "erase 0", &out), 0) << out;
  ASSERT_EQ(tool(kDrive, "info 0", &out), 0);
  EXPECT_NE(out.find("sessions=0"), std::string::npos) << out;
  ASSERT_EQ(tool(kIso, "burn 0 " + q(dir_ / "src"), &out), 0) << "burns again: " << out;
  ASSERT_EQ(tool(kDrive, "erase 0 --full", &out), 0) << out;
  EXPECT_EQ(tool(kDrive, "erase 1", &out), 1);
  EXPECT_NE(out.find("erase failed: Hardware Error"), std::string::npos) << out;
}

// Verify tells a file the disc cannot give back (a read error at a block of its extent) from a changed one,
// with the sectors read and the drive's reason.
TEST_F(SorvinBurnTest, VerifySaysThatAFileCouldNotBeReadAndWhere) {
  testing::write_pattern_file(dir_ / "src/big.bin", 300'000, 3);
  write_text_file(dir_ / "src/same.txt", "same\n");
  drives({"mtCDR"});
  std::string out;
  ASSERT_EQ(tool(kIso, "burn 0 " + q(dir_ / "src"), &out), 0) << out;
  // The block 100 sectors into big.bin's extent (its first sector from the disc's own layout).
  const std::string image = dir_ / "back.iso";
  ASSERT_EQ(tool(kDrive, "read 0 " + q(image), &out), 0) << out;
  std::string extent;
  ASSERT_EQ(run_command("isoinfo -J -l -i " + q(image) + " | grep big.bin", &extent), 0);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(extent, found, std::regex(R"(\[ *(\d+) 00\])"))) << extent;
  const std::uint32_t first = static_cast<std::uint32_t>(std::stoul(found[1]));
  const std::uint32_t bad = first + 100;
  std::ofstream(dir_ / "drives/d0/faults") << "background_polls=0\nread_error_lba=" << bad << "\n";
  EXPECT_EQ(tool(kDrive, "verify 0 " + q(dir_ / "src"), &out), 1);
  // The piece of 32 sectors that holds the bad block (the pieces start at the extent's first sector).
  const std::uint32_t piece = first + 96;
  EXPECT_NE(out.find("failed " + (dir_ / "src/big.bin") + ": it could not be read from the disc: reading sectors " +
                     std::to_string(piece) + " to " + std::to_string(piece + 31) +
                     " failed (sense 11/00: unrecovered read error at block " + std::to_string(bad) + ")\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ok " + (dir_ / "src/same.txt") + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1 passed, 1 failed"), std::string::npos) << out;
}

// A drive that cannot test-write refuses the write parameters with the test-write bit: the test write is
// refused before anything is written (a drive that went on would write, and close, for real); the same
// drive burns for real.
TEST_F(SorvinBurnTest, ATestWriteOnADriveThatCannotTestWriteIsRefusedBeforeAnyWrite) {
  write_text_file(dir_ / "src/a.txt", "a\n");
  drives({"mtCDR", "mtDVDPLUSR"}, "background_polls=0\nno_test_write=1\n");
  for (const std::string n : {"0", "1"}) {
    SCOPED_TRACE("drive " + n);
    std::string out;
    ASSERT_EQ(tool(kDrive, "info " + n, &out), 0);
    EXPECT_NE(out.find("can.DC_TEST_WRITE=0\n"), std::string::npos) << out;
    EXPECT_EQ(tool(kIso, "burn " + n + " --test " + q(dir_ / "src"), &out), 1);
    EXPECT_EQ(out,
              "sorvin-iso: The drive cannot test-write (it refuses the write parameters with the test-write bit; "
              "sense 26/00: invalid field in parameter list)\n");
    EXPECT_FALSE(fs::exists(dir_ / ("drives/d" + n + "/medium.layout"))) << "nothing was written";
    ASSERT_EQ(tool(kDrive, "info " + n, &out), 0);
    EXPECT_NE(out.find("sessions=0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("writable=1\n"), std::string::npos) << out;
    ASSERT_EQ(tool(kIso, "burn " + n + " " + q(dir_ / "src"), &out), 0) << out;
    EXPECT_EQ(tool(kDrive, "verify " + n + " " + q(dir_ / "src"), &out), 0) << out;
  }
}

// What a user's folder may hold - a link out of it, one inside it, a file and a folder the user may not
// read - burnt by that user: the disc holds the rest, and the left-out list names the others with why.
TEST_F(SorvinBurnTest, ATreeWithLinksOutAndUnreadableEntriesBurnsTheRest) {
  const sorvin::testing::UnprivilegedUser user(dir_.path() / "home");
  if (!user.available()) GTEST_SKIP() << user.why_not();
  const std::string src = dir_ / "src";
  write_text_file(src + "/a.txt", "a\n");
  write_text_file(src + "/sub/b.txt", "b\n");
  write_text_file(src + "/secret.txt", "secret\n");
  write_text_file(src + "/locked/x.txt", "x\n");
  fs::create_directory_symlink("/etc", src + "/etc");
  fs::create_symlink("a.txt", src + "/again.txt");
  for (const std::string& path : {src, src + "/sub"}) fs::permissions(path, fs::perms::all);
  drives({"mtCDR"});
  fs::permissions(dir_ / "drives", fs::perms::all);
  fs::permissions(dir_ / "drives/d0", fs::perms::all);  // the recorder keeps the written disc there
  const std::vector<std::string> unreadable = {src + "/locked", src + "/secret.txt"};
  for (const std::string& path : unreadable) fs::permissions(path, fs::perms::none);
  std::string out;
  const int status = run_command("SORVIN_VIRTUAL_DRIVES=" + q(dir_ / "drives") + " " + user.prefix() + q(kIso) +
                                     " burn 0 " + q(src) + " 2>&1",
                                 &out);
  for (const std::string& path : unreadable) fs::permissions(path, fs::perms::owner_all);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(testing::left_out_lines(out),
            (std::vector<std::string>{"'" + src + "/etc' left out: it is a link to /etc, outside the folder added.",
                                      "'" + src + "/locked' left out: it cannot be read (Permission denied).",
                                      "'" + src + "/secret.txt' left out: it cannot be read (Permission denied)."}))
      << out;
  const std::string image = dir_ / "back.iso";
  ASSERT_EQ(tool(kDrive, "read 0 " + q(image), &out), 0) << out;
  testing::expect_listed(image, {"/a.txt", "/again.txt", "/sub", "/sub/b.txt"});
  EXPECT_EQ(testing::file_in_image(image, "/again.txt"), "a\n");
}

// A write error at a block of the volume descriptors, of the directories or of the files: the burn fails
// with what the sense means and the block, and says what the disc can still take. The session it left
// (closed, or on a DVD-R left open with its reservation) holds a file system over files that never reached
// the disc: the next multisession burn neither keeps nor imports it, so every file of the new session is a
// source file's bytes; a burn that was to close the disc leaves it taking nothing more.
TEST_F(SorvinBurnTest, AFailedBurnIsNeitherKeptNorImportedByTheNextMultisessionBurn) {
  for (int i = 1; i <= 27; ++i) {
    testing::write_pattern_file(dir_ / ("one/f" + std::to_string(100 + i) + ".bin"), 20'000 * i, i);
  }
  for (int i = 1; i <= 3; ++i) testing::write_pattern_file(dir_ / ("two/g" + std::to_string(i) + ".bin"), 70'000 * i, 50 + i);
  const struct {
    const char* medium;
    std::uint32_t block;
    const char* file_system;  // sorvin-drive info of the failed session
  } cases[] = {{"mtCDR", 200, "incomplete"}, {"mtCDR", 16, "missing"}, {"mtDVDPLUSR", 17, "incomplete"},
               {"mtBDR", 40, "incomplete"}, {"mtDVDR", 160, "incomplete"}};
  drives(media_of(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i);
    SCOPED_TRACE(std::string(cases[i].medium) + " at block " + std::to_string(cases[i].block));
    const fs::path faults = dir_.path() / "drives" / ("d" + n) / "faults";
    std::ofstream(faults) << "background_polls=0\nwrite_error_lba=" << cases[i].block << "\n";
    std::string out;
    EXPECT_EQ(tool(kIso, "burn " + n + " " + q(dir_ / "one"), &out), 1);
    const std::string error = "sorvin-iso: Hardware Error 3072 (sense 0C/00: write error at block " +
                              std::to_string(cases[i].block) + ")\n";
    EXPECT_EQ(out.rfind(error, 0), 0u) << out;
    EXPECT_NE(out.find("sorvin-iso: the disc in drive " + n + " can take another session of up to "), std::string::npos)
        << out;
    std::ofstream(faults) << "background_polls=0\n";
    ASSERT_EQ(tool(kDrive, "info " + n, &out), 0);
    EXPECT_NE(out.find("sessions=1\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("file_system=") + cases[i].file_system + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("writable=1\n"), std::string::npos) << out;

    ASSERT_EQ(tool(kIso, "burn " + n + " --multisession " + q(dir_ / "two"), &out), 0) << out;
    ASSERT_EQ(tool(kDrive, "info " + n, &out), 0);
    EXPECT_NE(out.find("file_system=complete\n"), std::string::npos) << out;
    const auto second = out.find("track.2=2 ");
    ASSERT_NE(second, std::string::npos) << out;
    const std::string start = out.substr(second + 10, out.find(' ', second + 10) - second - 10);
    const std::string image = dir_ / ("back" + n + ".iso");
    ASSERT_EQ(tool(kDrive, "read " + n + " " + q(image), &out), 0) << out;
    std::string listing;
    ASSERT_EQ(run_command("isoinfo -J -f -T " + start + " -i " + q(image), &listing), 0);
    EXPECT_EQ(listing, "/g1.bin\n/g2.bin\n/g3.bin\n") << "nothing of the failed session";
    for (const char* name : {"g1.bin", "g2.bin", "g3.bin"}) {
      std::string bytes;
      ASSERT_EQ(run_command("isoinfo -J -T " + start + " -x /" + name + " -i " + q(image), &bytes), 0);
      const auto source = testing::read_file(dir_ / ("two/" + std::string(name)));
      EXPECT_TRUE(bytes == std::string(source.begin(), source.end())) << name;
    }
    EXPECT_EQ(tool(kDrive, "verify " + n + " --multisession " + q(dir_ / "two"), &out), 0) << out;
  }

  // A burn that was to close the disc: what it left cannot take more, and the next burn says so.
  const fs::path last = dir_.path() / "drives" / "d0";
  fs::remove(last / "medium.data");
  fs::remove(last / "medium.layout");
  std::ofstream(last / "faults") << "background_polls=0\nwrite_error_lba=200\n";
  std::string out;
  EXPECT_EQ(tool(kIso, "burn 0 --close " + q(dir_ / "one"), &out), 1);
  EXPECT_EQ(out,
            "sorvin-iso: Hardware Error 3072 (sense 0C/00: write error at block 200)\n"
            "sorvin-iso: the disc in drive 0 can take nothing more\n");
  std::ofstream(last / "faults") << "background_polls=0\n";
  EXPECT_EQ(tool(kIso, "burn 0 --multisession " + q(dir_ / "two"), &out), 1);
  EXPECT_NE(out.find("cannot be written"), std::string::npos) << out;
}

// kill -9 during a burn, on a DVD-R (a reserved track) and a CD-R (a growing track): the disc then holds an
// incomplete track and session with every block written, as a drive reports it; sorvin-drive info says so;
// the next burn closes that session and appends its own, which verifies; a disc the closing fills up is
// refused plainly.
TEST_F(SorvinBurnTest, AKilledBurnLeavesAnIncompleteSessionThatTheNextBurnClosesBeforeAppending) {
  testing::write_pattern_file(dir_ / "big/big.bin", 20'000'000);
  write_text_file(dir_ / "small/a.txt", "after the interrupted burn\n");
  drives({"mtDVDR", "mtCDR"}, "background_polls=0\ncommand_delay_ms=20\n");
  for (const std::string n : {"0", "1"}) {
    SCOPED_TRACE("drive " + n);
    const fs::path folder = dir_.path() / "drives" / ("d" + n);
    // Killed once the drive has some of the data.
    ASSERT_TRUE(kill_burn_when(n, dir_ / "big", [](const std::string& layout, std::uintmax_t) {
      return layout.find("track=1 0 0 ") == std::string::npos && layout.find("track=1 0 ") != std::string::npos;
    })) << "the burn ended before the kill";
    std::ofstream(folder / "faults") << "background_polls=0\n";

    std::string out;
    ASSERT_EQ(tool(kDrive, "info " + n, &out), 0) << out;
    for (const char* line : {"sessions=1\n", "interrupted=1\n", "writable=1\n", "appendable=1\n", "track.1=1 0 "}) {
      EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
    }
    ASSERT_EQ(tool(kIso, "burn " + n + " " + q(dir_ / "small"), &out), 0) << out;
    EXPECT_NE(out.find("holds a session that an interrupted burn left open; it is closed now"), std::string::npos) << out;
    ASSERT_EQ(tool(kDrive, "info " + n, &out), 0) << out;
    EXPECT_NE(out.find("sessions=2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("interrupted=0\n"), std::string::npos) << out;
    EXPECT_EQ(tool(kDrive, "verify " + n + " " + q(dir_ / "small"), &out), 0) << out;
  }

  // An interrupted reservation of the whole disc: closing it leaves no room, and the burn says so.
  const fs::path full = dir_.path() / "drives" / "d0";
  std::ofstream(full / "medium.layout") << "profile=17\nformatted=0\nfinalized=0\nclosed_sessions=0\n"
                                           "overwrite_extent=0\ntrack=1 0 100 2295104 0\n";
  std::string out;
  EXPECT_EQ(tool(kIso, "burn 0 " + q(dir_ / "small"), &out), 1);
  EXPECT_NE(out.find("sorvin-iso: the disc in drive 0 holds a session that an interrupted burn left open; it is "
                     "closed now, and the disc cannot take more"),
            std::string::npos)
      << out;
  ASSERT_EQ(tool(kDrive, "info 0", &out), 0) << out;
  EXPECT_NE(out.find("interrupted=0\n"), std::string::npos) << out;
  EXPECT_NE(out.find("appendable=0\n"), std::string::npos) << out;
}

// kill -9 at a few points of a burn (right after the first write, and with part of the data written): the
// drive stores its layout only now and then while a burn writes, so the data file may hold more than the
// stored layout counts; the drive opened next reports every whole block the data reached, in an open
// track of an open session, and the next burn closes it and goes on after it.
TEST_F(SorvinBurnTest, AKillAtAnyPointOfABurnLeavesEveryBlockTheDriveGot) {
  testing::write_pattern_file(dir_ / "big/big.bin", 8'000'000);
  write_text_file(dir_ / "small/a.txt", "after the kill\n");
  const struct {
    const char* medium;
    std::uintmax_t data_bytes;  // killed once the drive's data file holds this much (0: at the first write)
  } points[] = {{"mtBDR", 0}, {"mtBDR", 3'000'000}, {"mtDVDPLUSR", 6'000'000}};
  drives(media_of(points), "background_polls=0\ncommand_delay_ms=5\n");
  for (std::size_t i = 0; i < std::size(points); ++i) {
    const std::string n = std::to_string(i);
    SCOPED_TRACE(std::string(points[i].medium) + " killed at " + std::to_string(points[i].data_bytes));
    const fs::path folder = dir_.path() / "drives" / ("d" + n);
    ASSERT_TRUE(kill_burn_when(n, dir_ / "big", [&](const std::string& layout, std::uintmax_t data_bytes) {
      return layout.find("track=1 0 ") != std::string::npos && data_bytes > 0 && data_bytes >= points[i].data_bytes;
    })) << "the burn ended before the kill";
    std::ofstream(folder / "faults") << "background_polls=0\n";
    const std::uintmax_t written = fs::file_size(folder / "medium.data") / 2048;
    ASSERT_GE(written, 32u);

    std::string out;
    ASSERT_EQ(tool(kDrive, "info " + n, &out), 0) << out;
    for (const std::string& line : {std::string("sessions=1\n"), std::string("interrupted=1\n"),
                                   "track.1=1 0 " + std::to_string(written) + "\n"}) {
      EXPECT_NE(out.find(line), std::string::npos) << line << " in " << out;
    }
    ASSERT_EQ(tool(kIso, "burn " + n + " " + q(dir_ / "small"), &out), 0) << out;
    ASSERT_EQ(tool(kDrive, "info " + n, &out), 0) << out;
    EXPECT_NE(out.find("sessions=2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("interrupted=0\n"), std::string::npos) << out;
    EXPECT_EQ(tool(kDrive, "verify " + n + " " + q(dir_ / "small"), &out), 0) << out;
  }
}

}  // namespace
}  // namespace sorvin::burner

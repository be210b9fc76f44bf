// Erasing rewritable discs, verifying written discs against their sources, and the MD5 digest.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

#include "burner/engine/drive_commands.h"
#include "burner/engine/md5_stream.h"
#include "burner/engine/utf16_text.h"
#include "platform/drives/drive_registry.h"
#include "disc_job_support.h"
#include "support/command_output.h"
#include "support/file_bytes.h"

namespace sorvin::burner {
namespace {

namespace fs = std::filesystem;
using testing::EngineJob;
using testing::make_awkward_tree;
using testing::media_of;
using testing::TempDir;
using testing::VirtualDrives;

// Reads 64 bytes of READ DISC INFORMATION while holding the device's CommandLock and returns the
// low two bits of byte 2, the disc status field of the reply; the erase test expects 0 there for a
// blank disc.
std::uint8_t disc_status(TDiscBurner& burner) {
  std::array<std::uint8_t, 64> info{};
  std::lock_guard lock(burner.Device.CommandLock);
  ReadDiscInformation(burner.Device, info.data(), 64);
  return info[2] & 3;
}

// Looks for the ISO 9660 standard identifier "CD001" at bytes 1 to 5 of sector 16 (byte offset 16
// * 2048 = 32768) of a drive's data file. A missing file, or one shorter than 17 sectors, leaves
// the stream failed, so the answer is false.
bool has_volume_descriptor(const std::string& data) {
  std::ifstream in(data, std::ios::binary);
  char sector[2048] = {};
  in.seekg(16 * 2048);
  in.read(sector, sizeof sector);
  return in && std::string(sector + 1, 5) == "CD001";
}

TEST(Md5Stream, DigestsMatchTheRfcValues) {
  const struct {
    std::string text, digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  // One stream serves every case. This works only because GetDigestString starts the stream over;
  // otherwise "abc" would be hashed after the empty case's state and the third digest after both.
  TMD5Stream md5;
  for (const auto& c : cases) {
    md5.Write(c.text.data(), c.text.size());
    // Seek(0, 0) answers how many bytes have been written since the last restart: 0 for the empty
    // text, 3 for "abc", 80 for the digits.
    EXPECT_EQ(md5.Seek(0, 0), static_cast<std::int64_t>(c.text.size()));
    EXPECT_EQ(md5.GetDigestString(), c.digest) << c.text;  // and starts over
  }
  // Byte by byte and in one piece agree.
  const auto bytes = testing::pattern_bytes(100000, 3);
  md5.Write(bytes.data(), bytes.size());
  const std::string whole = md5.GetDigestString();
  for (std::uint8_t b : bytes) md5.AddByte(b);
  EXPECT_EQ(md5.GetDigestString(), whole);
}

TEST(Erase, RewritableDiscsComeBackBlankAndBurnAgain) {
  TempDir dir;
  make_awkward_tree(dir / "src");
  const struct {
    const char* medium;
    bool quick;
    bool blanks;  // BLANK media report a blank disc; the others keep no file system
  } cases[] = {
      {"mtCDRW", true, true},       {"mtCDRW", false, true},       {"mtDVDRW", true, true},
      {"mtDVDRW", false, true},     {"mtDVDPLUSRW", true, false},  {"mtDVDPLUSRW", false, false},
      {"mtDVDRAM", true, false},    {"mtDVDRAM", false, false},    {"mtBDRE", true, false},
      {"mtBDRE", false, false},
  };
  // media_of gives one virtual drive per case in the same order, so index i selects the drive
  // holding case i's medium.
  VirtualDrives drives(media_of(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].medium) + (cases[i].quick ? " quick" : " full"));
    EngineJob job;
    ASSERT_TRUE(job.select(static_cast<std::uint8_t>(i)));
    job.burn(dir / "src");
    ASSERT_TRUE(has_volume_descriptor(drives.data(i)));
    job.burner().ClearAll();
    // EraseDisc answers whether the job started. The status is already bsErasing before the loop
    // has run any of the job's events.
    ASSERT_TRUE(job.burner().EraseDisc(cases[i].quick));
    EXPECT_EQ(job.burner().ComponentStatus(), bsErasing);
    int events = 0;
    // wait_erase answers whether the erase failed and counts the done reports into events. Exactly
    // one report is expected for each erase.
    EXPECT_FALSE(job.wait_erase(&events)) << job.burner().ErrorString();
    EXPECT_EQ(events, 1);
    EXPECT_EQ(job.burner().ComponentStatus(), bsReady);
    if (cases[i].blanks) {
      EXPECT_EQ(disc_status(job.burner()), 0) << "blank";
      EXPECT_EQ(job.burner().SessionsOnDisc(), 0);
    }
    // A BLANK leaves the recorded blocks unreadable; the others leave zeros where the file system was.
    if (!cases[i].blanks) EXPECT_FALSE(has_volume_descriptor(drives.data(i)));
    // A second burn of the same tree must succeed on the erased disc.
    job.burn(dir / "src");
  }
}

TEST(Erase, StatusShowsTheBackgroundFormatOfAFullDvdPlusRwErase) {
  // The 1 ms delay on each drive command gives the polling loop below time to see the intermediate
  // statuses.
  VirtualDrives drives({"mtDVDPLUSRW"}, "command_delay_ms=1\n");
  EngineJob job;
  ASSERT_TRUE(job.select(0));
  std::set<std::uint16_t> seen;
  bool done = false;
  job.burner().OnEraseDone = [&](void*, std::uint8_t, bool failed) {
    EXPECT_FALSE(failed);
    seen.insert(job.burner().ComponentStatus());
    done = true;
  };
  ASSERT_TRUE(job.burner().EraseDisc(false));
  // Each turn records the current status and then runs the loop for 1 ms, because the predicate
  // never ends the wait early.
  while (!done) {
    seen.insert(job.burner().ComponentStatus());
    job.loop().run_until([] { return false; }, std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(seen.count(bsErasing));
  EXPECT_TRUE(seen.count(bsBackgroundFormat));
  EXPECT_TRUE(seen.count(bsReady)) << "status 0 comes before the done report";
}

TEST(Erase, FailuresReportOnceWithTheFailingSense) {
  const struct {
    const char* medium;
    const char* faults;
    const char* error;
  } cases[] = {
      {"mtCDR", "", "Hardware Error 12288 (sense 30/00: incompatible medium installed)"},  // BLANK refused
      {"mtCDRW", "background_polls=100000\n", "Hardware Error 1031 (sense 04/07: logical unit not ready, operation in progress)"},  // never ends
      {"mtDVDRAM", "write_error_lba=64\n", "Hardware Error 3072 (sense 0C/00: write error at block 64)"},  // a zero write
      {"mtBDRE", "remove_medium_after=3\n", "Hardware Error 14849 (sense 3A/01: medium not present, tray closed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.medium);
    // Each case gets its own drive set, with a fault setting that makes that medium's erase fail
    // in a different way.
    VirtualDrives drives({c.medium}, c.faults);
    EngineJob job;
    ASSERT_TRUE(job.select(0));
    ASSERT_TRUE(job.burner().EraseDisc(true));
    int events = 0;
    // Here wait_erase must answer true, meaning the erase failed. It must still report exactly
    // once and leave the status at bsReady.
    EXPECT_TRUE(job.wait_erase(&events));
    EXPECT_EQ(events, 1);
    EXPECT_EQ(job.burner().ComponentStatus(), bsReady);
    // The error string carries the sense key, code and qualifier of the fault that each case sets
    // up.
    EXPECT_EQ(job.burner().ErrorString(), c.error);
  }
}

TEST(Verify, GoodBurnPassesAndEachFaultFailsExactlyItsFile) {
  TempDir dir;
  make_awkward_tree(dir / "src");
  // Two drives are set up, but only drive 0, the CD-R, is selected and burnt.
  VirtualDrives drives({"mtCDR", "mtDVDPLUSR"});
  EngineJob job;
  ASSERT_TRUE(job.select(0));
  job.burn(dir / "src");

  // Returns the index of the first file whose source path contains the name, compared in UTF-16,
  // or -1 if none matches. Because the match is on a substring, "top.txt" must be unique within
  // the tree.
  const auto id_of = [&](const std::string& name) {
    for (std::int32_t i = 0; i < job.burner().FilesCount(); ++i)
      if (job.burner().SourcePath(i).find(utf8_to_utf16(name)) != std::u16string::npos) return i;
    return -1;
  };
  // Lists the ids that the verify report marks as failed, in the report's order.
  const auto failed_ids = [&](const EngineJob::VerifyReport& r) {
    std::vector<std::int32_t> ids;
    for (const auto& [id, failed] : r.files)
      if (failed) ids.push_back(id);
    return ids;
  };

  job.burner().AbortOperation();  // an abort left by an earlier job must not end the verification
  ASSERT_TRUE(job.burner().VerifyDisc(true, true));
  auto report = job.wait_verify();
  EXPECT_EQ(report.finals, 1);
  EXPECT_FALSE(report.failed);
  // All five files that have a source are reported, passed or failed.
  EXPECT_EQ(report.files.size(), 5u) << "every file with a source";
  EXPECT_TRUE(failed_ids(report).empty());
  // When verification completes, the progress has reached the total size.
  EXPECT_EQ(job.burner().VerifyProgress(), job.burner().VerifySize());

  // A source changed afterwards fails that file only.
  testing::write_text_file(dir / "src/top.txt", "changed\n");
  // The disc is unchanged, so only the rewritten source differs, and only its file id fails.
  ASSERT_TRUE(job.burner().VerifyDisc(true, true));
  report = job.wait_verify();
  EXPECT_TRUE(report.failed);
  EXPECT_EQ(failed_ids(report), std::vector<std::int32_t>{id_of("top.txt")});

  // A source that cannot be opened fails that file; the final report still comes, the status is 0.
  fs::remove(dir / "src/top.txt");
  // With the source deleted, that file fails but the job still ends with one final report and
  // leaves the status at bsReady.
  ASSERT_TRUE(job.burner().VerifyDisc(true, true));
  report = job.wait_verify();
  EXPECT_EQ(report.finals, 1);
  EXPECT_EQ(failed_ids(report), std::vector<std::int32_t>{id_of("top.txt")});
  EXPECT_EQ(job.burner().ComponentStatus(), bsReady);
}

// The disc's bytes are compared with the source's piece by piece (65536 bytes): one byte changed in the last
// piece or inside a later one, and a source grown or cut by one byte, fail that file alone; the digest kept
// for the file is its source's, as md5sum gives it.
TEST(Verify, EveryByteOfTheSourceCountsAndItsDigestIsKept) {
  TempDir dir;
  make_awkward_tree(dir / "src");
  // background_polls=0 is the fault setting given to the drive for this test.
  VirtualDrives drives({"mtCDR"}, "background_polls=0\n");
  EngineJob job;
  ASSERT_TRUE(job.select(0));
  job.burn(dir / "src");
  const std::string big = dir / "src/big/larger than cache.bin";
  std::int32_t big_id = -1;
  // Picks the file larger than 2,000,000 bytes, which is "larger than cache.bin"; if several files
  // were that large, the last one would be kept.
  for (std::int32_t i = 0; i < job.burner().FilesCount(); ++i)
    if (job.burner().FileSize(i) > 2'000'000) big_id = i;
  ASSERT_GE(big_id, 0);
  const auto failed_ids = [](const EngineJob::VerifyReport& r) {
    std::vector<std::int32_t> ids;
    for (const auto& [id, failed] : r.files)
      if (failed) ids.push_back(id);
    return ids;
  };

  ASSERT_TRUE(job.burner().VerifyDisc(true, true));
  EXPECT_FALSE(job.wait_verify().failed);
  std::string md5sum = sorvin::testing::capture_output("md5sum '" + big + "'").substr(0, 32);
  for (char& c : md5sum) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(job.burner().CDFiles.Tree.Files[static_cast<std::size_t>(big_id)]->Hash, md5sum);

  const std::vector<std::uint8_t> original = sorvin::testing::read_file(big);
  struct Change {
    const char* name;
    void (*apply)(std::vector<std::uint8_t>&);
  };
  // Byte 2 * 65536 + 5 = 131077 lies in the third 65536-byte piece; the other changes touch the
  // file's last piece or its length.
  const Change changes[] = {
      {"the last byte changed", [](std::vector<std::uint8_t>& b) { b.back() ^= 1; }},
      {"a byte of the third piece changed", [](std::vector<std::uint8_t>& b) { b[2 * 65536 + 5] ^= 0x80; }},
      {"one byte longer", [](std::vector<std::uint8_t>& b) { b.push_back(0); }},
      {"one byte shorter", [](std::vector<std::uint8_t>& b) { b.pop_back(); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // Each change starts from the original bytes, so the changes never add up; after the loop the
    // file keeps the last change.
    std::vector<std::uint8_t> changed = original;
    change.apply(changed);
    sorvin::testing::write_file(big, changed);
    ASSERT_TRUE(job.burner().VerifyDisc(true, true));
    const auto report = job.wait_verify();
    EXPECT_EQ(report.finals, 1);
    EXPECT_EQ(failed_ids(report), std::vector<std::int32_t>{big_id});
    // The progress reaches the size even when a file fails.
    EXPECT_EQ(job.burner().VerifyProgress(), job.burner().VerifySize());
  }
}

TEST(Verify, ReadErrorInsideOneExtentFailsThatFile) {
  TempDir dir;
  make_awkward_tree(dir / "src");
  VirtualDrives drives({"mtCDR"}, "background_polls=0\n");
  std::uint32_t big_sector = 0;
  {
    EngineJob job;
    ASSERT_TRUE(job.select(0));
    job.burn(dir / "src");
  }
  // The same disc in a drive that cannot read one sector of the big file: the layout is made again, as
  // sorvin-drive verify makes it.
  EngineJob job;
  ASSERT_TRUE(job.layout({dir / "src"}));
  std::int32_t big_id = -1;
  for (std::int32_t i = 0; i < job.burner().FilesCount(); ++i) {
    if (job.burner().FileSize(i) > 2'000'000) {
      big_id = i;
      // Gives the disc sector that holds the file's first byte: the layout's first data sector
      // plus the file's byte address divided by 2048. For example, address 4096 gives the first
      // data sector + 2.
      big_sector = job.burner().CDFiles.Layout->first_data_sector() +
                   static_cast<std::uint32_t>(job.burner().FileAddress(i) / 2048);
    }
  }
  ASSERT_GE(big_id, 0);
  // The unreadable sector lies 100 sectors (204800 bytes) into the big file, which is well inside
  // its more than 2,000,000 bytes.
  std::ofstream(drives.folder(0) / "faults") << "read_error_lba=" << big_sector + 100 << "\n";
  drives::rescan_drive_registry(
      {drives.root().path() / "none", drives.root().path() / "none", drives.root().path() / "drives"});
  ASSERT_TRUE(job.select(0));
  ASSERT_TRUE(job.burner().VerifyDisc(true, true));
  const auto report = job.wait_verify();
  EXPECT_EQ(report.finals, 1);
  EXPECT_TRUE(report.failed);
  EXPECT_EQ(report.files.size(), 5u);
  // Each reported file must fail if it is the big file and pass otherwise.
  for (const auto& [id, failed] : report.files) EXPECT_EQ(failed, id == big_id) << id;
}

}  // namespace
}  // namespace sorvin::burner

namespace sorvin::burner {
namespace {

TEST(SmartReferences, IdenticalFilesReferToTheFirstAndTheLayoutStoresThemOnce) {
  TempDir dir;
  // a, b and c hold the same 1 MiB pattern (seed 5). d has the same size but seed 6, so a size
  // match alone must not join it to the others.
  for (const char* name : {"a.bin", "b.bin", "c.bin"}) testing::write_pattern_file(dir / name, 1048576, 5);
  testing::write_pattern_file(dir / "d.bin", 1048576, 6);  // same size, other bytes
  VirtualDrives drives({"mtCDR"}, "background_polls=0\n");
  EngineJob job;
  auto& burner = job.burner();
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) ASSERT_TRUE(burner.InsertFile("\\", dir / name));
  int reports = 0;
  bool failed = true;
  std::int32_t saved = 0;
  burner.OnGenerateSmartReferencesDone = [&](void*, bool f, std::int32_t bytes) {
    ++reports;
    failed = f;
    saved = bytes;
  };
  ASSERT_TRUE(burner.GenerateSmartReferences());
  job.loop().run_until([&] { return reports > 0; }, std::chrono::seconds(60));
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(failed);
  // Two files' worth of data is saved: b and c each refer to a, at 1048576 bytes each.
  EXPECT_EQ(saved, 2097152);
  EXPECT_EQ(burner.SmartReferencesProgress(), burner.SmartReferencesSize());
  EXPECT_EQ(burner.ComponentStatus(), bsReady);
  // The layout holds the data once; the burnt disc lists all four with the right contents.
  const std::uint32_t sectors = burner.Prepare();
  ASSERT_GT(sectors, 0u);
  // Each 1 MiB file takes 512 sectors, so the data of two files is 1024 sectors and that of four
  // would be 2048; the extra 200 allow room for the file system.
  EXPECT_LT(sectors, 2u * 512 + 200) << "two files' data, not four";
  ASSERT_TRUE(job.select(0));
  ASSERT_TRUE(burner.Burn());
  ASSERT_FALSE(job.wait_write()) << burner.ErrorString();
  TempDir expected;
  for (const char* name : {"a.bin", "b.bin", "c.bin", "d.bin"}) fs::copy_file(dir / name, expected / name);
  // compare_with_xorriso answers an empty string when the disc lists all four files with the
  // expected contents.
  EXPECT_EQ(testing::compare_with_xorriso(drives.data(0), 0, expected.str(), dir / "x"), "");
}

}  // namespace
}  // namespace sorvin::burner

// The page polls the drive while a worker sends its commands: queries and the verification's reads take
// turns on the drive, and the job ends with its reports (run under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <fstream>

#include "disc_job_support.h"

namespace sorvin::burner {
namespace {

using testing::EngineJob;
using testing::TempDir;
using testing::VirtualDrives;

TEST(DiscJobsThreads, QueriesDuringVerifyAndEraseTakeTurnsOnTheDrive) {
  TempDir dir;
  testing::write_pattern_file(dir / "src/a.bin", 3u << 20, 1);
  testing::write_pattern_file(dir / "src/b.bin", 1u << 20, 2);
  VirtualDrives drives({"mtCDRW"}, "background_polls=3\n");
  EngineJob job;
  auto& burner = job.burner();
  ASSERT_TRUE(job.select(0));
  job.burn(dir / "src");

  int finals = 0;
  bool failed = true;
  burner.OnVerifyDone = [&](void*, std::uint8_t, std::int32_t file_id, bool file_failed) {
    if (file_id < 0) ++finals, failed = file_failed;
  };
  ASSERT_TRUE(burner.VerifyDisc(true, true));
  int polls = 0;
  while (finals == 0 && polls < 100000) {
    EXPECT_EQ(burner.DiscIs(), mtCDRW);
    EXPECT_EQ(burner.SessionsOnDisc(), 1);
    (void)burner.VerifyProgress();
    ++polls;
    job.loop().run_pending();
  }
  EXPECT_EQ(finals, 1);
  EXPECT_FALSE(failed);

  bool erased = false, erase_failed = true;
  burner.OnEraseDone = [&](void*, std::uint8_t, bool f) { erased = true, erase_failed = f; };
  ASSERT_TRUE(burner.EraseDisc(true));
  for (int i = 0; !erased && i < 100000; ++i) {
    (void)burner.ComponentStatus();
    (void)burner.TestUnitReady();
    job.loop().run_pending();
  }
  EXPECT_TRUE(erased);
  EXPECT_FALSE(erase_failed);
}

TEST(DiscJobsThreads, AnAbortDuringVerifyEndsBothCheckingThreadsWithOneFinalReport) {
  TempDir dir;
  for (int i = 0; i < 12; ++i) testing::write_pattern_file(dir / ("src/f" + std::to_string(i) + ".bin"), 256u << 10, i);
  // A slow drive: both checking threads are inside a file when the abort comes. The abort is given on the
  // main thread when it takes the second report, which a loaded machine may delay; the drive reads its
  // faults when it is opened, so the delay holds from the start.
  VirtualDrives drives({"mtDVDPLUSR"}, "background_polls=0\ncommand_delay_ms=20\n");
  EngineJob job;
  auto& burner = job.burner();
  ASSERT_TRUE(job.select(0));
  job.burn(dir / "src");

  int files = 0, finals = 0;
  bool failed = false;
  burner.OnVerifyDone = [&](void*, std::uint8_t, std::int32_t file_id, bool file_failed) {
    if (file_id < 0) {
      ++finals;
      failed = file_failed;
    } else if (++files == 2) {
      burner.AbortOperation();
    }
  };
  ASSERT_TRUE(burner.VerifyDisc(true, true));
  ASSERT_TRUE(job.loop().run_until([&] { return finals > 0; }, std::chrono::seconds(60)));
  job.loop().run_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(finals, 1);
  EXPECT_TRUE(failed);
  EXPECT_LT(files, 12);
  EXPECT_EQ(burner.ErrorNumber(), beAbortedByUser);
}

TEST(DiscJobsThreads, TheEngineGoesAwayWhileItsWorkersRun) {
  TempDir dir;
  testing::write_pattern_file(dir / "src/a.bin", 4u << 20, 1);
  VirtualDrives drives({"mtCDR", "mtCDRW", "mtDVDPLUSR"}, "background_polls=1000000\ncommand_delay_ms=1\n");
  {
    EngineJob job;
    ASSERT_TRUE(job.select(1));
    ASSERT_TRUE(job.burner().EraseDisc(false));  // stays busy: the destructor ends its wait
  }
  {
    EngineJob job;
    ASSERT_TRUE(job.select(0));
    ASSERT_TRUE(job.layout({dir / "src"}));
    ASSERT_TRUE(job.burner().Burn());  // destroyed mid-write
  }
  {
    EngineJob job;
    ASSERT_TRUE(job.select(2));
    job.burn(dir / "src");
    ASSERT_TRUE(job.burner().VerifyDisc(true, true));  // destroyed mid-verify, its second checking thread with it
  }
  SUCCEED();
}

}  // namespace
}  // namespace sorvin::burner

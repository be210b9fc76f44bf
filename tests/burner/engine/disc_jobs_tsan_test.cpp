// The page polls the drive while a worker sends its commands: queries and the verification's reads take
// turns on the drive, and the job ends with its reports (run under ThreadSanitizer too).

#include <gtest/gtest.h>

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
  ASSERT_TRUE(job.layout({dir / "src"}));
  ASSERT_TRUE(burner.Burn());
  ASSERT_FALSE(job.wait_write()) << burner.ErrorString();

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

TEST(DiscJobsThreads, TheEngineGoesAwayWhileItsWorkersRun) {
  TempDir dir;
  testing::write_pattern_file(dir / "src/a.bin", 4u << 20, 1);
  VirtualDrives drives({"mtCDR", "mtCDRW"}, "background_polls=1000000\ncommand_delay_ms=1\n");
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
  SUCCEED();
}

}  // namespace
}  // namespace sorvin::burner

// Verification of a file of more than 2 GiB reads it to its last byte.

#include <gtest/gtest.h>

#include <fstream>

#include "disc_job_support.h"

namespace sorvin::burner {
namespace {

using testing::EngineJob;
using testing::TempDir;
using testing::VirtualDrives;

TEST(VerifySlow, AFileOfMoreThanTwoGibibytesIsComparedToItsLastByte) {
  TempDir dir;
  const std::string big = dir / "big.bin";
  const std::uint64_t size = (2ull << 30) + 4096 + 17;
  {
    std::ofstream out(big, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(size - 5));
    out.write("tail!", 5);
  }
  VirtualDrives drives({"mtDVDPLUSR"}, "background_polls=0\n");
  EngineJob job;
  ASSERT_TRUE(job.select(0));
  ASSERT_TRUE(job.layout({big}));
  ASSERT_TRUE(job.burner().Burn());
  ASSERT_FALSE(job.wait_write()) << job.burner().ErrorString();
  ASSERT_TRUE(job.burner().VerifyDisc(true, true));
  auto report = job.wait_verify();
  ASSERT_EQ(report.files.size(), 1u);
  EXPECT_FALSE(report.failed);
  // The last byte changed: only a reading of the whole file notices.
  {
    std::fstream out(big, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(size - 1));
    out.write("?", 1);
  }
  ASSERT_TRUE(job.burner().VerifyDisc(true, true));
  report = job.wait_verify();
  EXPECT_TRUE(report.failed);
}

}  // namespace
}  // namespace sorvin::burner

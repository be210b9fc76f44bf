#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/fs/file_stream.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace sorvin {
namespace {

// Threads race for exclusive opens of one file: the share rule must admit at most one holder at any time,
// and every thread must get its turn (no open may fail for a reason other than "in use").
TEST(FileShareThreads, ExclusiveOpensNeverOverlap) {
  testing::TempDir dir;
  const std::string file = dir.file("contended.wav");
  testing::write_text(file, "x");
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> wins{0};
  std::atomic<int> other_errors{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
          try {
            FileStream stream = FileStream::open(file, fmOpenReadWrite | fmShareExclusive);
            if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
            wins.fetch_add(1);
            holders.fetch_sub(1);
          } catch (const FileError& error) {
            if (!error.in_use()) other_errors.fetch_add(1);
          }
        }
      });
    }
  }
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(other_errors.load(), 0);
  EXPECT_GT(wins.load(), 0);
  EXPECT_EQ(is_file_in_use(file), false);
}

}  // namespace
}  // namespace sorvin

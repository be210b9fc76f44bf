#include "platform/fs/file_utils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "temp_dir.h"

namespace sorvin {
namespace {

TEST(FileUtils, QueriesAndChangesReportByResult) {
  testing_support::TempDir dir;
  const std::string file = dir.path("a.wav");
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(FileSizeOf(file), -1);
  testing_support::write_file(file, "12345");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(FileExists(dir.root().string()));
  EXPECT_TRUE(DirectoryExists(dir.root().string()));
  EXPECT_EQ(FileSizeOf(file), 5);

  testing_support::write_file(dir.path("b.wav"), "other");
  EXPECT_FALSE(RenameFile(file, dir.path("b.wav"))) << "never overwrites";
  EXPECT_EQ(testing_support::read_file(dir.path("b.wav")), "other");
  EXPECT_TRUE(RenameFile(file, dir.path("c.wav")));
  EXPECT_FALSE(FileExists(file));

  EXPECT_TRUE(DeleteFile(dir.path("c.wav")));
  EXPECT_FALSE(DeleteFile(dir.path("c.wav")));
  EXPECT_FALSE(DeleteFile(dir.root().string())) << "folders are not files";

  const std::string deep = dir.path("x/y/z");
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(ForceDirectories(deep + "/")) << "already there";
  EXPECT_FALSE(ForceDirectories(dir.path("b.wav/sub"))) << "a file is in the way";
  EXPECT_FALSE(RemoveDir(dir.path("x")));
  EXPECT_TRUE(RemoveDir(deep));
}

}  // namespace
}  // namespace sorvin

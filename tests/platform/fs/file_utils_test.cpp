/*
 * Checks that these file helpers report by return value rather than throwing. Existence checks
 * tell files from folders, and FileSizeOf gives -1 for a missing file. RenameFile refuses to
 * overwrite, and DeleteFile fails on a missing file or a folder. ForceDirectories builds nested
 * paths and accepts existing ones, while RemoveDir fails on a folder still holding others.
 */
#include "platform/fs/file_utils.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace sorvin {
namespace {

TEST(FileUtils, QueriesAndChangesReportByResult) {
  testing::TempDir dir;
  const std::string file = dir.file("a.wav");
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(FileSizeOf(file), -1);
  testing::write_text(file, "12345");
  EXPECT_TRUE(FileExists(file));
  EXPECT_FALSE(DirectoryExists(file));
  EXPECT_FALSE(FileExists(dir.path().string()));
  EXPECT_TRUE(DirectoryExists(dir.path().string()));
  EXPECT_EQ(FileSizeOf(file), 5);

  testing::write_text(dir.file("b.wav"), "other");
  EXPECT_FALSE(RenameFile(file, dir.file("b.wav"))) << "never overwrites";
  EXPECT_EQ(testing::read_text(dir.file("b.wav")), "other");
  EXPECT_TRUE(RenameFile(file, dir.file("c.wav")));
  EXPECT_FALSE(FileExists(file));

  EXPECT_TRUE(DeleteFile(dir.file("c.wav")));
  EXPECT_FALSE(DeleteFile(dir.file("c.wav")));
  EXPECT_FALSE(DeleteFile(dir.path().string())) << "folders are not files";

  const std::string deep = dir.file("x/y/z");
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(ForceDirectories(deep + "/")) << "already there";
  EXPECT_FALSE(ForceDirectories(dir.file("b.wav/sub"))) << "a file is in the way";
  // x still holds y/z, so removing it fails; the empty deepest folder can be removed.
  EXPECT_FALSE(RemoveDir(dir.file("x")));
  EXPECT_TRUE(RemoveDir(deep));
}

}  // namespace
}  // namespace sorvin

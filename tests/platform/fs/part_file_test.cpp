// Part files: made in a private folder beside the target, recorded, committed only over a regular file
// or nothing, and swept from the record of an instance that ended; instance folders held by their lock.
#include "platform/fs/part_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fs/file_stream.h"
#include "platform/fs/instance_folder.h"
#include "support/file_bytes.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace sorvin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// The message PartFile::create throws for target, or empty when it made one.
std::string part_file_refusal(const std::string& target, const std::string& records) {
  try {
    PartFile::create(target, records);
  } catch (const FileError& error) {
    return error.what();
  }
  return {};
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PartFile, IsWrittenInAPrivateRecordedFolderAndCommittedWithItsCompanions) {
  TempDir dir;
  fs::create_directories(dir.file("records"));
  const std::string records = dir.file("records") + "/";
  const std::string target = dir.file("out/song.wv");
  fs::create_directories(dir.file("out"));
  write_text(target, "the old song");
  PartFile part = PartFile::create(target, records);
  const fs::path folder = fs::path(part.path()).parent_path();
  EXPECT_EQ(fs::path(part.path()).filename(), "song.wv");
  EXPECT_EQ(folder.parent_path(), dir.file("out"));
  EXPECT_TRUE(is_part_folder_name(folder.filename().string())) << folder;
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(names_in(records).size(), 1u);
  EXPECT_EQ(read_text(records + names_in(records)[0]), folder.string());
  EXPECT_EQ(read_text(target), "the old song") << "the target is untouched until the commit";

  write_text(part.path(), "the new song");
  write_text((folder / "song.wvc").string(), "its correction");
  EXPECT_EQ(part.commit(), "");
  EXPECT_EQ(read_text(target), "the new song");
  EXPECT_EQ(read_text(dir.file("out/song.wvc")), "its correction");
  EXPECT_EQ(names_in(dir.file("out")), (std::vector<std::string>{"song.wv", "song.wvc"}));
  EXPECT_TRUE(names_in(records).empty());
}

TEST(PartFile, ANameNobodyCanGuessEveryTime) {
  TempDir dir;
  PartFile a = PartFile::create(dir.file("x.flac"), "");
  PartFile b = PartFile::create(dir.file("x.flac"), "");
  EXPECT_NE(a.path(), b.path());
  EXPECT_EQ(names_in(dir.path().string()).size(), 2u);
}

// A link planted at the target (or its companion) is never written through nor replaced; a folder there
// is not replaced either. The part folder goes in every case.
TEST(PartFile, OnlyARegularFileOrNothingIsReplaced) {
  TempDir dir;
  const std::string victim = dir.file("victim.txt");
  write_text(victim, "somebody's file");
  fs::create_directory(dir.file("a-folder.ogg"));
  fs::create_symlink(victim, dir.file("link.ogg"));
  fs::create_symlink(victim, dir.file("companion.wvc"));
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling.ogg"));
  for (const std::string name : {"a-folder.ogg", "link.ogg", "dangling.ogg", "companion.wv"}) {
    SCOPED_TRACE(name);
    PartFile part = PartFile::create(dir.file(name), "");
    write_text(part.path(), "new audio");
    if (std::string(name) == "companion.wv") {
      write_text((fs::path(part.path()).parent_path() / "companion.wvc").string(), "new correction");
    }
    const std::string refusal = part.commit();
    EXPECT_NE(refusal.find("is not a regular file, so it was not replaced."), std::string::npos) << refusal;
    EXPECT_FALSE(part.active());
  }
  EXPECT_EQ(read_text(victim), "somebody's file");
  EXPECT_TRUE(fs::is_symlink(dir.file("link.ogg")));
  EXPECT_TRUE(fs::is_symlink(dir.file("dangling.ogg")));
  EXPECT_FALSE(fs::exists(dir.file("nowhere")));
  EXPECT_FALSE(fs::exists(dir.file("companion.wv")));
  for (const std::string& name : names_in(dir.path().string())) EXPECT_FALSE(is_part_folder_name(name)) << name;
}

TEST(PartFile, DiscardedOrDestroyedItLeavesNothing) {
  TempDir dir;
  fs::create_directories(dir.file("records"));
  const std::string records = dir.file("records") + "/";
  {
    PartFile part = PartFile::create(dir.file("a.wav"), records);
    write_text(part.path(), "half a file");
  }
  PartFile part = PartFile::create(dir.file("b.wav"), records);
  write_text(part.path(), "half a file");
  part.discard();
  EXPECT_EQ(names_in(dir.path().string()), (std::vector<std::string>{"records"}));
  EXPECT_TRUE(names_in(records).empty());
  EXPECT_NE(part.commit(), "");
}

// A part file that cannot be made says which folder refused it and why, and leaves nothing behind: a
// target folder that does not exist or is on a read-only disk, a full temporary folder for the record.
TEST(PartFile, ARefusalNamesTheFolderAndWhy) {
  TempDir dir;
  for (const char* name : {"records", "ro", "music"}) fs::create_directories(dir.file(name));
  const std::string records = dir.file("records") + "/";
  const std::string missing = part_file_refusal(dir.file("no/such/song.flac"), records);
  EXPECT_EQ(missing, "The folder \"" + dir.file("no/such") + "\" does not exist.");
  EXPECT_TRUE(names_in(records).empty());

  {
    const testing::SmallDisk read_only(dir.file("ro"), "64k", testing::DiskAccess::ReadOnly);
    if (!read_only.mounted()) GTEST_SKIP() << read_only.why_not();
    EXPECT_EQ(part_file_refusal(dir.file("ro/song.flac"), records),
              "Cannot write into the folder \"" + dir.file("ro") + "\": Read-only file system");
    EXPECT_TRUE(names_in(records).empty());
  }
  const testing::SmallDisk full(dir.file("records"), "16k");
  ASSERT_TRUE(full.mounted()) << full.why_not();
  {
    std::ofstream filler(records + "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 16 && filler.good(); ++i) filler << block << std::flush;
  }
  EXPECT_EQ(part_file_refusal(dir.file("music/song.flac"), records),
            "Cannot write into the temporary folder \"" + records + "\": No space left on device");
  EXPECT_TRUE(names_in(dir.file("music")).empty()) << "no part folder beside the target";
  EXPECT_EQ(names_in(records), (std::vector<std::string>{"filler"}));
}

// What a killed job left: its recorded part folder goes; nothing else, even what a record names.
TEST(PartFile, TheRecordOfAnEndedInstanceRemovesItsPartFoldersAndNothingElse) {
  TempDir dir;
  fs::create_directories(dir.file("records"));
  fs::create_directories(dir.file("music"));
  const std::string records = dir.file("records") + "/";
  // A child makes a part file and ends at once, as kill -9 ends a job: nothing of it is cleaned up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PartFile part = PartFile::create(dir.file("music/long.flac"), records);
    write_text(part.path(), "what a killed job wrote");
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::string left;
  for (const std::string& name : names_in(dir.file("music")))
    if (is_part_folder_name(name)) left = dir.file("music/" + name);
  ASSERT_FALSE(left.empty());
  ASSERT_TRUE(fs::exists(left + "/long.flac"));
  write_text(dir.file("music/keep.flac"), "the user's");
  // Records that name what is not their own part folder.
  fs::create_directories(dir.file("music/.sorvin-part-aaaaaaaaaaaaaaaaaaaa"));
  write_text(dir.file("music/.sorvin-part-aaaaaaaaaaaaaaaaaaaa/x"), "another job's");
  write_text(records + "Sorvin4Part-bbbbbbbbbbbbbbbbbbbb", dir.file("music/.sorvin-part-aaaaaaaaaaaaaaaaaaaa"));
  write_text(records + "Sorvin4Part-cccccccccccccccccccc", dir.file("music"));
  fs::create_directories(dir.file("music/.sorvin-part-dddddddddddddddddddd"));
  fs::create_symlink(dir.file("music/keep.flac"), dir.file("music/.sorvin-part-dddddddddddddddddddd/keep.flac"));
  write_text(records + "Sorvin4Part-dddddddddddddddddddd", dir.file("music/.sorvin-part-dddddddddddddddddddd"));
  write_text(records + "unrelated.txt", dir.file("music"));

  remove_recorded_part_files(records);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(read_text(dir.file("music/keep.flac")), "the user's");
  EXPECT_EQ(read_text(dir.file("music/.sorvin-part-aaaaaaaaaaaaaaaaaaaa/x")), "another job's");
  EXPECT_TRUE(fs::is_symlink(dir.file("music/.sorvin-part-dddddddddddddddddddd/keep.flac")));
  EXPECT_EQ(names_in(records), (std::vector<std::string>{"unrelated.txt"}));
}

TEST(InstanceFolder, EachProgramHoldsItsOwnAndAnEndedOnesCanBeTaken) {
  TempDir dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  const std::string base = dir.file("sorvin") + "/";
  {
    FolderLock first, second, probe;
    EXPECT_EQ(take_instance_folder(first), base);
    fs::create_directory_symlink(dir.path(), base + "1");  // a planted link is no folder of ours
    EXPECT_EQ(take_instance_folder(second), base + "2/");
    EXPECT_EQ(instance_folders(), (std::vector<std::string>{base, base + "2/"}));
    EXPECT_FALSE(probe.try_lock(base + "2/"));
    second.release();
    EXPECT_TRUE(probe.try_lock(base + "2/")) << "an ended program's folder can be taken";
  }
  if (old != nullptr) ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace sorvin

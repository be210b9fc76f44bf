// Part files: made in a private folder beside the target, recorded, committed only over a regular file
// or nothing, and swept from the record of an instance that ended; instance folders held by their lock.
#include "platform/fs/part_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/fs/file_stream.h"
#include "platform/fs/instance_folder.h"
#include "temp_dir.h"

namespace sorvin {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PartFile, IsWrittenInAPrivateRecordedFolderAndCommittedWithItsCompanions) {
  TempDir dir;
  fs::create_directories(dir.path("records"));
  const std::string records = dir.path("records") + "/";
  const std::string target = dir.path("out/song.wv");
  fs::create_directories(dir.path("out"));
  write_file(target, "the old song");
  PartFile part = PartFile::create(target, records);
  const fs::path folder = fs::path(part.path()).parent_path();
  EXPECT_EQ(fs::path(part.path()).filename(), "song.wv");
  EXPECT_EQ(folder.parent_path(), dir.path("out"));
  EXPECT_TRUE(is_part_folder_name(folder.filename().string())) << folder;
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(names_in(records).size(), 1u);
  EXPECT_EQ(read_file(records + names_in(records)[0]), folder.string());
  EXPECT_EQ(read_file(target), "the old song") << "the target is untouched until the commit";

  write_file(part.path(), "the new song");
  write_file((folder / "song.wvc").string(), "its correction");
  EXPECT_EQ(part.commit(), "");
  EXPECT_EQ(read_file(target), "the new song");
  EXPECT_EQ(read_file(dir.path("out/song.wvc")), "its correction");
  EXPECT_EQ(names_in(dir.path("out")), (std::vector<std::string>{"song.wv", "song.wvc"}));
  EXPECT_TRUE(names_in(records).empty());
}

TEST(PartFile, ANameNobodyCanGuessEveryTime) {
  TempDir dir;
  PartFile a = PartFile::create(dir.path("x.flac"), "");
  PartFile b = PartFile::create(dir.path("x.flac"), "");
  EXPECT_NE(a.path(), b.path());
  EXPECT_EQ(names_in(dir.root().string()).size(), 2u);
}

// A link planted at the target (or its companion) is never written through nor replaced; a folder there
// is not replaced either. The part folder goes in every case.
TEST(PartFile, OnlyARegularFileOrNothingIsReplaced) {
  TempDir dir;
  const std::string victim = dir.path("victim.txt");
  write_file(victim, "somebody's file");
  fs::create_directory(dir.path("a-folder.ogg"));
  fs::create_symlink(victim, dir.path("link.ogg"));
  fs::create_symlink(victim, dir.path("companion.wvc"));
  fs::create_symlink(dir.path("nowhere"), dir.path("dangling.ogg"));
  for (const std::string name : {"a-folder.ogg", "link.ogg", "dangling.ogg", "companion.wv"}) {
    SCOPED_TRACE(name);
    PartFile part = PartFile::create(dir.path(name), "");
    write_file(part.path(), "new audio");
    if (std::string(name) == "companion.wv") {
      write_file((fs::path(part.path()).parent_path() / "companion.wvc").string(), "new correction");
    }
    const std::string refusal = part.commit();
    EXPECT_NE(refusal.find("is not a regular file, so it was not replaced."), std::string::npos) << refusal;
    EXPECT_FALSE(part.active());
  }
  EXPECT_EQ(read_file(victim), "somebody's file");
  EXPECT_TRUE(fs::is_symlink(dir.path("link.ogg")));
  EXPECT_TRUE(fs::is_symlink(dir.path("dangling.ogg")));
  EXPECT_FALSE(fs::exists(dir.path("nowhere")));
  EXPECT_FALSE(fs::exists(dir.path("companion.wv")));
  for (const std::string& name : names_in(dir.root().string())) EXPECT_FALSE(is_part_folder_name(name)) << name;
}

TEST(PartFile, DiscardedOrDestroyedItLeavesNothing) {
  TempDir dir;
  fs::create_directories(dir.path("records"));
  const std::string records = dir.path("records") + "/";
  {
    PartFile part = PartFile::create(dir.path("a.wav"), records);
    write_file(part.path(), "half a file");
  }
  PartFile part = PartFile::create(dir.path("b.wav"), records);
  write_file(part.path(), "half a file");
  part.discard();
  EXPECT_EQ(names_in(dir.root().string()), (std::vector<std::string>{"records"}));
  EXPECT_TRUE(names_in(records).empty());
  EXPECT_NE(part.commit(), "");
}

// What a killed job left: its recorded part folder goes; nothing else, even what a record names.
TEST(PartFile, TheRecordOfAnEndedInstanceRemovesItsPartFoldersAndNothingElse) {
  TempDir dir;
  fs::create_directories(dir.path("records"));
  fs::create_directories(dir.path("music"));
  const std::string records = dir.path("records") + "/";
  // A child makes a part file and ends at once, as kill -9 ends a job: nothing of it is cleaned up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PartFile part = PartFile::create(dir.path("music/long.flac"), records);
    write_file(part.path(), "what a killed job wrote");
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::string left;
  for (const std::string& name : names_in(dir.path("music")))
    if (is_part_folder_name(name)) left = dir.path("music/" + name);
  ASSERT_FALSE(left.empty());
  ASSERT_TRUE(fs::exists(left + "/long.flac"));
  write_file(dir.path("music/keep.flac"), "the user's");
  // Records that name what is not their own part folder.
  fs::create_directories(dir.path("music/.sorvin-part-aaaaaaaaaaaaaaaaaaaa"));
  write_file(dir.path("music/.sorvin-part-aaaaaaaaaaaaaaaaaaaa/x"), "another job's");
  write_file(records + "Sorvin4Part-bbbbbbbbbbbbbbbbbbbb", dir.path("music/.sorvin-part-aaaaaaaaaaaaaaaaaaaa"));
  write_file(records + "Sorvin4Part-cccccccccccccccccccc", dir.path("music"));
  fs::create_directories(dir.path("music/.sorvin-part-dddddddddddddddddddd"));
  fs::create_symlink(dir.path("music/keep.flac"), dir.path("music/.sorvin-part-dddddddddddddddddddd/keep.flac"));
  write_file(records + "Sorvin4Part-dddddddddddddddddddd", dir.path("music/.sorvin-part-dddddddddddddddddddd"));
  write_file(records + "unrelated.txt", dir.path("music"));

  remove_recorded_part_files(records);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(read_file(dir.path("music/keep.flac")), "the user's");
  EXPECT_EQ(read_file(dir.path("music/.sorvin-part-aaaaaaaaaaaaaaaaaaaa/x")), "another job's");
  EXPECT_TRUE(fs::is_symlink(dir.path("music/.sorvin-part-dddddddddddddddddddd/keep.flac")));
  EXPECT_EQ(names_in(records), (std::vector<std::string>{"unrelated.txt"}));
}

TEST(InstanceFolder, EachProgramHoldsItsOwnAndAnEndedOnesCanBeTaken) {
  TempDir dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("XDG_RUNTIME_DIR", dir.root().c_str(), 1);
  const std::string base = dir.path("sorvin") + "/";
  {
    FolderLock first, second, probe;
    EXPECT_EQ(take_instance_folder(first), base);
    fs::create_directory_symlink(dir.root(), base + "1");  // a planted link is no folder of ours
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

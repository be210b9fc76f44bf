/*
 * Tests how folder lookups derive their paths from environment variables and the file system. Each
 * case sets or unsets variables through a ScopedEnv before calling the lookup. Every returned
 * folder ends in a slash. The temporary folder must be a private, non-linked folder owned by this
 * user, and its refusal message also blocks taking an instance folder.
 */
#include "platform/fs/known_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include "platform/fs/file_stream.h"
#include "platform/fs/instance_folder.h"
#include "support/file_bytes.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvin {
namespace {

using sorvin::testing::ScopedEnv;

// Precedence: SORVIN_PUBLIC_DIR, then XDG_DATA_HOME plus "sorvin/", then HOME plus
// ".local/share/sorvin/". Empty values count as unset and a trailing slash is not doubled, e.g.
// HOME "/home/u/" gives "/home/u/.local/share/sorvin/".
TEST(KnownFolders, PublicRootByEnvironment) {
  struct Case {
    std::optional<std::string> public_dir, data_home, home;
    std::string expected;
  };
  const Case cases[] = {
      {"/srv/pub", "/data", "/home/u", "/srv/pub/"},
      {"/srv/pub/", std::nullopt, "/home/u", "/srv/pub/"},
      {std::nullopt, "/data", "/home/u", "/data/sorvin/"},
      {std::nullopt, std::nullopt, "/home/u", "/home/u/.local/share/sorvin/"},
      {"", "", "/home/u/", "/home/u/.local/share/sorvin/"},
      {std::nullopt, "relative", "/home/u", "/home/u/.local/share/sorvin/"},  // XDG: relative values are ignored
  };
  for (const Case& c : cases) {
    ScopedEnv env;
    env.set("SORVIN_PUBLIC_DIR", c.public_dir);
    env.set("XDG_DATA_HOME", c.data_home);
    env.set("HOME", c.home);
    EXPECT_EQ(public_root(), c.expected);
  }
}

// Under XDG_RUNTIME_DIR the folder is "sorvin/", made with mode 0700. A later call restores that
// mode if it was loosened, and a symlink standing in its place makes the call throw instead of
// following it.
TEST(KnownFolders, TempFolderIsPrivateAndEndsInSlash) {
  testing::TempDir dir;
  ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", dir.path().string());
  const std::string folder = temp_folder();
  EXPECT_EQ(folder, dir.file("sorvin") + "/");
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ::chmod(folder.c_str(), 0777);  // loosened by someone: tightened again
  EXPECT_EQ(temp_folder(), folder);
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // A planted link in place of the folder is refused, not followed.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(dir.file("elsewhere"));
  std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("sorvin"));
  EXPECT_THROW(temp_folder(), FileError);

  env.set("XDG_RUNTIME_DIR", std::nullopt);
  // Without XDG_RUNTIME_DIR the folder moves under /tmp, named with this user's numeric id.
  EXPECT_EQ(temp_folder(), "/tmp/sorvin-" + std::to_string(::getuid()) + "/");
}

// What stands in the way of the temporary folder is named, with the reason; no job can take a folder then.
TEST(KnownFolders, AnUnusableTemporaryFolderIsRefusedSayingWhy) {
  testing::TempDir dir;
  ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", dir.path().string());
  const std::string folder = dir.file("sorvin");
  const std::string named = "The temporary folder \"" + folder + "\"";
  // plant puts something in the folder's place and returns false only when that cannot be
  // arranged, as when chown needs privileges the test lacks.
  const struct {
    const char* label;
    std::function<bool()> plant;  // false: cannot be set up here
    std::string refusal;
  } cases[] = {
      {"a link", [&] { std::filesystem::create_directory_symlink(dir.path(), folder); return true; },
       named + " is a symbolic link, which Sorvin does not follow."},
      {"a file", [&] { testing::write_text(folder, "x"); return true; }, named + " is not a folder."},
      {"another user's folder",
       [&] { std::filesystem::create_directory(folder); return ::chown(folder.c_str(), 65534, 65534) == 0; },
       named + " belongs to another user (user id 65534)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Clears what the previous case planted, since each plant expects the path to be free.
    std::filesystem::remove_all(folder);
    if (!c.plant()) {
      std::cout << "[ SKIPPED  ] " << c.label << ": only root can give a folder to another user\n";
      continue;
    }
    std::string shown;
    try {
      temp_folder();
    } catch (const FileError& error) {
      shown = error.what();
    }
    EXPECT_EQ(shown, c.refusal);
    FolderLock lock;
    // When the temporary folder is refused, take_instance_folder answers empty and
    // require_instance_folder throws the very message temp_folder gave; neither leaves the lock
    // held.
    EXPECT_EQ(take_instance_folder(lock), "");
    try {
      require_instance_folder(lock);
      ADD_FAILURE() << "a folder was taken";
    } catch (const FileError& error) {
      EXPECT_EQ(std::string(error.what()), c.refusal);
    }
    EXPECT_FALSE(lock.held());
  }
}

// The desktop comes from XDG_DESKTOP_DIR in user-dirs.dirs under XDG_CONFIG_HOME, with $HOME
// expanded and absolute paths kept. A relative value or a missing file falls back to HOME plus
// "Desktop/".
TEST(KnownFolders, DesktopFromUserDirsElseHomeDesktop) {
  testing::TempDir dir;
  ScopedEnv env;
  env.set("HOME", "/home/u");
  env.set("XDG_CONFIG_HOME", dir.path().string());
  EXPECT_EQ(desktop_folder(), "/home/u/Desktop/") << "no user-dirs.dirs";
  struct Case {
    std::string file;
    std::string expected;
  };
  const Case cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "/home/u/Schreibtisch/"},
      {"XDG_MUSIC_DIR=\"$HOME/Music\"\nXDG_DESKTOP_DIR=\"/data/desk\"\n", "/data/desk/"},
      {"XDG_DESKTOP_DIR=\"relative\"\n", "/home/u/Desktop/"},
  };
  for (const Case& c : cases) {
    testing::write_text(dir.file("user-dirs.dirs"), c.file);
    EXPECT_EQ(desktop_folder(), c.expected) << c.file;
  }
}

TEST(KnownFolders, ProgramFolderHoldsThisExecutable) {
  const std::string folder = program_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Joining the folder with the file name that /proc/self/exe links to must name an existing file,
  // proving the folder holds the running executable.
  EXPECT_TRUE(std::filesystem::exists(folder + std::filesystem::read_symlink("/proc/self/exe").filename().string()));
}

// Installed (bin/ beside share/sorvin/) the data come from the installed folder, wherever the prefix is;
// otherwise, as in the build tree, from the program's own folder.
TEST(KnownFolders, DataFolderIsTheInstalledOneElseTheProgramFolder) {
  testing::TempDir dir;
  const std::string program = dir.file("prefix/bin/");
  std::filesystem::create_directories(program);
  // With no installed data folder present, the program folder itself is the data folder.
  EXPECT_EQ(data_folder_of(program), program);
  // Normalizing resolves the relative installed path against the program folder; the assertion
  // requires the result to stay inside the prefix and end in a slash.
  const std::string installed = std::filesystem::path(program + installed_data_path()).lexically_normal().string();
  ASSERT_TRUE(installed.starts_with(dir.file("prefix/")) && installed.ends_with("/")) << installed;
  std::filesystem::create_directories(installed);
  EXPECT_EQ(data_folder_of(program), installed);
  // data_folder applies the same rule to the real program folder.
  EXPECT_EQ(data_folder(), data_folder_of(program_folder()));
}

}  // namespace
}  // namespace sorvin

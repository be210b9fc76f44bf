/*
 * Computes the program's fixed folders from environment variables, the password database and
 * /proc/self/exe, each returned with a trailing slash by with_slash. temp_folder is the only one
 * with side effects: ensure_private_folder creates it, or checks that an existing one is a real
 * folder of the effective user and tightens its mode. data_folder_of picks the installed data
 * folder below the executable's folder when it exists. desktop_folder reads the desktop entry from
 * user-dirs.dirs.
 */
#include "platform/fs/known_folders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fs/file_stream.h"

namespace sorvin {

namespace {

// For example, "/home/a" becomes "/home/a/", and an empty path becomes "/".
std::string with_slash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable and one set to the empty string both give an empty result.
  return value != nullptr ? std::string(value) : std::string();
}

// Creates `path` as the caller's private folder (0700), or checks an existing one: it must be a real
// folder (not a link, which is never followed), owned by the caller; its mode is tightened to 0700. The
// refusal names the folder and says why.
void ensure_private_folder(const std::string& path) {
  const std::string named = "The temporary folder \"" + path + "\"";
  // EEXIST is let through because the checks below decide whether an existing entry may be used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    throw FileError(named + " cannot be made: " + std::strerror(error), error);
  }
  struct stat info {};
  // lstat rather than stat, so a link at the path is seen as a link and refused below instead of
  // being followed.
  if (::lstat(path.c_str(), &info) != 0) {
    const int error = errno;
    throw FileError(named + " cannot be read: " + std::strerror(error), error);
  }
  // Someone else's folder or a planted link: refused rather than write private files there.
  if (S_ISLNK(info.st_mode)) throw FileError(named + " is a symbolic link, which Sorvin does not follow.", EACCES);
  if (!S_ISDIR(info.st_mode)) throw FileError(named + " is not a folder.", ENOTDIR);
  if (info.st_uid != ::geteuid()) {
    throw FileError(named + " belongs to another user (user id " + std::to_string(info.st_uid) + ").", EACCES);
  }
  // Only group or other bits trigger the chmod: mode 0755 has 055 set and becomes 0700, while a
  // folder already at 0700 is left alone.
  if ((info.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    const int error = errno;
    throw FileError(named + " cannot be made private (mode 0700): " + std::strerror(error), error);
  }
}

// Expands a value of user-dirs.dirs: "$HOME/Desktop" or an absolute path, in double quotes.
std::string parse_user_dir(const std::string& value, const std::string& home) {
  std::string text = value;
  // For example, "\"$HOME/Desktop\"" loses its quotes and, with home "/home/a", becomes
  // "/home/a/Desktop".
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.starts_with("$HOME")) text = home + text.substr(5);
  // A result that is not absolute yields empty, so the caller tries later lines and then its
  // default.
  if (text.empty() || text.front() != '/') return {};
  return text;
}

}  // namespace

std::string home_folder() {
  std::string home = env("HOME");
  if (home.empty()) {
    // The password database is consulted only when HOME is unset or empty, and looked up by the
    // real user id.
    if (const passwd* entry = ::getpwuid(::getuid())) home = entry->pw_dir != nullptr ? entry->pw_dir : "";
  }
  if (home.empty()) home = "/";
  return with_slash(home);
}

std::string public_root() {
  const std::string explicit_dir = env("SORVIN_PUBLIC_DIR");
  if (!explicit_dir.empty()) return with_slash(explicit_dir);
  const std::string data_home = env("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG rules require absolute paths.
  if (!data_home.empty() && data_home.front() == '/') return with_slash(data_home) + "sorvin/";
  return home_folder() + ".local/share/sorvin/";
}

std::string temp_folder() {
  const std::string runtime = env("XDG_RUNTIME_DIR");
  // A relative XDG_RUNTIME_DIR is ignored too; the fallback is a folder in /tmp named with the
  // real user id.
  const std::string folder = !runtime.empty() && runtime.front() == '/'
                                 ? with_slash(runtime) + "sorvin"
                                 : "/tmp/sorvin-" + std::to_string(::getuid());
  // The folder is checked without its trailing slash and returned with one.
  ensure_private_folder(folder);
  return folder + "/";
}

std::string program_folder() {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // If readlink fails or returns nothing, the current folder is used.
  if (length <= 0) return "./";
  const std::string exe(buffer.data(), static_cast<std::size_t>(length));
  // Keeps everything through the last "/": "/usr/bin/x" gives "/usr/bin/".
  return exe.substr(0, exe.rfind('/') + 1);
}

std::string installed_data_path() { return with_slash(SORVIN_DATA_FROM_PROGRAM); }

std::string data_folder_of(const std::string& program) {
  // lexically_normal resolves ".." in the text only: "/usr/bin/" plus "../share/d/" gives
  // "/usr/share/d/".
  const std::filesystem::path installed = std::filesystem::path(program + installed_data_path()).lexically_normal();
  std::error_code error;
  // The error_code overload does not throw: an error counts as not a folder, so the program folder
  // itself is returned.
  return std::filesystem::is_directory(installed, error) ? with_slash(installed.string()) : with_slash(program);
}

std::string data_folder() { return data_folder_of(program_folder()); }

std::string desktop_folder() {
  const std::string home = home_folder();
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') config = home + ".config";
  // A missing file leaves the stream failed, so the loop never runs and ~/Desktop is returned.
  std::ifstream dirs(with_slash(config) + "user-dirs.dirs");
  std::string line;
  while (std::getline(dirs, line)) {
    if (!line.starts_with("XDG_DESKTOP_DIR=")) continue;
    // Home loses its trailing slash so "$HOME/Desktop" expands without a double slash.
    const std::string path = parse_user_dir(line.substr(std::strlen("XDG_DESKTOP_DIR=")), home.substr(0, home.size() - 1));
    // The first entry that expands to an absolute path wins; lines that expand to nothing are
    // skipped.
    if (!path.empty()) return with_slash(path);
  }
  return home + "Desktop/";
}

}  // namespace sorvin

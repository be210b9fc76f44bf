/*
 * Moves a file to a wanted path, or to the first free numbered variant of that path. numbered
 * builds each candidate name, and move_recording tries n from 1 up to kMaxNumberedNames. A name
 * that is taken moves it on to the next number, and any other failure ends it with an empty
 * result.
 */
#include "app/kept_recording.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace sorvin::app {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxNumberedNames = 1000;

std::string numbered(const fs::path& wanted, int n) {
  // n = 1 is the wanted path itself; n = 3 turns dir/take.wav into dir/take (3).wav.
  if (n == 1) return wanted.string();
  return (wanted.parent_path() / (wanted.stem().string() + " (" + std::to_string(n) + ")" + wanted.extension().string()))
      .string();
}

}  // namespace

std::string move_recording(const std::string& from, const std::string& wanted) {
  for (int n = 1; n <= kMaxNumberedNames; ++n) {
    const std::string to = numbered(wanted, n);
    // RENAME_NOREPLACE: a name taken between a test and the rename is never replaced.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    if (errno == EEXIST) continue;
    // On EXDEV a copy replaces the rename, and copy_options::none makes an existing target fail
    // with file_exists, so a taken name again goes to the next number.
    if (errno != EXDEV) return {};
    std::error_code error;
    if (!fs::copy_file(from, to, fs::copy_options::none, error)) {
      if (error == std::errc::file_exists) continue;
      fs::remove(to, error);
      return {};
    }
    fs::remove(from, error);
    return to;
  }
  return {};
}

}  // namespace sorvin::app

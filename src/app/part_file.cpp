/*
 * Builds a hidden, per-process part-file name beside a target, then either renames the part file
 * and its companions onto the target or removes them all. Companions are found by scanning the
 * part file's folder for names that begin with its stem plus a dot. On commit the companions move
 * first and the part file last, so the target name appears only after its companions.
 */
#include "app/part_file.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace sorvin::app {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> companion_files(const fs::path& part) {
  // For part ".sorvin-part-12-song.wv" the prefix is ".sorvin-part-12-song.", which matches
  // ".sorvin-part-12-song.wvc".
  const std::string stem = part.stem().string() + ".";
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(part.parent_path().empty() ? fs::path(".") : part.parent_path(), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name != part.filename().string() && name.rfind(stem, 0) == 0) found.push_back(it->path());
  }
  return found;
}

}  // namespace

std::string part_file_for(const std::string& target) {
  const fs::path path(target);
  return (path.parent_path() / (".sorvin-part-" + std::to_string(::getpid()) + "-" + path.filename().string()))
      .string();
}

std::string commit_part_file(const std::string& part_file, const std::string& target) {
  std::error_code ec;
  for (const fs::path& companion : companion_files(part_file)) {
    // The companion keeps its own extension on the target's stem: ".wvc" beside target "song.wv"
    // becomes "song.wvc".
    fs::rename(companion, fs::path(target).replace_extension(companion.extension()), ec);
    if (ec) break;
  }
  // A failed companion rename ends the loop and skips the main rename.
  if (!ec) fs::rename(part_file, target, ec);
  if (ec) {
    discard_part_file(part_file);
    return ec.message();
  }
  return {};
}

void discard_part_file(const std::string& part_file) {
  std::error_code ignored;
  for (const fs::path& companion : companion_files(part_file)) fs::remove(companion, ignored);
  fs::remove(part_file, ignored);
}

}  // namespace sorvin::app

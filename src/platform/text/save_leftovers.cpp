/*
 * Names the temporary files a save writes beside its target, in the form "TARGET.tmpPID-N", and
 * removes those a process left behind. A file is removed only when no process with its pid is
 * running, and only when it is a regular file, not reached through a link and owned by the
 * effective user. remove_save_leftovers clears one target's files from one pid, and
 * remove_ended_save_leftovers sweeps a whole folder.
 */
#include "platform/text/save_leftovers.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <vector>

namespace sorvin {

namespace {

constexpr std::string_view kTempMark = ".tmp";

bool all_digits(std::string_view text) {
  // Caps the length at ten digits, which bounds the text later given to std::stol.
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The process id of a save's temporary file name "NAME.tmpPID-N" (NAME not empty); -1 for any other name.
long saving_process(std::string_view name) {
  // The last ".tmp" is used, and mark 0 rejects an empty NAME. For example "song.wav.tmp1234-0"
  // gives 1234.
  const std::size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return -1;
  const std::string_view rest = name.substr(mark + kTempMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || !all_digits(rest.substr(0, dash)) || !all_digits(rest.substr(dash + 1)))
    return -1;
  return std::stol(std::string(rest.substr(0, dash)));
}

// Signal 0 only tests for the process. EPERM means it exists under another user, so it counts as
// running.
bool process_running(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

bool remove_own_regular_file(const std::string& path) {
  // lstat does not follow links, so a link is never unlinked in place of a file.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
         ::unlink(path.c_str()) == 0;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
  ::closedir(dir);
  return names;
}

// A target without a folder part is looked for in ".".
std::string folder_of(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

}  // namespace

std::string save_temp_name(const std::string& target, long pid, int attempt) {
  return target + std::string(kTempMark) + std::to_string(pid) + "-" + std::to_string(attempt);
}

int remove_save_leftovers(const std::string& target, long pid) {
  // While that process runs, its save may still be writing, so nothing is removed.
  if (pid <= 0 || process_running(pid)) return 0;
  const std::string folder = folder_of(target);
  // When there is no '/', npos + 1 wraps to 0 and the whole target is the name.
  const std::string name = target.substr(target.find_last_of('/') + 1);
  const std::string prefix = name + std::string(kTempMark) + std::to_string(pid) + "-";
  int removed = 0;
  for (const std::string& entry : names_in(folder)) {
    // Requires digits after the prefix: "a.wav.tmp1234-2" matches the prefix "a.wav.tmp1234-", but
    // "a.wav.tmp12345-2" does not.
    if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0 ||
        !all_digits(std::string_view(entry).substr(prefix.size())))
      continue;
    if (remove_own_regular_file(folder + "/" + entry)) ++removed;
  }
  return removed;
}

int remove_ended_save_leftovers(const std::string& folder) {
  int removed = 0;
  for (const std::string& entry : names_in(folder)) {
    const long pid = saving_process(entry);
    // Skips names that are not save files (-1) and those whose process still runs.
    if (pid <= 0 || process_running(pid)) continue;
    if (remove_own_regular_file(folder + "/" + entry)) ++removed;
  }
  return removed;
}

}  // namespace sorvin

#include "app/noted_save.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/fs/job_record.h"
#include "platform/text/file_kind.h"
#include "platform/text/save_leftovers.h"

namespace sorvin::app {

namespace {

constexpr std::string_view kSavePrefix = "Sorvin4Save-";

// The file the save renames over, as the save itself resolves it: the leftover lies beside that.
// Absolute, so that a program started in another folder finds it.
std::string resolved(const std::string& path) {
  const std::string target = resolved_path(path);
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(target, error);
  return error ? target : absolute.string();
}

}  // namespace

void save_noted(const StringList& lines, const std::string& path, const std::string& record_folder) {
  JobRecord note;
  if (!record_folder.empty()) {
    try {
      note = JobRecord::create(record_folder, kSavePrefix, random_token(),
                               std::to_string(::getpid()) + "\n" + resolved(path));
    } catch (const FileError&) {
      // Saved all the same: a kill during it would leave its temporary file, as before.
    }
  }
  lines.SaveToFile(path);
}

void remove_noted_save_leftovers(const std::string& record_folder) {
  take_job_records(record_folder, kSavePrefix, [](const std::string&, const std::string& text) {
    const std::size_t line_end = text.find('\n');
    if (line_end == std::string::npos) return;
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    if (end != text.c_str() + line_end) return;
    remove_save_leftovers(text.substr(line_end + 1), pid);
  });
}

}  // namespace sorvin::app

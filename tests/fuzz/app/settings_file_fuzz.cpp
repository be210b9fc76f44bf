// A settings file may be damaged, hand-edited or not a settings file at all: read as the start reads it
// (the text-file reader with the settings limits), its check never crashes, and it accepts only files of
// exactly 34 lines that start with the magic line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/file_lines.h"
#include "fuzz/text/text_file_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sorvin;
  const auto read = fuzz::text_file_lines(data, size, app::kSettingsFileLimits);
  if (!read) return 0;
  const std::vector<std::string>& lines = *read;
  if (app::valid_settings_lines(lines) &&
      (lines.size() != static_cast<std::size_t>(app::kSettingsLineCount) || lines[0] != app::kSettingsMagic))
    __builtin_trap();
  return 0;
}

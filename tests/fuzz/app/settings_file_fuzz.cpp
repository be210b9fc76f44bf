// A settings file may be damaged or hand-edited: its check must never crash, and it accepts only files of
// exactly 34 lines that start with the magic line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/file_lines.h"
#include "platform/text/encoding.h"
#include "platform/text/string_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  sorvin::TextEncoding found{};
  const auto lines = sorvin::split_lines(sorvin::decode_text_bytes(bytes, found));
  if (sorvin::app::valid_settings_lines(lines) &&
      (lines.size() != static_cast<std::size_t>(sorvin::app::kSettingsLineCount) ||
       lines[0] != sorvin::app::kSettingsMagic))
    __builtin_trap();
  return 0;
}

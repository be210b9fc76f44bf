// text_file_support.h: fuzz bytes read as the program reads one kind of text file (the text-file reader
// with that kind's limits, from a file in memory). A file the reader takes never goes past the limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/memory_file.h"
#include "platform/text/string_list.h"

namespace sorvin::fuzz {

// The file's lines; nullopt when the reader refuses it for its limits.
inline std::optional<std::vector<std::string>> text_file_lines(const std::uint8_t* data, std::size_t size,
                                                               const TextFileLimits& limits) {
  StringList file;
  try {
    file.LoadFromFile(memory_file(data, size), limits);
  } catch (const ETextFileRefused&) {
    return std::nullopt;
  }
  if (file.lines().size() > limits.max_lines) __builtin_trap();
  for (const std::string& line : file.lines())
    if (line.size() > limits.max_line_bytes) __builtin_trap();
  return file.lines();
}

}  // namespace sorvin::fuzz

#include "test_support.h"

#include <fstream>
#include <stdexcept>

#include "platform/fs/part_file.h"
#include "support/tool_run.h"

namespace sorvin::burner::testing {

std::vector<std::uint8_t> pattern_bytes(std::uint64_t bytes, std::uint32_t seed) {
  std::vector<std::uint8_t> out(bytes);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::uint64_t i = 0; i < bytes; ++i) {
    x = x * 1664525u + 1013904223u;
    out[i] = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

void write_pattern_file(const std::string& path, std::uint64_t bytes, std::uint32_t seed) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const auto data = pattern_bytes(bytes, seed);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_text_file(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

int run_command(const std::string& command, std::string* output) {
  int status = 0;
  const std::string out = ::sorvin::testing::read_pipe(command, status);
  if (output) output->append(out);
  return status;
}

bool holds_part_folder(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (is_part_folder_name(entry.path().filename().string())) return true;
  }
  return false;
}

}  // namespace sorvin::burner::testing

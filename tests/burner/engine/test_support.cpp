/*
 * Implements the shared test helpers. TempDir creates a unique folder with mkdtemp, and on
 * destruction restores owner permissions on it before deleting the whole tree. pattern_bytes
 * yields a byte stream that is the same for the same seed; write_pattern_file stores it, and
 * read_file reads any file back so tests can compare bytes. run_command collects a shell command's
 * standard output, and holds_part_folder tests a folder's direct entries with is_part_folder_name.
 */
#include "test_support.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>

#include "platform/fs/part_file.h"

namespace sorvin::burner::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "sorvin-burn-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so after success the buffer holds the created folder's
  // real name.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives the owner back full rights on the top folder first, so remove_all can enter it even if a
  // test took them away. Errors are swallowed because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> pattern_bytes(std::uint64_t bytes, std::uint32_t seed) {
  std::vector<std::uint8_t> out(bytes);
  // Mixes the seed so seed 0 still starts from a nonzero state (x = 1); seed 1 starts from
  // 2654435762.
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::uint64_t i = 0; i < bytes; ++i) {
    x = x * 1664525u + 1013904223u;
    // Keeps only the top byte of each step, since the low bits of this linear congruential step
    // repeat with short periods.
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

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector, not an error.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run_command(const std::string& command, std::string* output) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  // Drains the pipe even when output is null, so the command can run to its end before pclose
  // waits for it.
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    if (output) output->append(buffer.data(), n);
  }
  const int status = pclose(pipe);
  // A command ended by a signal gives -1, the same answer as a popen failure.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool holds_part_folder(const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code overload turns a missing or unreadable folder into an empty loop, so the answer
  // is false. Only direct entries are checked, not subfolders.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (is_part_folder_name(entry.path().filename().string())) return true;
  }
  return false;
}

}  // namespace sorvin::burner::testing

#pragma once
// Shared fixtures of the burner engine tests: a private temporary folder and small file helpers.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sorvin::burner::testing {

// A fresh folder below the system temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` bytes of a pattern that depends on seed and position (creating folders as needed).
void write_pattern_file(const std::string& path, std::uint64_t bytes, std::uint32_t seed = 1);
std::vector<std::uint8_t> pattern_bytes(std::uint64_t bytes, std::uint32_t seed = 1);
void write_text_file(const std::string& path, const std::string& text);
std::vector<std::uint8_t> read_file(const std::string& path);

// Whether the folder holds a part folder of a job (fs/part_file.h), finished or not.
bool holds_part_folder(const std::filesystem::path& folder);

// Runs a command through /bin/sh; answers its exit status and collects standard output.
int run_command(const std::string& command, std::string* output = nullptr);

}  // namespace sorvin::burner::testing

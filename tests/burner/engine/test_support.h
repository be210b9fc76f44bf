#pragma once
// Shared fixtures of the burner engine tests: the shared temporary folder and file reads, and small file
// helpers of their own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace sorvin::burner::testing {

using ::sorvin::testing::read_file;
using ::sorvin::testing::TempDir;

// Writes `bytes` bytes of a pattern that depends on seed and position (creating folders as needed).
void write_pattern_file(const std::string& path, std::uint64_t bytes, std::uint32_t seed = 1);
std::vector<std::uint8_t> pattern_bytes(std::uint64_t bytes, std::uint32_t seed = 1);
void write_text_file(const std::string& path, const std::string& text);

// Whether the folder holds a part folder of a job (fs/part_file.h), finished or not.
bool holds_part_folder(const std::filesystem::path& folder);

// Runs a command through /bin/sh; answers its exit status and collects standard output.
int run_command(const std::string& command, std::string* output = nullptr);

}  // namespace sorvin::burner::testing

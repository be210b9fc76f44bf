/*
 * Gives each test a fresh folder in the system temporary directory, named from the process id and
 * the current test's name. Leftovers from an earlier run are wiped first. The folder is removed on
 * destruction, with errors ignored so the destructor cannot throw.
 */
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace sorvin::testing_support {

TempDir::TempDir() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  root_ = std::filesystem::temp_directory_path() /
          ("sorvin-fs-" + std::to_string(::getpid()) + "-" + (info != nullptr ? info->name() : "x"));
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file yields an empty string, since the failed stream gives an empty
  // range.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace sorvin::testing_support

// temp_dir.h: a scratch folder per test, removed afterwards.
#pragma once

#include <filesystem>
#include <string>

namespace sorvin::testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  // Copying is deleted, so one object alone owns root_.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Joins name under root_ without checking it; an absolute name replaces the root, as
  // std::filesystem's operator/ does.
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

}  // namespace sorvin::testing_support

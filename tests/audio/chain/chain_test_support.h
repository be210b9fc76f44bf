// chain_test_support.h: fixtures of the signal-chain tests: a private temporary folder, running the
// third-party checkers (python3 with numpy/scipy, sox, soxi) and reading their output, JSON of numbers.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvin::chain_test {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sorvin-chain-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Runs a command (our own file names, no spaces) bounded by 120 s; returns its standard output and
// sets status to its exit status.
inline std::string run_capture(const std::string& command, int& status) {
  const std::string line = "timeout 120 " + command + " 2>/dev/null";
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  const int raw = pclose(pipe);
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

inline int run(const std::string& command) {
  int status = 0;
  (void)run_capture(command + " >/dev/null", status);
  return status;
}

inline std::string source_path(const std::string& relative) { return std::string(SORVIN_SOURCE_DIR) + "/" + relative; }

inline std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A JSON array of numbers, with doubles at 17 significant digits.
template <class T>
std::string json_array(const std::vector<T>& values) {
  std::ostringstream out;
  out.precision(17);
  out << '[';
  for (std::size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  out << ']';
  return out.str();
}

// One result line of eq_reference.py: the numbers after the case index.
inline std::vector<std::vector<double>> run_reference(const std::string& json_path) {
  int status = 0;
  const std::string out =
      run_capture("/usr/bin/python3 " + source_path("tests/audio/chain/eq_reference.py") + " " + json_path, status);
  if (status != 0) throw std::runtime_error("eq_reference.py failed");
  std::vector<std::vector<double>> rows;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    int index;
    fields >> index;
    std::vector<double> row;
    double v;
    while (fields >> v) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace sorvin::chain_test

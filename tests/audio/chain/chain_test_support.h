// chain_test_support.h: fixtures of the signal-chain tests: the shared temporary folder, tool runs and file
// bytes (tests/support), the third-party checkers (python3 with numpy/scipy, sox, soxi), JSON of numbers and
// the equaliser's reference design.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace sorvin::chain_test {

using testing::read_file;
using testing::run_capture;
using testing::source_path;
using testing::TempDir;
using testing::write_text;

inline int run(const std::string& command) { return testing::run_quiet(command); }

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

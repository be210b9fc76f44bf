// command_output.h: what the tests read back from the third-party checkers they run (soxi, ffprobe,
// the sound checker, ...).
#pragma once

#include <map>
#include <sstream>
#include <string>

#include "support/tool_run.h"

namespace sorvin::testing {

// The standard output of a shell command (its errors dropped, at most 120 s), without its last line end.
inline std::string capture_output(const std::string& command) {
  int status = 0;
  std::string out = run_capture(command, status);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The "name=value" words of a checker's line.
inline std::map<std::string, std::string> key_values(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

// The fields of what tests/support/sound_check.py prints for `arguments` ("tone FILE", "align REF CAPTURE",
// "packets FILE.ogg"): the tone and length checker the sound and window tests share.
inline std::map<std::string, std::string> sound_check(const std::string& arguments) {
  return key_values(capture_output("/usr/bin/python3 '" + source_path("tests/support/sound_check.py") + "' " +
                                   arguments));
}

}  // namespace sorvin::testing

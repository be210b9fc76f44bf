// command_output.h: what the tests read back from the third-party checkers they run (soxi, ffprobe,
// the sound checker, ...).
#pragma once

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace sorvin::testing {

// The standard output of a shell command (its errors dropped), without its last line end.
inline std::string capture_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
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

}  // namespace sorvin::testing

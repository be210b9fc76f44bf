// scoped_env.h: environment variables set (or unset) for one test and put back as they were when it ends,
// for the other tests of the program. Header-only; the test's thread only.
#pragma once

#include <stdlib.h>

#include <map>
#include <optional>
#include <string>

namespace sorvin::testing {

class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets `name` to `value`; std::nullopt unsets it.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = ::getenv(name.c_str());
      saved_[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
    }
    put(name, value);
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) put(name, value);
  }

 private:
  static void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace sorvin::testing

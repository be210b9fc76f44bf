// unprivileged_user.h: running a command as a user without rights, for the tests of what an unreadable file
// or folder does. Root reads a file of mode 000 all the same, and the test script runs as root: there the
// command runs through setpriv as nobody (user and group 65534, no supplementary groups), else through
// runuser; any other user runs it as it is, since mode 000 keeps them out already. Header-only.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace sorvin::testing {

class UnprivilegedUser {
 public:
  // `home`: a folder of the test that becomes the user's home, runtime and temporary folder (made reachable
  // and writable for it), so the command keeps its files there instead of in root's or in /tmp.
  explicit UnprivilegedUser(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(home, ec);
    if (::geteuid() != 0) {
      available_ = true;
      return;
    }
    fs::permissions(home, fs::perms::all, ec);
    // The folders above it must let the user pass (a test folder is made for its owner alone).
    for (fs::path up = home.parent_path(); !up.empty() && up != up.root_path(); up = up.parent_path()) {
      fs::permissions(up, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add, ec);
    }
    const std::string quoted = "'" + home.string() + "'";
    const std::string environment = "env XDG_RUNTIME_DIR=" + quoted + " HOME=" + quoted + " TMPDIR=" + quoted + " ";
    const char* runners[] = {"setpriv --reuid=65534 --regid=65534 --clear-groups ", "runuser -u nobody -- "};
    for (const char* runner : runners) {
      if (std::system((std::string(runner) + "true > /dev/null 2>&1").c_str()) == 0) {
        prefix_ = environment + runner;
        available_ = true;
        return;
      }
    }
    why_not_ = "neither setpriv nor runuser can run a command as nobody here";
  }

  bool available() const { return available_; }
  const std::string& why_not() const { return why_not_; }
  // Put before a command line to run it as that user.
  const std::string& prefix() const { return prefix_; }

 private:
  bool available_ = false;
  std::string prefix_;
  std::string why_not_;
};

}  // namespace sorvin::testing

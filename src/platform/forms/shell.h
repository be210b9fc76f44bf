// shell.h: opening documents, web pages and mail links with the desktop's default application
// (Windows ShellExecute "open"). The Qt view installs an implementation over QDesktopServices
// (xdg-open); tests install a recorder. Threads: main thread only.
// Failure: without an installed shell, open() throws std::logic_error.
#pragma once

#include <string>

namespace sorvin::forms {

class Shell {
 public:
  virtual ~Shell() = default;
  // A file path or a URL ("https://...", "mailto:..."); false when nothing could open it.
  virtual bool open(const std::string& target) = 0;
};

void install_shell(Shell* shell);  // borrowed; nullptr uninstalls
Shell& shell();

}  // namespace sorvin::forms

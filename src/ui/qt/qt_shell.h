// qt_shell.h: opening documents, web pages and mail links with the desktop's default application
// (QDesktopServices, which runs xdg-open on Linux). GUI thread only.
#pragma once

#include "platform/forms/shell.h"

namespace sorvin::ui {

class QtShell final : public forms::Shell {
 public:
  // A "scheme:..." address opens as a URL, anything else as a local file path.
  bool open(const std::string& target) override;
};

}  // namespace sorvin::ui

/*
 * Holds one borrowed Shell pointer; shell() throws std::logic_error until install_shell sets a
 * non-null one.
 */
#include "platform/forms/shell.h"

#include <stdexcept>

namespace sorvin::forms {

namespace {
Shell* g_shell = nullptr;
}

void install_shell(Shell* shell) { g_shell = shell; }

Shell& shell() {
  if (g_shell == nullptr) {
    throw std::logic_error("No shell is installed");
  }
  return *g_shell;
}

}  // namespace sorvin::forms

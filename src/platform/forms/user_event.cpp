/*
 * Runs one event through run_handler, then the after-event hook through a separate run_handler
 * call. The hook lives in a function-local static that set_after_event_hook replaces.
 */
#include "platform/forms/user_event.h"

#include "platform/exec/handler_boundary.h"

namespace sorvin::forms {

namespace {
std::function<void()>& after_event_hook() {
  static std::function<void()> hook;
  return hook;
}
}  // namespace

void run_user_event(const std::function<void()>& event) noexcept {
  run_handler(event);
  if (const auto& hook = after_event_hook()) {
    run_handler(hook);
  }
}

void set_after_event_hook(std::function<void()> hook) { after_event_hook() = std::move(hook); }

}  // namespace sorvin::forms

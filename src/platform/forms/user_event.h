// user_event.h: the boundary of one event from the user or a timer (one window message). The event runs
// inside run_handler (platform/exec); afterwards the installed after-event hook runs, as a window
// procedure does its own work after every message it processed (the program sets the default cursor
// there, so an hourglass ends with the next message). Every user_* gesture and every timer tick of the
// form model goes through here. Threads: main thread only. The hook never lets an exception escape.
#pragma once

#include <functional>

namespace sorvin::forms {

void run_user_event(const std::function<void()>& event) noexcept;
// Replaces the hook; an empty function removes it.
void set_after_event_hook(std::function<void()> hook);

}  // namespace sorvin::forms

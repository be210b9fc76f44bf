// screen.h: the screen cursor (VCL Screen.Cursor): the hourglass of long commands, the default arrow.
// One process-wide value with a change hook the view follows. Threads: main thread only.
#pragma once

#include <functional>

#include "platform/forms/control.h"

namespace sorvin::forms {

enum class Cursor { Default, HourGlass };

class Screen {
 public:
  Cursor cursor() const { return cursor_; }
  void SetCursor(Cursor cursor);  // listeners run only on a real change
  Subscription subscribe(std::function<void(Cursor)> listener);

 private:
  Cursor cursor_ = Cursor::Default;
  std::shared_ptr<detail::ListenerRegistry<Cursor>> registry_ = std::make_shared<detail::ListenerRegistry<Cursor>>();
};

Screen& screen();  // the process-wide screen

}  // namespace sorvin::forms

/*
 * Holds one process-wide cursor, created on the first call to screen(), and notifies subscribers
 * only when SetCursor actually changes it.
 */
#include "platform/forms/screen.h"

namespace sorvin::forms {

void Screen::SetCursor(Cursor cursor) {
  if (cursor_ != cursor) {
    cursor_ = cursor;
    registry_->notify(cursor);
  }
}

Subscription Screen::subscribe(std::function<void(Cursor)> listener) { return registry_->add(std::move(listener)); }

Screen& screen() {
  static Screen the_screen;
  return the_screen;
}

}  // namespace sorvin::forms

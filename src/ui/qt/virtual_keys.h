// virtual_keys.h: translation of Qt key events into the key codes and shift states the window's handlers
// read (the Windows virtual-key numbering: 8 Backspace, 13 Enter, 17 Ctrl, 46 Del, 65 'A', 112 F1, 176 to 179
// the media keys, ...). Pure functions; any thread. A key without a counterpart translates to 0.
#pragma once

#include <Qt>

#include <cstdint>

namespace sorvin::ui {

// The virtual-key code of a Qt key (Qt::Key value); keypad digits give the numeric-pad codes 96 to 105
// when `keypad` is set. 0 when the key has no virtual-key code.
uint16_t virtual_key_from_qt(int qt_key, bool keypad = false);

struct KeyShift {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};
KeyShift key_shift_from_qt(Qt::KeyboardModifiers modifiers);

}  // namespace sorvin::ui

/*
 * Maps a Qt key number and modifier set onto the virtual-key codes and shift flags the window's
 * handlers read. Letters, digits and function keys are computed from their offset within Qt's
 * contiguous ranges. Every other key goes through one switch whose default gives 0. The keypad
 * flag changes only the digits and the arithmetic keys, and neither function keeps any state.
 */
#include "ui/qt/virtual_keys.h"

namespace sorvin::ui {

uint16_t virtual_key_from_qt(int qt_key, bool keypad) {
  // Key_A to Key_Z are consecutive, so the offset is added to 'A': Key_C gives 'A' + 2 = 67.
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return static_cast<uint16_t>('A' + (qt_key - Qt::Key_A));
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
    const int digit = qt_key - Qt::Key_0;
    // Key_7 gives 96 + 7 = 103 from the numeric pad and '7' = 55 from the main row.
    return static_cast<uint16_t>(keypad ? 96 + digit : '0' + digit);
  }
  // F1 gives 112 and each later function key one more, so Key_F5 gives 116 and Key_F24 gives 135.
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F24) return static_cast<uint16_t>(112 + (qt_key - Qt::Key_F1));
  switch (qt_key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Menu: return 93;
    // Of the arithmetic keys, only the asterisk has no main-row code here, so without the keypad
    // flag it gives 0.
    case Qt::Key_Asterisk: return keypad ? 106 : 0;
    case Qt::Key_Plus: return keypad ? 107 : 187;
    case Qt::Key_Minus: return keypad ? 109 : 189;
    case Qt::Key_Period: return keypad ? 110 : 190;
    case Qt::Key_Slash: return keypad ? 111 : 191;
    case Qt::Key_Comma: return 188;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_VolumeMute: return 173;
    case Qt::Key_VolumeDown: return 174;
    case Qt::Key_VolumeUp: return 175;
    case Qt::Key_MediaNext: return 176;
    case Qt::Key_MediaPrevious: return 177;
    case Qt::Key_MediaStop: return 178;
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    case Qt::Key_MediaTogglePlayPause: return 179;
    default: return 0;
  }
}

// Only shift, control and alt are read; any other modifier flag, the keypad one included, is
// dropped.
KeyShift key_shift_from_qt(Qt::KeyboardModifiers modifiers) {
  return KeyShift{modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::ControlModifier),
                  modifiers.testFlag(Qt::AltModifier)};
}

}  // namespace sorvin::ui

/*
 * Turns a packed ShortCut into the text a menu shows, naming letters, digits, F1 to F12 and a
 * fixed set of editing and navigation keys.
 */
#include "platform/forms/keys.h"

namespace sorvin::forms {

namespace {

// Any other code gives an empty string, which ShortCutToText passes on.
std::string key_text(std::uint16_t key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
    return std::string(1, static_cast<char>(key));
  }
  // F-keys are consecutive, so 120 gives F9.
  if (key >= VK_F1 && key <= VK_F1 + 11) {
    return "F" + std::to_string(key - VK_F1 + 1);
  }
  switch (key) {
    case VK_BACK: return "BkSp";
    case VK_TAB: return "Tab";
    case VK_RETURN: return "Enter";
    case VK_ESCAPE: return "Esc";
    case VK_SPACE: return "Space";
    case 33: return "PgUp";
    case 34: return "PgDn";
    case 35: return "End";
    case 36: return "Home";
    case VK_LEFT: return "Left";
    case VK_UP: return "Up";
    case VK_RIGHT: return "Right";
    case VK_DOWN: return "Down";
    case 45: return "Ins";
    case VK_DELETE: return "Del";
    default: return {};
  }
}

}  // namespace

std::string ShortCutToText(ShortCut shortcut) {
  // Only the low byte is the key; an unnamed key yields an empty text even with modifiers.
  const std::string key = key_text(shortcut & 0xFF);
  if (key.empty()) {
    return {};
  }
  std::string text;
  // Modifiers appear in the order Shift, Ctrl, Alt: scCtrl | scShift | 'F' gives Shift+Ctrl+F.
  if (shortcut & scShift) text += "Shift+";
  if (shortcut & scCtrl) text += "Ctrl+";
  if (shortcut & scAlt) text += "Alt+";
  return text + key;
}

}  // namespace sorvin::forms

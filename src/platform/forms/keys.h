// keys.h: key codes, shift state and menu shortcuts of the form model.
// Key codes are the Windows virtual-key numbers the handlers test (17 Ctrl, 65 A, 46 Del, ...); the view
// maps its toolkit's keys onto them. A ShortCut packs a key with its modifiers as the VCL TShortCut does.
// Pure values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace sorvin::forms {

// Set of held modifier keys and mouse buttons (VCL TShiftState).
using ShiftState = std::uint8_t;
inline constexpr ShiftState ssShift = 0x01;
inline constexpr ShiftState ssAlt = 0x02;
inline constexpr ShiftState ssCtrl = 0x04;

inline constexpr std::uint16_t VK_BACK = 8;
inline constexpr std::uint16_t VK_TAB = 9;
inline constexpr std::uint16_t VK_RETURN = 13;
inline constexpr std::uint16_t VK_SHIFT = 16;
inline constexpr std::uint16_t VK_CONTROL = 17;
inline constexpr std::uint16_t VK_MENU = 18;  // Alt
inline constexpr std::uint16_t VK_PAUSE = 19;
inline constexpr std::uint16_t VK_ESCAPE = 27;
inline constexpr std::uint16_t VK_SPACE = 32;
inline constexpr std::uint16_t VK_LEFT = 37;
inline constexpr std::uint16_t VK_UP = 38;
inline constexpr std::uint16_t VK_RIGHT = 39;
inline constexpr std::uint16_t VK_DOWN = 40;
inline constexpr std::uint16_t VK_DELETE = 46;
inline constexpr std::uint16_t VK_F1 = 112;  // F2..F12 follow in order
inline constexpr std::uint16_t VK_F9 = 120;
inline constexpr std::uint16_t VK_MEDIA_NEXT_TRACK = 176;
inline constexpr std::uint16_t VK_MEDIA_PREV_TRACK = 177;
inline constexpr std::uint16_t VK_MEDIA_STOP = 178;
inline constexpr std::uint16_t VK_MEDIA_PLAY_PAUSE = 179;
// Letters and digits are their upper-case ASCII codes ('A' = 65).

// VCL TShortCut: key in the low byte, scShift / scCtrl / scAlt on top; 0 = none.
using ShortCut = std::uint16_t;
inline constexpr ShortCut scShift = 0x2000;
inline constexpr ShortCut scCtrl = 0x4000;
inline constexpr ShortCut scAlt = 0x8000;

constexpr ShortCut make_shortcut(std::uint16_t key, ShiftState shift) {
  return static_cast<ShortCut>((key & 0xFF) | ((shift & ssShift) ? scShift : 0) | ((shift & ssCtrl) ? scCtrl : 0) |
                               ((shift & ssAlt) ? scAlt : 0));
}

// "Ctrl+F", "F9", "Del", "Ctrl+Del" ... as the VCL menu shows them; "" for 0.
std::string ShortCutToText(ShortCut shortcut);

}  // namespace sorvin::forms

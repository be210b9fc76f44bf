/*
 * Setters store a value and call changed() only when it differs. The exceptions are Memo::SetLines
 * and SetFont, which report every call. The user_* methods ignore disabled controls. Otherwise
 * they run the setter and then OnChange inside run_user_event. Memo positions count UTF-16 units
 * plus two per line break, and PlainTextPosition maps them to one-per-break positions.
 */
#include "platform/forms/text_controls.h"

#include "platform/exec/handler_boundary.h"
#include "platform/forms/user_event.h"

namespace sorvin::forms {

void Panel::SetCaption(std::string caption) {
  if (caption_ != caption) {
    caption_ = std::move(caption);
    changed(Change::Caption);
  }
}

void Panel::SetFontColor(Color color) {
  if (font_color_ != color) {
    font_color_ = color;
    changed(Change::Color);
  }
}

void Label::SetCaption(std::string caption) {
  if (caption_ != caption) {
    caption_ = std::move(caption);
    changed(Change::Caption);
  }
}

void Label::SetFontColor(Color color) {
  if (font_color_ != color) {
    font_color_ = color;
    changed(Change::Color);
  }
}

void Edit::SetText(std::string text) {
  if (text_ != text) {
    text_ = std::move(text);
    changed(Change::Caption);
  }
}

// A disabled edit drops the input completely: no text change, no OnChange and no after-event hook.
void Edit::user_set_text(std::string text) {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] {
    SetText(std::move(text));
    // OnChange fires even when the new text equals the old one, although SetText then reports no
    // change.
    if (OnChange) {
      OnChange(*this);
    }
  });
}

// Always reports Lines and resets the selection, even when the same lines are set again.
void Memo::SetLines(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  sel_start_ = 0;
  sel_length_ = 0;
  changed(Change::Lines);
}

void Memo::AddLine(std::string line) {
  lines_.push_back(std::move(line));
  changed(Change::Lines);
}

void Memo::ClearLines() {
  // The selection is reset before the emptiness check. Only a non-empty memo reports Lines, and no
  // Selection change is reported here.
  sel_start_ = 0;
  sel_length_ = 0;
  if (!lines_.empty()) {
    lines_.clear();
    changed(Change::Lines);
  }
}

int Memo::TextLength() const {
  int length = 0;
  for (const std::string& line : lines_) length += utf16_length(line);
  // Example: lines {"ab", "c"} give 2 + 1 + 2 for one CR LF, so 5. An empty memo or a single line
  // adds no break.
  if (lines_.size() > 1) length += 2 * static_cast<int>(lines_.size() - 1);
  return length;
}

// Example with {"ab", "c"}, plain text "ab\nc". Position 2 gives 2, positions 3 and 4 give 3, and
// 5 gives 4. Anything past the last line is clamped to its end, a negative position counts as 0,
// and an empty memo gives 0.
int Memo::PlainTextPosition(int position) const {
  int plain = 0;
  int left = position < 0 ? 0 : position;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const int length = utf16_length(lines_[i]);
    if (left <= length || i + 1 == lines_.size()) return plain + (left < length ? left : length);
    left -= length;
    plain += length;
    if (left <= 2) return plain + 1;  // inside or just after the CR LF: the next line's start
    left -= 2;
    plain += 1;
  }
  return plain;
}

void Memo::set_selection(int start, int length) {
  const int text = TextLength();
  // Start is clamped into [0, TextLength] and length into [0, TextLength - start]. For example,
  // with text length 5, set_selection(7, 3) becomes start 5, length 0. Selection is reported only
  // when either value moves.
  start = start < 0 ? 0 : (start > text ? text : start);
  length = length < 0 ? 0 : (length > text - start ? text - start : length);
  if (start != sel_start_ || length != sel_length_) {
    sel_start_ = start;
    sel_length_ = length;
    changed(Change::Selection);
  }
}

void Memo::SetSelStart(int start) { set_selection(start, 0); }

void Memo::SetSelLength(int length) { set_selection(sel_start_, length); }

void Memo::SetReadOnly(bool read_only) {
  if (read_only_ != read_only) {
    read_only_ = read_only;
    changed(Change::ReadOnly);
  }
}

void Memo::SetFontColor(Color color) {
  if (font_color_ != color) {
    font_color_ = color;
    changed(Change::Color);
  }
}

void Memo::SetFont(std::string name, int size_points) {
  font_name_ = std::move(name);
  font_size_ = size_points;
  changed(Change::Font);
}

void ColorBox::SetSelected(Color color) {
  if (selected_ != color) {
    selected_ = color;
    changed(Change::Color);
  }
}

void ColorBox::user_select(Color color) {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] {
    SetSelected(color);
    if (OnChange) {
      OnChange(*this);
    }
  });
}

}  // namespace sorvin::forms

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

void Edit::user_set_text(std::string text) {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] {
    SetText(std::move(text));
    if (OnChange) {
      OnChange(*this);
    }
  });
}

void Memo::SetLines(std::vector<std::string> lines) {
  lines_ = std::move(lines);
  changed(Change::Lines);
}

void Memo::AddLine(std::string line) {
  lines_.push_back(std::move(line));
  changed(Change::Lines);
}

void Memo::ClearLines() {
  if (!lines_.empty()) {
    lines_.clear();
    changed(Change::Lines);
  }
}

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

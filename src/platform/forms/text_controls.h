// text_controls.h: panel, label, edit, memo and colour box models.
// Panels and labels show a caption in a font colour; a panel also groups child controls. Setting text
// from code fires no event; the user's edit (user_set_text) fires OnChange. Colour box: Selected is a
// Delphi TColor; the user's pick fires OnChange. Threads: main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace sorvin::forms {

class Panel final : public Control {
 public:
  Panel(std::string name, Control* parent, std::string caption = {})
      : Control(ControlKind::Panel, std::move(name), parent), caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  Color FontColor() const { return font_color_; }
  void SetFontColor(Color color);

 private:
  std::string caption_;
  Color font_color_ = clBlack;
};

class Label final : public Control {
 public:
  Label(std::string name, Control* parent, std::string caption)
      : Control(ControlKind::Label, std::move(name), parent), caption_(std::move(caption)) {}
  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  Color FontColor() const { return font_color_; }
  void SetFontColor(Color color);

 private:
  std::string caption_;
  Color font_color_ = clBlack;
};

class Edit final : public Control {
 public:
  Edit(std::string name, Control* parent) : Control(ControlKind::Edit, std::move(name), parent) {}
  const std::string& Text() const { return text_; }
  void SetText(std::string text);  // no event

  NotifyEvent OnChange;
  void user_set_text(std::string text);  // sets, then OnChange (inside the handler boundary)

 private:
  std::string text_;
};

class Memo final : public Control {
 public:
  Memo(std::string name, Control* parent) : Control(ControlKind::Memo, std::move(name), parent) {}

  const std::vector<std::string>& Lines() const { return lines_; }
  void SetLines(std::vector<std::string> lines);
  void AddLine(std::string line);
  void ClearLines();
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only);
  bool VerticalScrollBar() const { return vertical_scroll_bar_; }
  void SetVerticalScrollBar(bool on) { vertical_scroll_bar_ = on; }
  Color FontColor() const { return font_color_; }
  void SetFontColor(Color color);
  const std::string& FontName() const { return font_name_; }
  int FontSize() const { return font_size_; }  // points
  void SetFont(std::string name, int size_points);

 private:
  std::vector<std::string> lines_;
  bool read_only_ = false;
  bool vertical_scroll_bar_ = false;
  Color font_color_ = clBlack;
  std::string font_name_;
  int font_size_ = 10;
};

class ColorBox final : public Control {
 public:
  ColorBox(std::string name, Control* parent, Color selected)
      : Control(ControlKind::ColorBox, std::move(name), parent), selected_(selected) {}
  Color Selected() const { return selected_; }
  void SetSelected(Color color);  // no event

  NotifyEvent OnChange;
  void user_select(Color color);  // sets, then OnChange (inside the handler boundary)

 private:
  Color selected_;
};

}  // namespace sorvin::forms

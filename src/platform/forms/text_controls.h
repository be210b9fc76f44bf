// text_controls.h: panel, label, edit, memo and colour box models.
// Panels and labels show a caption in a font colour; a panel also groups child controls. Setting text
// from code fires no event; the user's edit (user_set_text) fires OnChange. Colour box: Selected is a
// Color (0x00BBGGRR); the user's pick fires OnChange. Threads: main thread only.
// Memo text positions count as the Windows edit control does: UTF-16 code units of the lines, with two
// characters (CR LF) for each line break between lines. A text widget, which counts one character per
// line break, gets them through PlainTextPosition.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/control.h"
#include "platform/text/encoding.h"  // utf16_length: memo positions count UTF-16 code units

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

  // The selection (VCL SelStart / SelLength). Setting the start empties the selection there; both stay
  // within the text. New lines (SetLines, ClearLines) put it at 0 with length 0; AddLine keeps it.
  int SelStart() const { return sel_start_; }
  int SelLength() const { return sel_length_; }
  void SetSelStart(int start);
  void SetSelLength(int length);
  // Length of the whole text in memo positions.
  int TextLength() const;
  // The memo position as a position in the plain text with one character per line break (a position
  // inside a CR LF pair goes to the start of the next line).
  int PlainTextPosition(int position) const;

 private:
  void set_selection(int start, int length);
  std::vector<std::string> lines_;
  int sel_start_ = 0;
  int sel_length_ = 0;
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

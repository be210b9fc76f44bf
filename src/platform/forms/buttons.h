// buttons.h: speed button, push button and check box models.
// Speed buttons follow the VCL: GroupIndex 0 never stays down; buttons of one GroupIndex under the same
// parent are exclusive (putting one down puts the others up); with AllowAllUp a down button may go up.
// Setting Down from code fires no event. Click() runs OnClick without toggling (VCL Click); the user's
// click (user_click) first toggles by the group rules, then runs OnClick; a disabled button ignores it.
// Check box: setting Checked to a new value fires OnClick, from code too (VCL TCheckBox).
// Threads: main thread only.
#pragma once

#include <string>

#include "platform/forms/control.h"

namespace sorvin::forms {

enum class ModalResult;

class SpeedButton final : public Control {
 public:
  SpeedButton(std::string name, Control* parent, std::string caption = {})
      : Control(ControlKind::SpeedButton, std::move(name), parent), caption_(std::move(caption)) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  int GroupIndex() const { return group_index_; }
  void SetGroupIndex(int group_index);
  bool AllowAllUp() const { return allow_all_up_; }
  void SetAllowAllUp(bool allow);
  bool Down() const { return down_; }
  void SetDown(bool down);  // no event

  NotifyEvent OnClick;
  void Click();  // runs OnClick only

  void user_click();  // toggles by the group rules, then Click (inside the handler boundary)

 private:
  std::string caption_;
  int group_index_ = 0;
  bool allow_all_up_ = false;
  bool down_ = false;
};

class Button final : public Control {
 public:
  Button(std::string name, Control* parent, std::string caption)
      : Control(ControlKind::Button, std::move(name), parent), caption_(std::move(caption)) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  // A button with a ModalResult other than None sets it on its form when clicked, which ends a modal show.
  ModalResult modal_result() const;
  void SetModalResult(ModalResult result);

  NotifyEvent OnClick;
  void Click();  // OnClick, then the form's ModalResult when this button has one

  void user_click();  // Click inside the handler boundary; ignored while disabled

 private:
  std::string caption_;
  int modal_result_ = 0;
};

class CheckBox final : public Control {
 public:
  CheckBox(std::string name, Control* parent, std::string caption)
      : Control(ControlKind::CheckBox, std::move(name), parent), caption_(std::move(caption)) {}

  const std::string& Caption() const { return caption_; }
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);  // a change fires OnClick

  NotifyEvent OnClick;
  void user_click();  // toggles Checked (inside the handler boundary)

 private:
  std::string caption_;
  bool checked_ = false;
};

}  // namespace sorvin::forms

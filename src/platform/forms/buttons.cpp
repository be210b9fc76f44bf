/*
 * Setters compare before storing and report each real change through changed(). Each user_click
 * ignores a disabled control and wraps the toggle and OnClick in run_user_event. SpeedButton keeps
 * its group exclusive by scanning its parent's children. Button::Click sets its modal result on
 * the owning form before running OnClick.
 */
#include "platform/forms/buttons.h"

#include "platform/exec/handler_boundary.h"
#include "platform/forms/user_event.h"
#include "platform/forms/form.h"

namespace sorvin::forms {

void SpeedButton::SetCaption(std::string caption) {
  if (caption_ != caption) {
    caption_ = std::move(caption);
    changed(Change::Caption);
  }
}

void SpeedButton::SetGroupIndex(int group_index) {
  group_index_ = group_index;
  // A button outside any group cannot stay down, so it is put up here, with a change notice.
  if (group_index_ == 0 && down_) {
    down_ = false;
    changed(Change::Down);
  }
}

void SpeedButton::SetAllowAllUp(bool allow) { allow_all_up_ = allow; }

// VCL TSpeedButton.SetDown: a button without a group never stays down; a down button of a group that
// does not allow all up cannot be put up directly, only by another of its group going down.
void SpeedButton::SetDown(bool down) {
  if (group_index_ == 0) {
    down = false;
  }
  if (down == down_) {
    return;
  }
  // Example: a down button without AllowAllUp that receives SetDown(false) stays down.
  if (down_ && !allow_all_up_) {
    return;
  }
  down_ = down;
  changed(Change::Down);
  if (down_ && Parent() != nullptr) {
    for (Control* sibling : Parent()->Children()) {
      // Siblings are put up directly rather than through SetDown, which would refuse to put up a
      // down button without AllowAllUp.
      if (sibling == this || sibling->Kind() != ControlKind::SpeedButton) {
        continue;
      }
      auto* other = static_cast<SpeedButton*>(sibling);
      if (other->group_index_ == group_index_ && other->down_) {
        other->down_ = false;
        other->changed(Change::Down);
      }
    }
  }
}

void SpeedButton::Click() {
  if (OnClick) {
    OnClick(*this);
  }
}

void SpeedButton::user_click() {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] {
    if (group_index_ != 0) {
      if (!down_) {
        SetDown(true);
      } else if (allow_all_up_) {
        SetDown(false);
      }
    }
    Click();
  });
}

void Button::SetCaption(std::string caption) {
  if (caption_ != caption) {
    caption_ = std::move(caption);
    changed(Change::Caption);
  }
}

ModalResult Button::modal_result() const { return static_cast<ModalResult>(modal_result_); }

void Button::SetModalResult(ModalResult result) { modal_result_ = static_cast<int>(result); }

void Button::Click() {
  if (modal_result_ != 0) {
    if (Form* form = OwnerForm()) {
      form->SetModalResult(modal_result());
    }
  }
  if (OnClick) {
    OnClick(*this);
  }
}

void Button::user_click() {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] { Click(); });
}

void CheckBox::SetChecked(bool checked) {
  if (checked == checked_) {
    return;
  }
  checked_ = checked;
  changed(Change::Checked);
  if (OnClick) {
    OnClick(*this);
  }
}

void CheckBox::user_click() {
  if (!Enabled()) {
    return;
  }
  run_user_event([&] { SetChecked(!checked_); });
}

}  // namespace sorvin::forms

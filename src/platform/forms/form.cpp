/*
 * Implements the form: showing, modal showing, closing, and routing view key gestures to menu
 * shortcuts, the form's key handlers and the focused control. A modal show keeps modal_ and
 * modal_result_ as shared state. ShowModal resets them, and SetModalResult with a value other than
 * None ends the loop of the installed Dialogs. Close on a modal form goes through SetModalResult,
 * and each user_* entry point except user_focus wraps its handlers in run_user_event.
 */
#include "platform/forms/form.h"

#include "platform/exec/handler_boundary.h"
#include "platform/forms/user_event.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/key_state.h"
#include "platform/forms/menu.h"

namespace sorvin::forms {

Form::Form(std::string name, std::string caption)
    : Control(ControlKind::Form, std::move(name), nullptr), caption_(std::move(caption)) {
  // A form starts hidden, unlike the Control default; Show or ShowModal makes it visible.
  SetVisible(false);
}

void Form::SetCaption(std::string caption) {
  if (caption_ != caption) {
    caption_ = std::move(caption);
    changed(Change::Caption);
  }
}

void Form::Show() {
  SetVisible(true);
  if (OnShow) {
    OnShow(*this);
  }
}

ModalResult Form::ShowModal() {
  // Clears modal_ and hides the form on every exit, including an exception from OnShow or the
  // modal loop.
  struct ModalScope {
    Form& form;
    ~ModalScope() {
      form.modal_ = false;
      form.SetVisible(false);
    }
  };
  modal_ = true;
  modal_result_ = ModalResult::None;
  ModalScope scope{*this};
  SetVisible(true);
  if (OnShow) {
    OnShow(*this);
  }
  // OnShow may already have set a result, in which case no loop runs.
  if (modal_result_ == ModalResult::None) {
    dialogs().run_modal(*this);
  }
  // A loop that returns without a result counts as Cancel.
  if (modal_result_ == ModalResult::None) {
    modal_result_ = ModalResult::Cancel;
  }
  return modal_result_;
}

// As the VCL's modal loop: a result ends the show unless OnClose answers None, which keeps it open.
void Form::SetModalResult(ModalResult result) {
  modal_result_ = result;
  if (modal_ && result != ModalResult::None && OnClose) {
    CloseAction action = CloseAction::Hide;
    OnClose(*this, action);
    // OnClose answering None undoes the result so the modal loop keeps running; listeners still
    // get the ModalResult change and read None.
    if (action == CloseAction::None) {
      modal_result_ = ModalResult::None;
    }
  }
  changed(Change::ModalResult);
}

void Form::Close() {
  if (modal_) {
    SetModalResult(ModalResult::Cancel);
    return;
  }
  CloseAction action = CloseAction::Hide;
  if (OnClose) {
    OnClose(*this, action);
  }
  if (action != CloseAction::None) {
    SetVisible(false);
  }
}

bool Form::user_key_down(Control* focused, std::uint16_t key, ShiftState shift) {
  // Marked held before any handler runs, so a handler asking key_held sees this key down.
  set_key_held(key, true);
  bool taken = false;
  run_user_event([&] {
    if (menu_ != nullptr && menu_->dispatch_shortcut(make_shortcut(key, shift))) {
      taken = true;
      return;
    }
    std::uint16_t routed = key;
    if (key_preview_ && OnKeyDown) {
      OnKeyDown(*this, routed, shift);
    }
    // A handler that set routed to 0 stops the chain; a disabled control, or the form itself as
    // focus target, gets nothing.
    if (routed != 0 && focused != nullptr && focused != this && focused->Enabled() && focused->OnKeyDown) {
      focused->OnKeyDown(*focused, routed, shift);
    }
    taken = routed == 0;
  });
  return taken;
}

bool Form::user_key_press(Control* focused, char key) {
  bool taken = false;
  run_user_event([&] {
    char routed = key;
    if (key_preview_ && OnKeyPress) {
      OnKeyPress(*this, routed);
    }
    if (routed != 0 && focused != nullptr && focused != this && focused->Enabled() && focused->OnKeyPress) {
      focused->OnKeyPress(*focused, routed);
    }
    taken = routed == 0;
  });
  return taken;
}

bool Form::user_key_up(Control* focused, std::uint16_t key, ShiftState shift) {
  set_key_held(key, false);
  bool taken = false;
  run_user_event([&] {
    std::uint16_t routed = key;
    if (key_preview_ && OnKeyUp) {
      OnKeyUp(*this, routed, shift);
    }
    if (routed != 0 && focused != nullptr && focused != this && focused->Enabled() && focused->OnKeyUp) {
      focused->OnKeyUp(*focused, routed, shift);
    }
    taken = routed == 0;
  });
  return taken;
}

void Form::user_close() {
  run_user_event([&] { Close(); });
}

// Records the focus without changed(Focus), since the view has already moved it.
void Form::user_focus(Control* control) { active_control_ = control; }

void Form::first_painted() {
  run_user_event([&] {
    if (OnFirstPaint) OnFirstPaint(*this);
  });
}

// Called from a control's destructor so the form keeps no pointer to it.
void Form::forget_control(Control* control) {
  if (active_control_ == control) {
    active_control_ = nullptr;
  }
  if (menu_ == control) {
    menu_ = nullptr;
  }
}

}  // namespace sorvin::forms

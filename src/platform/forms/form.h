// form.h: the form (window) model, VCL TForm: caption, key preview, show, modal show, close, focus,
// the main menu and the routing of keys from the view.
// Key routing (user_key_down), as the VCL: the main menu's shortcuts first; then, with KeyPreview, the
// form's OnKeyDown; then the focused control's OnKeyDown, unless a handler set the key to 0. The view
// passes every key of the window here and registers no toolkit shortcuts of its own.
// user_key_down and user_key_up also keep which keys are held (key_state.h).
// Close(): a modal form gets ModalResult Cancel; otherwise OnClose runs with the action Hide and the form
// hides unless the handler set None. The view ends its loop when the main form hides.
// ShowModal() goes through the installed Dialogs (dialogs.h) and returns when ModalResult is set.
// OnFirstPaint: the view has drawn the window on the screen for the first time since it was shown (once
// per show; a view that draws nothing never calls it).
// Threads: main thread only. Ownership: the application owns its forms; controls are form members.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/forms/control.h"

namespace sorvin::forms {

class MainMenu;

enum class ModalResult { None = 0, OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

enum class CloseAction { None, Hide, Free, Minimize };
using CloseEvent = std::function<void(Control& Sender, CloseAction& Action)>;

enum class BorderStyle { Sizeable, Single, Dialog, None };

class Form : public Control {
 public:
  explicit Form(std::string name, std::string caption = {});

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool on) { key_preview_ = on; }
  BorderStyle border_style() const { return border_style_; }
  void set_border_style(BorderStyle style) { border_style_ = style; }
  // Border icons shown in the title bar (system menu, minimise); off = "no border icons".
  bool border_icons() const { return border_icons_; }
  void set_border_icons(bool on) { border_icons_ = on; }

  MainMenu* Menu() const { return menu_; }
  void SetMenu(MainMenu* menu) { menu_ = menu; }
  Control* ActiveControl() const { return active_control_; }

  NotifyEvent OnCreate;
  NotifyEvent OnShow;
  CloseEvent OnClose;
  KeyEvent OnKeyDown;
  KeyPressEvent OnKeyPress;
  KeyEvent OnKeyUp;
  NotifyEvent OnFirstPaint;

  void Show();                 // Visible, then OnShow
  ModalResult ShowModal();     // Visible + OnShow, the modal loop of the Dialogs, then hidden
  void Close();
  bool Modal() const { return modal_; }
  ModalResult modal_result() const { return modal_result_; }
  void SetModalResult(ModalResult result);  // ends a modal show when not None

  // View gestures, each inside the handler boundary. user_key_down returns true when the key was taken
  // (a menu shortcut, or a handler that set it to 0), so the view does not pass it on.
  bool user_key_down(Control* focused, std::uint16_t key, ShiftState shift);
  bool user_key_press(Control* focused, char key);
  bool user_key_up(Control* focused, std::uint16_t key, ShiftState shift);
  void user_close();                     // the title bar's close button
  void user_focus(Control* control);     // the user moved the focus; no Change::Focus echo
  void first_painted();                  // the window's first paint since it was shown: OnFirstPaint

 private:
  friend class Control;
  void set_active_control(Control* control) { active_control_ = control; }
  void forget_control(Control* control);

  std::string caption_;
  bool key_preview_ = false;
  BorderStyle border_style_ = BorderStyle::Sizeable;
  bool border_icons_ = true;
  MainMenu* menu_ = nullptr;
  Control* active_control_ = nullptr;
  bool modal_ = false;
  ModalResult modal_result_ = ModalResult::None;
};

}  // namespace sorvin::forms

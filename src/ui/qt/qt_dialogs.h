// qt_dialogs.h: the Qt implementation of the model's dialog interface: message boxes and questions as
// QMessageBox with the program's exact texts, open and save dialogs (file_dialogs.h), and modal forms
// shown through their form views in a nested event loop (timers and posted work keep running).
// GUI thread only. Borrows the modal host, which must outlive it; install it with forms::install_dialogs.
#pragma once

#include "platform/forms/dialogs.h"

#include <QWidget>

#include <string>

namespace sorvin::ui {

// Shows the model's forms modally; implemented by the view that owns the form windows.
class ModalHost {
 public:
  virtual ~ModalHost() = default;
  virtual void run_modal(forms::Form& form) = 0;
  // The window dialogs are centred on: the active modal form, else the main window (may be nullptr).
  virtual QWidget* dialog_parent() = 0;
};

class QtDialogs final : public forms::Dialogs {
 public:
  explicit QtDialogs(ModalHost& host) : host_(host) {}

  void show_message(const std::string& text) override;
  forms::ModalResult message_dlg(const std::string& text, forms::MsgDlgType type,
                                 forms::MsgDlgButtons buttons) override;
  bool run_open_dialog(forms::OpenDialog& dialog) override;
  bool run_save_dialog(forms::SaveDialog& dialog) override;
  void run_modal(forms::Form& form) override;

 private:
  bool run_file_dialog(forms::FileDialog& dialog, bool open);
  ModalHost& host_;
};

// The caption of a message box of this type: "Warning", "Error", "Information", "Confirm"; the program's
// name for a custom one and for ShowMessage.
std::string message_caption(forms::MsgDlgType type);

// Shows one message box and returns the button pressed. Closing it by Esc or the title bar answers
// Cancel when offered, else No when offered, else OK.
forms::ModalResult run_message_box(QWidget* parent, const std::string& caption, const std::string& text,
                                   forms::MsgDlgType type, forms::MsgDlgButtons buttons);

}  // namespace sorvin::ui

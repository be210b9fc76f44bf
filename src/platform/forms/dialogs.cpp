/*
 * Routes the VCL-style dialog calls to one borrowed Dialogs implementation set by install_dialogs;
 * dialogs() throws std::logic_error while none is installed.
 */
#include "platform/forms/dialogs.h"

#include <stdexcept>

namespace sorvin::forms {

namespace {
Dialogs* g_dialogs = nullptr;
}

void install_dialogs(Dialogs* dialogs) { g_dialogs = dialogs; }

Dialogs& dialogs() {
  if (g_dialogs == nullptr) {
    throw std::logic_error("No dialog implementation is installed");
  }
  return *g_dialogs;
}

void ShowMessage(const std::string& text) { dialogs().show_message(text); }

ModalResult MessageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons) {
  return dialogs().message_dlg(text, type, buttons);
}

bool OpenDialog::Execute() {
  // Clears the previous choice so a cancelled dialog leaves Files empty.
  Files.clear();
  return dialogs().run_open_dialog(*this);
}

bool SaveDialog::Execute() {
  Files.clear();
  const bool chosen = dialogs().run_save_dialog(*this);
  // Fires whether the user chose or cancelled.
  if (OnClose) {
    OnClose(*this);
  }
  return chosen;
}

}  // namespace sorvin::forms

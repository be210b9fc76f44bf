// dialogs.h: the dialog interface of the form model: message boxes, questions, open and save dialogs
// and modal forms. The handlers call ShowMessage / MessageDlg / OpenDialog::Execute / Form::ShowModal;
// these go to the one installed Dialogs implementation: the Qt view's (QMessageBox, QFileDialog, a nested
// event loop that keeps timers ticking), or ScriptedDialogs in tests (scripted_dialogs.h).
// Texts are passed exactly as the program writes them. Filter indexes are 1-based as in the VCL.
// Threads: main thread only. Failure: without an installed implementation every call throws
// std::logic_error (a program error, never user input).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/form.h"

namespace sorvin::forms {

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

// Set of buttons (VCL TMsgDlgButtons).
using MsgDlgButtons = std::uint8_t;
inline constexpr MsgDlgButtons mbYes = 0x01;
inline constexpr MsgDlgButtons mbNo = 0x02;
inline constexpr MsgDlgButtons mbOK = 0x04;
inline constexpr MsgDlgButtons mbCancel = 0x08;
inline constexpr MsgDlgButtons mbYesNo = mbYes | mbNo;
inline constexpr MsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;

struct FileFilter {
  std::string name;      // "AudioFiles"
  std::string patterns;  // "*.wav;*.wave;..." (';'-separated globs, matched case-insensitively)
};

// Shared state of the open and save dialogs (VCL TOpenDialog).
class FileDialog {
 public:
  explicit FileDialog(std::string name) : name_(std::move(name)) {}
  virtual ~FileDialog() = default;
  const std::string& Name() const { return name_; }

  std::vector<FileFilter> Filter;
  int FilterIndex = 1;              // 1-based; the dialog writes back the filter the user chose
  std::string FileName;             // in: proposed name ("" for none); out: the (first) chosen file
  std::vector<std::string> Files;   // out: every chosen file (one unless MultiSelect)
  std::string InitialDir;
  std::string Title;
  std::string DefaultExt;           // without the dot
  bool MultiSelect = false;
  bool OverwritePrompt = false;

 private:
  std::string name_;
};

class OpenDialog final : public FileDialog {
 public:
  using FileDialog::FileDialog;
  // Shows the dialog; true when the user chose (FileName, Files, FilterIndex set). An open dialog also
  // offers the audio-CD tracks of cd_tracks.h as "X:\TrackNN.cda" entries.
  bool Execute();
};

class SaveDialog final : public FileDialog {
 public:
  using FileDialog::FileDialog;
  // Fires when the dialog closes, chosen or cancelled, before Execute returns (VCL OnClose).
  std::function<void(SaveDialog& Sender)> OnClose;
  bool Execute();
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Information box with an OK button (VCL ShowMessage); returns when closed.
  virtual void show_message(const std::string& text) = 0;
  // Message box with the given buttons; the result is the button pressed (Cancel/No when closed by the
  // title bar, whichever of the two is offered).
  virtual ModalResult message_dlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons) = 0;
  virtual bool run_open_dialog(OpenDialog& dialog) = 0;
  virtual bool run_save_dialog(SaveDialog& dialog) = 0;
  // Runs a modal loop for the form (already Visible) until form.modal_result() is not None.
  virtual void run_modal(Form& form) = 0;
};

void install_dialogs(Dialogs* dialogs);  // borrowed; nullptr uninstalls
Dialogs& dialogs();                      // throws std::logic_error when none is installed

void ShowMessage(const std::string& text);
ModalResult MessageDlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons);

}  // namespace sorvin::forms

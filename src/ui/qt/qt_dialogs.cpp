/*
 * Maps the model's dialog requests onto Qt, with every dialog parented on the host's
 * dialog_parent(). Message boxes are QMessageBox instances: the model's button flags become
 * standard buttons, and the clicked button is mapped back to a ModalResult. File dialogs copy the
 * model dialog's fields into a FileDialogRequest, run it, and copy the result back into the same
 * model object. Modal forms are handed straight to the host.
 */
#include "ui/qt/qt_dialogs.h"

#include "platform/forms/cd_tracks.h"
#include "ui/qt/file_dialogs.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace sorvin::ui {
namespace {

constexpr const char* kProgramName = "Sorvin";

// Each listed type has its own icon; the trailing return covers any value outside the listed
// enumerators.
QMessageBox::Icon qt_icon(forms::MsgDlgType type) {
  switch (type) {
    case forms::MsgDlgType::Warning: return QMessageBox::Warning;
    case forms::MsgDlgType::Error: return QMessageBox::Critical;
    case forms::MsgDlgType::Information: return QMessageBox::Information;
    case forms::MsgDlgType::Confirmation: return QMessageBox::Question;
    case forms::MsgDlgType::Custom: return QMessageBox::NoIcon;
  }
  return QMessageBox::NoIcon;
}

// The order of the tests sets the priority: Cancel beats No, and No beats OK. For example,
// mbYes|mbNo|mbCancel closes as Cancel, and mbYes|mbNo closes as No.
forms::ModalResult closed_answer(forms::MsgDlgButtons buttons) {
  if (buttons & forms::mbCancel) return forms::ModalResult::Cancel;
  if (buttons & forms::mbNo) return forms::ModalResult::No;
  return forms::ModalResult::OK;
}

}  // namespace

std::string message_caption(forms::MsgDlgType type) {
  switch (type) {
    case forms::MsgDlgType::Warning: return "Warning";
    case forms::MsgDlgType::Error: return "Error";
    case forms::MsgDlgType::Information: return "Information";
    case forms::MsgDlgType::Confirmation: return "Confirm";
    case forms::MsgDlgType::Custom: return kProgramName;
  }
  return kProgramName;
}

forms::ModalResult run_message_box(QWidget* parent, const std::string& caption, const std::string& text,
                                   forms::MsgDlgType type, forms::MsgDlgButtons buttons) {
  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("SorvinMessageBox"));
  box.setWindowTitle(QString::fromStdString(caption));
  // Texts hold file names and quotes; never let them be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(text));
  box.setIcon(qt_icon(type));
  // With no flags the box would show no button at all, so it falls back to OK. This runs before
  // closed_answer, so an empty set also closes as OK.
  if (buttons == 0) buttons = forms::mbOK;
  QMessageBox::StandardButtons standard;
  if (buttons & forms::mbYes) standard |= QMessageBox::Yes;
  if (buttons & forms::mbNo) standard |= QMessageBox::No;
  if (buttons & forms::mbOK) standard |= QMessageBox::Ok;
  if (buttons & forms::mbCancel) standard |= QMessageBox::Cancel;
  box.setStandardButtons(standard);
  // Enter presses Yes when offered, else OK, else nothing. For example, mbOK|mbCancel makes Ok the
  // default.
  box.setDefaultButton((buttons & forms::mbYes) ? QMessageBox::Yes
                       : (buttons & forms::mbOK) ? QMessageBox::Ok
                                                  : QMessageBox::NoButton);
  // The escape button is set to the same answer closed_answer gives, so Esc and the title-bar
  // close agree.
  const forms::ModalResult on_close = closed_answer(buttons);
  box.setEscapeButton(on_close == forms::ModalResult::Cancel ? QMessageBox::Cancel
                      : on_close == forms::ModalResult::No   ? QMessageBox::No
                                                             : QMessageBox::Ok);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // When the box is closed without a button press, clickedButton() is null, and the default branch
  // answers on_close.
  switch (clicked != nullptr ? box.standardButton(clicked) : QMessageBox::NoButton) {
    case QMessageBox::Yes: return forms::ModalResult::Yes;
    case QMessageBox::No: return forms::ModalResult::No;
    case QMessageBox::Ok: return forms::ModalResult::OK;
    case QMessageBox::Cancel: return forms::ModalResult::Cancel;
    default: return on_close;
  }
}

void QtDialogs::show_message(const std::string& text) {
  run_message_box(host_.dialog_parent(), kProgramName, text, forms::MsgDlgType::Custom, forms::mbOK);
}

forms::ModalResult QtDialogs::message_dlg(const std::string& text, forms::MsgDlgType type,
                                          forms::MsgDlgButtons buttons) {
  return run_message_box(host_.dialog_parent(), message_caption(type), text, type, buttons);
}

// MultiSelect and the CD track entries apply only to open dialogs; OverwritePrompt applies only to
// save dialogs.
bool QtDialogs::run_file_dialog(forms::FileDialog& dialog, bool open) {
  FileDialogRequest request;
  request.kind = open ? FileDialogKind::Open : FileDialogKind::Save;
  request.title = dialog.Title;
  request.filters = dialog.Filter;
  request.filter_index = dialog.FilterIndex;
  request.file_name = dialog.FileName;
  request.initial_dir = dialog.InitialDir;
  request.default_ext = dialog.DefaultExt;
  request.multi_select = open && dialog.MultiSelect;
  request.overwrite_prompt = !open && dialog.OverwritePrompt;
  if (open) request.cd_tracks = forms::cd_track_entries();
  const FileDialogResult result = ui::run_file_dialog(host_.dialog_parent(), request);
  // FilterIndex is written back even when the dialog is cancelled, so the next run starts on the
  // last chosen filter.
  dialog.FilterIndex = result.filter_index;
  if (!result.accepted) return false;
  dialog.Files = result.files;
  // FileName becomes the first chosen file, so this relies on an accepted result holding at least
  // one file.
  dialog.FileName = result.files.front();
  return true;
}

// OpenDialog and SaveDialog share run_file_dialog through their FileDialog base; only the open
// flag differs.
bool QtDialogs::run_open_dialog(forms::OpenDialog& dialog) { return run_file_dialog(dialog, true); }

bool QtDialogs::run_save_dialog(forms::SaveDialog& dialog) { return run_file_dialog(dialog, false); }

void QtDialogs::run_modal(forms::Form& form) { host_.run_modal(form); }

}  // namespace sorvin::ui

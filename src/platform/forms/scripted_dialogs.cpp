/*
 * Plays back queued test answers: each question, file dialog or modal form is appended to shown_
 * and then takes the front entry of its own queue. Each entry is popped before its callback runs,
 * so a nested box or form opened from inside that callback takes the next entry.
 */
#include "platform/forms/scripted_dialogs.h"

#include <stdexcept>

namespace sorvin::forms {

void ScriptedDialogs::answer(ModalResult result, std::function<void()> while_open) {
  answers_.push_back({result, std::move(while_open)});
}

void ScriptedDialogs::choose(std::vector<std::string> files, int filter_index) {
  files_.emplace_back(std::make_pair(std::move(files), filter_index));
}

void ScriptedDialogs::cancel_file_dialog() { files_.emplace_back(std::nullopt); }

void ScriptedDialogs::on_modal(std::function<void(Form&)> script) { modals_.push_back(std::move(script)); }

void ScriptedDialogs::show_message(const std::string& text) {
  shown_.push_back({Kind::Message, text, MsgDlgType::Information, mbOK, 0});
  if (on_message) {
    on_message(text);
  }
}

ModalResult ScriptedDialogs::message_dlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons) {
  shown_.push_back({Kind::Question, text, type, buttons, 0});
  if (answers_.empty()) {
    throw std::logic_error("Unscripted question: " + text);
  }
  // Taking the answer out before while_open runs means a question asked from within while_open
  // gets the following answer, not this one.
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  if (answer.while_open) {
    answer.while_open();
  }
  return answer.result;
}

bool ScriptedDialogs::run_file_dialog(FileDialog& dialog, Kind kind) {
  // The filter index is logged as it was when shown, before a scripted choice can change it.
  shown_.push_back({kind, dialog.Name(), MsgDlgType::Custom, 0, dialog.FilterIndex});
  if (files_.empty()) {
    throw std::logic_error("Unscripted file dialog: " + dialog.Name());
  }
  auto choice = std::move(files_.front());
  files_.pop_front();
  // Both a cancel entry and an empty file list return false and leave the dialog's Files, FileName
  // and FilterIndex untouched.
  if (!choice || choice->first.empty()) {
    return false;
  }
  dialog.Files = choice->first;
  // Without MultiSelect only the first chosen file is kept; for example {"a", "b"} becomes Files
  // {"a"}, FileName "a".
  if (!dialog.MultiSelect) {
    dialog.Files.resize(1);
  }
  dialog.FileName = dialog.Files.front();
  // Zero or negative keeps the dialog's own filter index.
  if (choice->second > 0) {
    dialog.FilterIndex = choice->second;
  }
  return true;
}

bool ScriptedDialogs::run_open_dialog(OpenDialog& dialog) { return run_file_dialog(dialog, Kind::Open); }

bool ScriptedDialogs::run_save_dialog(SaveDialog& dialog) { return run_file_dialog(dialog, Kind::Save); }

void ScriptedDialogs::run_modal(Form& form) {
  shown_.push_back({Kind::Modal, form.Name(), MsgDlgType::Custom, 0, 0});
  // No script queued: the form is closed with Cancel, and it is still logged.
  if (modals_.empty()) {
    form.SetModalResult(ModalResult::Cancel);
    return;
  }
  auto script = std::move(modals_.front());
  modals_.pop_front();
  script(form);
}

std::vector<std::string> ScriptedDialogs::texts() const {
  std::vector<std::string> texts;
  for (const Shown& entry : shown_) {
    if (entry.kind == Kind::Message || entry.kind == Kind::Question) {
      texts.push_back(entry.text);
    }
  }
  return texts;
}

}  // namespace sorvin::forms

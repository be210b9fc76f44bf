// scripted_dialogs.h: a Dialogs implementation for headless tests. Answers are queued in advance and
// consumed in order; every box and dialog shown is logged. An unscripted question or file dialog throws
// std::logic_error naming its text (the test then sees it through the handler boundary's error sink); an
// unscripted modal form is closed at once with ModalResult Cancel. A script can run code while a box or
// form is open (to tick timers as the modal loop would).
// Threads: main thread only.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/dialogs.h"

namespace sorvin::forms {

class ScriptedDialogs final : public Dialogs {
 public:
  enum class Kind { Message, Question, Open, Save, Modal };
  struct Shown {
    Kind kind;
    std::string text;  // message text, dialog name or form name
    MsgDlgType type = MsgDlgType::Information;
    MsgDlgButtons buttons = mbOK;
    int filter_index = 0;  // file dialogs: the filter index when shown
  };

  // Next question: the button to press; while_open runs first, as if during the box's modal loop.
  void answer(ModalResult result, std::function<void()> while_open = {});
  // Next open or save dialog: choose these files (first = FileName); filter_index 0 keeps the dialog's.
  void choose(std::vector<std::string> files, int filter_index = 0);
  void cancel_file_dialog();
  // Next modal form: script runs while it is shown and should set its ModalResult (else Cancel).
  void on_modal(std::function<void(Form&)> script);
  // Runs for every show_message while it is open (e.g. to tick timers); empty = nothing.
  std::function<void(const std::string&)> on_message;

  void show_message(const std::string& text) override;
  ModalResult message_dlg(const std::string& text, MsgDlgType type, MsgDlgButtons buttons) override;
  bool run_open_dialog(OpenDialog& dialog) override;
  bool run_save_dialog(SaveDialog& dialog) override;
  void run_modal(Form& form) override;

  const std::vector<Shown>& shown() const { return shown_; }
  // Texts of the message boxes and questions, in order.
  std::vector<std::string> texts() const;
  std::size_t pending_answers() const { return answers_.size() + files_.size() + modals_.size(); }
  void clear_log() { shown_.clear(); }

 private:
  struct Answer {
    ModalResult result;
    std::function<void()> while_open;
  };
  bool run_file_dialog(FileDialog& dialog, Kind kind);

  std::deque<Answer> answers_;
  std::deque<std::optional<std::pair<std::vector<std::string>, int>>> files_;  // nullopt = cancel
  std::deque<std::function<void(Form&)>> modals_;
  std::vector<Shown> shown_;
};

}  // namespace sorvin::forms

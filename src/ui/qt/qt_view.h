// qt_view.h: the whole Qt view of the program: one window per form of the model, the modal shows, the
// screen cursor, and the event loop that runs until the main window's form hides.
// The screen cursor follows the model's (forms::screen()): the hourglass while it is set.
// The first form added that has a main menu is the main window; the others are its dialogs. A form whose
// window was not made yet gets one the first time it is shown modally.
// GUI thread only. Borrows the forms, which must outlive the view.
#pragma once

#include "ui/qt/form_view.h"
#include "ui/qt/qt_dialogs.h"

#include <memory>
#include <vector>

namespace sorvin::ui {

class QtView final : public ModalHost {
 public:
  QtView();
  ~QtView() override;
  QtView(const QtView&) = delete;
  QtView& operator=(const QtView&) = delete;

  FormView& add_form(forms::Form& form);
  FormView* view_of(const forms::Form& form) const;
  FormView* main_view() const { return main_view_; }

  // Runs the Qt event loop until the main window's form hides (or the application quits); returns the
  // loop's exit code.
  int run();

  void run_modal(forms::Form& form) override;
  QWidget* dialog_parent() override;

 private:
  std::vector<std::unique_ptr<FormView>> views_;
  FormView* main_view_ = nullptr;
  bool wait_cursor_ = false;
  forms::Subscription cursor_subscription_;
};

}  // namespace sorvin::ui

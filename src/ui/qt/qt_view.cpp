/*
 * Keeps one FormView per model form and picks the main view from among them. It mirrors the
 * model's hourglass onto Qt's override cursor, and runs the event loop. wait_cursor_ records
 * whether this view has pushed an override, so every push is matched by one restore.
 */
#include "ui/qt/qt_view.h"

#include "platform/forms/screen.h"

#include <QApplication>
#include <QCursor>

namespace sorvin::ui {

QtView::QtView() {
  // Comparing against wait_cursor_ means repeated hourglass notifications push only one override
  // cursor.
  cursor_subscription_ = forms::screen().subscribe([this](forms::Cursor cursor) {
    const bool wait = cursor == forms::Cursor::HourGlass;
    if (wait == wait_cursor_) return;
    wait_cursor_ = wait;
    if (wait) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
  });
  if (forms::screen().cursor() == forms::Cursor::HourGlass) {
    wait_cursor_ = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
}

QtView::~QtView() {
  // Dropping the subscription first stops cursor callbacks from running during teardown.
  cursor_subscription_.reset();
  if (wait_cursor_) QApplication::restoreOverrideCursor();
  // Dialog windows are children of the main window: drop them first.
  for (auto& view : views_) {
    // The main view is reset last, after the dialog views that are its children.
    if (view.get() != main_view_) view.reset();
  }
  views_.clear();
}

FormView& QtView::add_form(forms::Form& form) {
  if (FormView* existing = view_of(form)) return *existing;
  // Only the first form with a main menu becomes main; later forms, with or without a menu, get
  // the main window as owner.
  const bool is_main = main_view_ == nullptr && form.Menu() != nullptr;
  QWidget* owner = main_view_ != nullptr ? main_view_->window() : nullptr;
  views_.push_back(std::make_unique<FormView>(form, owner));
  FormView& view = *views_.back();
  if (is_main) {
    main_view_ = &view;
    // Hiding the main form ends the event loop started by run().
    view.on_hidden = [] { QApplication::quit(); };
  }
  return view;
}

FormView* QtView::view_of(const forms::Form& form) const {
  for (const auto& view : views_) {
    if (&view->form() == &form) return view.get();
  }
  return nullptr;
}

int QtView::run() {
  // If the main form is already hidden, no loop is entered and 0 is returned.
  if (main_view_ != nullptr && !main_view_->form().Visible()) return 0;
  return QApplication::exec();
}

void QtView::run_modal(forms::Form& form) { add_form(form).run_modal(); }

QWidget* QtView::dialog_parent() {
  // Dialogs prefer the active modal widget, then the active window, then the main window, which
  // may be null.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return main_view_ != nullptr ? main_view_->window() : nullptr;
}

}  // namespace sorvin::ui

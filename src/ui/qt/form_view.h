// form_view.h: the window drawn for one form of the model: a QMainWindow (with its menu bar) for a form
// that has a main menu, a QDialog for the others. It builds one widget per control (except the hidden
// list panel "PanelTest", whose controls exist in the model only), arranges them, and routes the user's
// keys, focus moves and close requests into the form, and tells it of the window's first paint after each
// show (Form::first_painted). A modal show runs a nested event loop until the form's ModalResult is set.
// Key routing: every key press and release whose target is the focused widget of this window goes to
// Form::user_key_down / user_key_press / user_key_up first; a key the model takes (a menu shortcut, or a
// handler that set it to 0) goes no further, any other reaches the widget as usual (list navigation, the
// track bars' own steps).
// GUI thread only. The view borrows the form, which must outlive it.
#pragma once

#include "platform/forms/form.h"
#include "ui/qt/binding_set.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace sorvin::ui {

class FormView final : public QObject {
 public:
  // `owner` is the window a dialog form is centred on (nullptr for the main window).
  FormView(forms::Form& form, QWidget* owner);
  ~FormView() override;

  forms::Form& form() { return form_; }
  QWidget* window() const { return window_.data(); }
  BindingSet& bindings() { return bindings_; }
  // The widget of a control by its name (nullptr for hidden-list controls and unknown names).
  QWidget* widget(const std::string& name) const { return bindings_.widget_named(name); }

  // Runs the nested loop of a modal show until form().modal_result() is set.
  void run_modal();

  // Called when this form's window hides itself because the form was hidden (the main window's close).
  std::function<void()> on_hidden;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void create_widgets(forms::Control& parent, QWidget* parent_widget);
  QWidget* key_receiver() const;
  bool route_key(QEvent* event, QWidget* focus);
  void follow_visible();

  forms::Form& form_;
  // Owned: deleted with the view, unless Qt deleted it first with its parent window.
  QPointer<QWidget> window_;
  bool modal_running_ = false;
  bool first_paint_reported_ = false;  // since the window was last shown
  BindingSet bindings_;  // declared last: its listeners go before the window they update
};

}  // namespace sorvin::ui

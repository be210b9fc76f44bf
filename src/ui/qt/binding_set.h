// binding_set.h: what ties one form's widgets to its model controls: the change subscriptions, and the
// maps from control to widget and back (for key routing, focus and the layout).
// GUI thread only. The set owns the subscriptions; widgets belong to their Qt parents and controls to the
// form. Listeners hold the widget by QPointer, so a widget destroyed first is simply no longer updated.
#pragma once

#include "platform/forms/control.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvin::ui {

// What a screen reader says for the control: the name of what it sets where its caption and hint do not
// say it (control_names.h), else its caption without the accelerator marks, else its hint (a button that
// shows only a glyph has no caption); blanks around it dropped.
QString accessible_name(const forms::Control& control);

class BindingSet {
 public:
  BindingSet() = default;
  BindingSet(const BindingSet&) = delete;
  BindingSet& operator=(const BindingSet&) = delete;

  // Registers the widget drawn for the control, sets its objectName to the control's name and mirrors the
  // properties every control has (Visible, Enabled, Hint as tool tip, Focus, and the accessible name). `apply` is called for every
  // change of the control (after the common handling) and once with each change listed in `initial`.
  void bind(forms::Control& control, QWidget* widget, std::function<void(forms::Change)> apply,
            std::vector<forms::Change> initial = {});

  // Keeps a further subscription alive as long as the set.
  void keep(forms::Subscription subscription) { subscriptions_.push_back(std::move(subscription)); }

  QWidget* widget_of(const forms::Control& control) const;
  QWidget* widget_named(const std::string& name) const;
  // The control of this widget or of its nearest registered ancestor; nullptr when none.
  forms::Control* control_of(const QWidget* widget) const;

 private:
  std::unordered_map<const forms::Control*, QPointer<QWidget>> widgets_;
  std::unordered_map<std::string, QPointer<QWidget>> widgets_by_name_;
  std::unordered_map<const QWidget*, forms::Control*> controls_;
  std::vector<forms::Subscription> subscriptions_;
};

}  // namespace sorvin::ui

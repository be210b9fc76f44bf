/*
 * Ties model controls to the Qt widgets drawn for them. bind records each control and widget pair
 * in three maps, pushes the common properties once, then subscribes so later changes reach the
 * widget; the lookups read those maps. accessible_name builds the spoken name from the control's
 * fixed name, else its caption, else its hint.
 */
#include "ui/qt/binding_set.h"

#include "platform/forms/buttons.h"
#include "platform/forms/text_controls.h"
#include "ui/qt/control_glyphs.h"
#include "ui/qt/control_names.h"

namespace sorvin::ui {
namespace {

// What the control shows as its text: a speed button without a caption of its own shows its view label.
std::string caption_of(const forms::Control& control) {
  // Only a speed button falls back to a label; the other listed kinds return their caption as it
  // is, and any other control gives an empty string.
  if (const auto* c = dynamic_cast<const forms::SpeedButton*>(&control)) {
    return c->Caption().empty() ? label_for_control(c->Name()) : c->Caption();
  }
  if (const auto* c = dynamic_cast<const forms::Button*>(&control)) return c->Caption();
  if (const auto* c = dynamic_cast<const forms::CheckBox*>(&control)) return c->Caption();
  if (const auto* c = dynamic_cast<const forms::Panel*>(&control)) return c->Caption();
  if (const auto* c = dynamic_cast<const forms::Label*>(&control)) return c->Caption();
  return {};
}

}  // namespace

QString accessible_name(const forms::Control& control) {
  const std::string fixed = name_for_control(control.Name());
  if (!fixed.empty()) return QString::fromStdString(fixed);
  // "&Play" is read "Play", "&&" is one "&".
  std::string name;
  const std::string caption = caption_of(control);
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // An '&' is dropped and the next character kept: "&&Go" gives "&Go" and "&Play" gives "Play".
    // A trailing '&' is kept because nothing follows it.
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    name += caption[i];
  }
  // An empty caption, or one of only spaces, falls back to the hint; the result is trimmed either
  // way.
  const auto blank = name.find_first_not_of(' ') == std::string::npos;
  return QString::fromStdString(blank ? control.Hint() : name).trimmed();
}

void BindingSet::bind(forms::Control& control, QWidget* widget, std::function<void(forms::Change)> apply,
                      std::vector<forms::Change> initial) {
  widget->setObjectName(QString::fromStdString(control.Name()));
  widgets_[&control] = widget;
  // A later bind of a widget under the same name replaces the earlier widget here.
  widgets_by_name_[control.Name()] = widget;
  controls_[widget] = &control;
  QPointer<QWidget> guarded(widget);
  // The control is captured by reference, so it must outlive the subscription; the QPointer turns
  // a destroyed widget into a no-op.
  auto common = [guarded, &control](forms::Change what) {
    if (guarded.isNull()) return;
    switch (what) {
      case forms::Change::Visible: guarded->setVisible(control.Visible()); break;
      case forms::Change::Enabled: guarded->setEnabled(control.Enabled()); break;
      case forms::Change::Hint:
        guarded->setToolTip(QString::fromStdString(control.Hint()));
        // The hint also resets the accessible name, because accessible_name falls back to the hint
        // when the caption is blank.
        guarded->setAccessibleName(accessible_name(control));
        break;
      case forms::Change::Caption: guarded->setAccessibleName(accessible_name(control)); break;
      case forms::Change::Focus:
        if (guarded->focusPolicy() != Qt::NoFocus) guarded->setFocus(Qt::OtherFocusReason);
        break;
      default: break;
    }
  };
  // Visible, Enabled and Hint are pushed once now so the widget starts in step with the control;
  // Focus and Caption wait for a change.
  for (forms::Change what : {forms::Change::Visible, forms::Change::Enabled, forms::Change::Hint}) common(what);
  if (apply) {
    for (forms::Change what : initial) apply(what);
  }
  // The listener holds copies of guarded, common and apply, so it does not depend on bind's
  // locals.
  subscriptions_.push_back(control.subscribe([guarded, common, apply](forms::Control&, forms::Change what) {
    if (guarded.isNull()) return;
    common(what);
    if (apply) apply(what);
  }));
}

QWidget* BindingSet::widget_of(const forms::Control& control) const {
  const auto found = widgets_.find(&control);
  // data() is nullptr when the widget has been destroyed since it was bound.
  return found == widgets_.end() ? nullptr : found->second.data();
}

QWidget* BindingSet::widget_named(const std::string& name) const {
  const auto found = widgets_by_name_.find(name);
  return found == widgets_by_name_.end() ? nullptr : found->second.data();
}

forms::Control* BindingSet::control_of(const QWidget* widget) const {
  // The walk up the parent chain lets a child inside a bound widget resolve to its ancestor's
  // control.
  for (const QWidget* current = widget; current != nullptr; current = current->parentWidget()) {
    const auto found = controls_.find(current);
    if (found != controls_.end()) return found->second;
  }
  return nullptr;
}

}  // namespace sorvin::ui

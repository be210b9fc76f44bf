/*
 * Hands the widgets of a form's controls to an arrangement by control name, then places whatever
 * it left out. take() and add() look a control up inside a scope of the model and mark its name in
 * taken_; place_rest() must run afterwards, since it adds every widget whose name is not yet
 * marked to its parent panel's layout.
 */
#include "ui/qt/form_layout.h"

#include <QGridLayout>
#include <QHBoxLayout>

namespace sorvin::ui {

FormLayout::FormLayout(forms::Form& form, BindingSet& bindings, QWidget* root)
    : form_(form), bindings_(bindings), root_(root) {}

// Depth-first, pre-order: a child is compared before its own descendants and before its later
// siblings, so among duplicate names the first one met wins.
forms::Control* FormLayout::find(forms::Control& from, const std::string& name) const {
  for (forms::Control* child : from.Children()) {
    if (child->Name() == name) return child;
    if (forms::Control* found = find(*child, name)) return found;
  }
  return nullptr;
}

forms::Control* FormLayout::control(const std::string& name) const { return find(form_, name); }

QWidget* FormLayout::take(const std::string& name, const std::string& within) {
  // Names, not controls, are marked, so a second control with the same name is never handed out.
  if (taken_.contains(name)) return nullptr;
  forms::Control* scope = within.empty() ? static_cast<forms::Control*>(&form_) : control(within);
  if (scope == nullptr) return nullptr;
  forms::Control* target = find(*scope, name);
  if (target == nullptr) return nullptr;
  QWidget* widget = bindings_.widget_of(*target);
  if (widget == nullptr) return nullptr;
  taken_.insert(name);
  return widget;
}

QWidget* FormLayout::add(QBoxLayout* layout, const std::string& name, const std::string& within, int stretch) {
  QWidget* widget = take(name, within);
  if (widget != nullptr) layout->addWidget(widget, stretch);
  return widget;
}

void FormLayout::place_rest(QBoxLayout* fallback) { place_rest_of(form_, fallback); }

void FormLayout::place_rest_of(forms::Control& container, QBoxLayout* fallback) {
  // The form's own children go to `fallback`, and so do the children of a control that has no
  // widget.
  QWidget* container_widget = &container == &form_ ? nullptr : bindings_.widget_of(container);
  for (forms::Control* child : container.Children()) {
    QWidget* widget = bindings_.widget_of(*child);
    if (widget != nullptr && !taken_.contains(child->Name())) {
      taken_.insert(child->Name());
      QLayout* target = container_widget != nullptr ? container_widget->layout() : fallback;
      // A panel without a layout gets a horizontal box, so its leftovers line up side by side.
      if (target == nullptr && container_widget != nullptr) target = new QHBoxLayout(container_widget);
      if (auto* box = qobject_cast<QBoxLayout*>(target)) {
        box->addWidget(widget);
      } else if (auto* grid = qobject_cast<QGridLayout*>(target)) {
        // Each leftover takes a new row below the existing ones and spans every column (at least
        // one).
        grid->addWidget(widget, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
      } else if (target != nullptr) {
        target->addWidget(widget);
      }
    }
    // Recurses into every child, taken or not, so an arranged panel's untaken controls still land
    // in that panel.
    place_rest_of(*child, fallback);
  }
}

}  // namespace sorvin::ui

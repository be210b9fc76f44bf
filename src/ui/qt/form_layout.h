// form_layout.h: where the widgets of a form go. The widgets are made first (one per control, under the
// form's root widget); an arrangement then moves each into its place by control name. take() hands out a
// widget only when its control lies inside the given panel in the model, so hiding a panel always hides
// what the model holds in it. Whatever an arrangement leaves out is added at the end of its own panel, so
// every control of the model is drawn somewhere.
// GUI thread only.
#pragma once

#include "platform/forms/form.h"
#include "ui/qt/binding_set.h"

#include <QBoxLayout>
#include <QWidget>

#include <set>
#include <string>

namespace sorvin::ui {

class FormLayout {
 public:
  FormLayout(forms::Form& form, BindingSet& bindings, QWidget* root);

  // The widget of the control `name` if it lies inside the panel `within` (or anywhere on the form when
  // `within` is empty) and was not taken before; nullptr otherwise.
  QWidget* take(const std::string& name, const std::string& within = {});
  // As take(), and adds the widget to `layout` (with the stretch); returns it.
  QWidget* add(QBoxLayout* layout, const std::string& name, const std::string& within = {}, int stretch = 0);
  forms::Control* control(const std::string& name) const;
  forms::Form& form() { return form_; }
  QWidget* root() { return root_; }

  // Adds every widget not taken yet to the layout of its parent panel (or `fallback` for the form's own).
  void place_rest(QBoxLayout* fallback);

 private:
  forms::Control* find(forms::Control& from, const std::string& name) const;
  void place_rest_of(forms::Control& container, QBoxLayout* fallback);

  forms::Form& form_;
  BindingSet& bindings_;
  QWidget* root_;
  std::set<std::string> taken_;
};

// The arrangement of the main window (the player), and the plain arrangement of the other forms.
void arrange_player_form(FormLayout& layout, QBoxLayout* top);
void arrange_plain_form(FormLayout& layout, QBoxLayout* top);

}  // namespace sorvin::ui

// menu_view.h: the menu bar drawn for a form's main menu. Each item becomes a QAction (a QMenu for an item
// with sub-items) named after it, showing its caption, its shortcut text, its check mark, Enabled and
// Visible; choosing it runs the item's user_click. The shortcuts themselves are not registered with Qt: the
// form routes every key (Form::user_key_down), so a shortcut fires exactly once, through the model.
// GUI thread only. The menu bar belongs to its window; subscriptions go into the form's binding set.
#pragma once

#include "platform/forms/menu.h"
#include "ui/qt/binding_set.h"

#include <QMenuBar>

namespace sorvin::ui {

QMenuBar* build_menu_bar(forms::MainMenu& menu, QWidget* parent, BindingSet& bindings);

// "Caption\tCtrl+F" (the part after the tab is drawn right-aligned as the shortcut).
QString menu_text(const forms::MenuItem& item);

}  // namespace sorvin::ui

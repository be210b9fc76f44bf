// control_widgets.h: the widget factory of the view: one real Qt widget per model control, bound both ways.
// Model changes show in the widget (with the widget's own signals blocked, so nothing echoes back); user
// gestures become the control's user_* calls, which run its events inside the handler boundary.
//   list box -> QListWidget      combo box -> QComboBox       track bar -> QSlider
//   speed button -> QToolButton  button -> QPushButton        check box -> QCheckBox
//   edit -> QLineEdit            memo -> QPlainTextEdit       progress bar -> QProgressBar
//   gauge -> LevelMeter          colour box -> QComboBox of colours
//   panel with children -> QFrame (its children are laid out by the form's layout)
//   panel without children, label -> QLabel
// GUI thread only.
#pragma once

#include "platform/forms/control.h"
#include "ui/qt/binding_set.h"

#include <QWidget>

namespace sorvin::ui {

// Creates and binds the widget of `control` alone (not its children) under `parent`. Returns nullptr for
// the kinds drawn elsewhere (forms, the main menu and its items).
QWidget* create_control_widget(forms::Control& control, QWidget* parent, BindingSet& bindings);

// A panel that groups other controls (drawn as a frame), as opposed to a panel that only shows text.
bool is_container_panel(const forms::Control& control);

}  // namespace sorvin::ui

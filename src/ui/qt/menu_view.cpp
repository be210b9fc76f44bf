/*
 * Builds a QMenuBar from a main-menu model by recursing through its items: an item with sub-items
 * becomes a QMenu, and any other item becomes a QAction. bind_action copies each item's state onto
 * its action once. It then subscribes to the item's changes and keeps that subscription in the
 * caller's BindingSet, so later model edits reach the Qt side. Triggering an action hands the
 * click to the model and then re-reads the check state.
 */
#include "ui/qt/menu_view.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace sorvin::ui {
namespace {

void bind_action(forms::MenuItem& item, QAction* action, BindingSet& bindings) {
  action->setObjectName(QString::fromStdString(item.Name()));
  // The subscription lives in the binding set and can outlive the action, so the lambda holds a
  // QPointer and does nothing once Qt has deleted the action.
  QPointer<QAction> guarded(action);
  // The item is captured by reference and must outlive the subscription kept in bindings.
  auto apply = [guarded, &item](forms::Change what) {
    if (guarded.isNull()) return;
    switch (what) {
      case forms::Change::Caption:
      case forms::Change::ShortCut:
        // A caption of "-" turns the action into a separator line.
        guarded->setSeparator(item.Caption() == "-");
        guarded->setText(menu_text(item));
        break;
      case forms::Change::Checked:
        // Only a checked item shows a mark; Qt would draw an empty box on every checkable one.
        guarded->setCheckable(item.Checked());
        guarded->setChecked(item.Checked());
        break;
      case forms::Change::Enabled: guarded->setEnabled(item.Enabled()); break;
      case forms::Change::Visible: guarded->setVisible(item.Visible()); break;
      case forms::Change::Hint: guarded->setStatusTip(QString::fromStdString(item.Hint())); break;
      default: break;
    }
  };
  // Pushes the current state once, because no change notification has arrived yet; the Caption
  // case also writes the shortcut text.
  for (forms::Change what : {forms::Change::Caption, forms::Change::Checked, forms::Change::Enabled,
                             forms::Change::Visible, forms::Change::Hint}) {
    apply(what);
  }
  bindings.keep(item.subscribe([apply](forms::Control&, forms::Change what) { apply(what); }));
}

void add_items(QMenu* menu, const std::vector<forms::MenuItem*>& items, BindingSet& bindings) {
  for (forms::MenuItem* item : items) {
    const std::vector<forms::MenuItem*> sub_items = item->Items();
    if (sub_items.empty()) {
      QAction* action = menu->addAction(QString());
      bind_action(*item, action, bindings);
      // The action is the context object, so the connection ends when the action is deleted.
      QObject::connect(action, &QAction::triggered, action, [item, action] {
        item->user_click();
        // Qt toggles a checkable action on trigger; re-reading Checked after user_click keeps the
        // mark equal to the model's value.
        action->setCheckable(item->Checked());
        action->setChecked(item->Checked());
      });
    } else {
      QMenu* sub_menu = menu->addMenu(QString());
      sub_menu->setObjectName(QString::fromStdString(item->Name()));
      bind_action(*item, sub_menu->menuAction(), bindings);
      add_items(sub_menu, sub_items, bindings);
    }
  }
}

}  // namespace

QString menu_text(const forms::MenuItem& item) {
  QString text = QString::fromStdString(item.Caption());
  const std::string shortcut = forms::ShortCutToText(item.Shortcut());
  // Caption "Open" with shortcut text "Ctrl+O" gives "Open\tCtrl+O"; an empty shortcut text leaves
  // the caption alone.
  if (!shortcut.empty()) text += QLatin1Char('\t') + QString::fromStdString(shortcut);
  return text;
}

QMenuBar* build_menu_bar(forms::MainMenu& menu, QWidget* parent, BindingSet& bindings) {
  // The bar is created with `parent` as its Qt parent, which deletes it.
  auto* bar = new QMenuBar(parent);
  bar->setObjectName(QString::fromStdString(menu.Name()));
  for (forms::MenuItem* top : menu.Items()) {
    QMenu* top_menu = bar->addMenu(QString());
    top_menu->setObjectName(QString::fromStdString(top->Name()));
    bind_action(*top, top_menu->menuAction(), bindings);
    add_items(top_menu, top->Items(), bindings);
  }
  return bar;
}

}  // namespace sorvin::ui

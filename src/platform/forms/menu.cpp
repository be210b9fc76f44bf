/*
 * Lists a form's menu tree, where each item's sub-items are its MenuItem children, and maps a
 * shortcut to an item. find_in searches items depth first: an item is checked before its
 * sub-items, and then its later siblings. MainMenu::dispatch_shortcut uses that search and clicks
 * the first match. MenuItem setters report a change only when the value really differs.
 */
#include "platform/forms/menu.h"

#include "platform/exec/handler_boundary.h"
#include "platform/forms/user_event.h"

namespace sorvin::forms {

namespace {

// Keeps only children whose Kind is MenuItem, in child order; the static_cast relies on that Kind
// check.
std::vector<MenuItem*> menu_items_of(const Control& control) {
  std::vector<MenuItem*> items;
  for (Control* child : control.Children()) {
    if (child->Kind() == ControlKind::MenuItem) {
      items.push_back(static_cast<MenuItem*>(child));
    }
  }
  return items;
}

MenuItem* find_in(const std::vector<MenuItem*>& items, ShortCut shortcut) {
  for (MenuItem* item : items) {
    if (item->Shortcut() == shortcut) {
      return item;
    }
    // The first match in menu order wins, so a duplicate shortcut deeper in the tree or later in
    // the menu is never reached.
    if (MenuItem* found = find_in(item->Items(), shortcut)) {
      return found;
    }
  }
  return nullptr;
}

}  // namespace

void MenuItem::SetCaption(std::string caption) {
  if (caption_ != caption) {
    caption_ = std::move(caption);
    changed(Change::Caption);
  }
}

void MenuItem::SetShortCut(ShortCut shortcut) {
  if (shortcut_ != shortcut) {
    shortcut_ = shortcut;
    changed(Change::ShortCut);
  }
}

void MenuItem::SetChecked(bool checked) {
  if (checked_ != checked) {
    checked_ = checked;
    changed(Change::Checked);
  }
}

std::vector<MenuItem*> MenuItem::Items() const { return menu_items_of(*this); }

void MenuItem::Click() {
  if (Enabled() && OnClick) {
    OnClick(*this);
  }
}

void MenuItem::user_click() {
  run_user_event([&] { Click(); });
}

std::vector<MenuItem*> MainMenu::Items() const { return menu_items_of(*this); }

MenuItem* MainMenu::find_shortcut(ShortCut shortcut) const {
  // A shortcut with its low eight bits zero returns nullptr before any search. This includes 0,
  // the MenuItem default, so items without a shortcut never match it.
  if ((shortcut & 0xFF) == 0) {
    return nullptr;
  }
  return find_in(Items(), shortcut);
}

bool MainMenu::dispatch_shortcut(ShortCut shortcut) {
  MenuItem* item = find_shortcut(shortcut);
  if (item == nullptr) {
    return false;
  }
  // Returns true even when Click skips OnClick because the item is disabled.
  item->Click();
  return true;
}

}  // namespace sorvin::forms

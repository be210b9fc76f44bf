// menu.h: main menu and menu item models (VCL TMainMenu, TMenuItem).
// A menu item has a caption, a shortcut, a check mark, Enabled and Visible, and sub-items (its children).
// Shortcuts are looked up by MainMenu::dispatch_shortcut before the form's key preview, as the VCL does;
// a hidden item's shortcut still works, a disabled item's does not fire (but still takes the key).
// Threads: main thread only.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/control.h"

namespace sorvin::forms {

class MenuItem final : public Control {
 public:
  MenuItem(std::string name, Control* parent, std::string caption, ShortCut shortcut = 0)
      : Control(ControlKind::MenuItem, std::move(name), parent), caption_(std::move(caption)), shortcut_(shortcut) {}

  const std::string& Caption() const { return caption_; }
  void SetCaption(std::string caption);
  ShortCut Shortcut() const { return shortcut_; }
  void SetShortCut(ShortCut shortcut);
  bool Checked() const { return checked_; }
  void SetChecked(bool checked);
  std::vector<MenuItem*> Items() const;  // the sub-items in order

  NotifyEvent OnClick;
  void Click();       // OnClick when enabled (VCL TMenuItem.Click)
  void user_click();  // Click inside the handler boundary

 private:
  std::string caption_;
  ShortCut shortcut_;
  bool checked_ = false;
};

class MainMenu final : public Control {
 public:
  MainMenu(std::string name, Control* parent) : Control(ControlKind::MainMenu, std::move(name), parent) {}

  std::vector<MenuItem*> Items() const;  // the top-level items in order
  // Finds the item (any depth, menu order) with this shortcut. Found: clicks it when it is enabled and
  // returns true; not found: false. Runs in the caller's handler.
  bool dispatch_shortcut(ShortCut shortcut);
  MenuItem* find_shortcut(ShortCut shortcut) const;
};

}  // namespace sorvin::forms

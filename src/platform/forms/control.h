// control.h: the base of every control of the form model that stands in for the VCL.
// A control has a name (the Qt view uses it as objectName), a parent, Visible, Enabled and a hint,
// and one change-notification hook: subscribe() registers a listener that is called after every change
// of a property, so a view can mirror the model. Views turn user gestures into the user_* calls of the
// concrete controls, which run the control's events inside the handler boundary (run_user_event, user_event.h).
// Ownership: a form owns its controls as members; parents and children are borrowed pointers. A control
// unregisters from its parent when destroyed. Controls are neither copyable nor movable.
// Threads: main thread only (every property, event and listener).
// Failure: setters do not throw; events run from code (not from user_* calls) let exceptions through to
// the handler that caused them, as the VCL does.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/forms/keys.h"

namespace sorvin::forms {

class Control;

// What changed; a listener re-reads the property it names.
enum class Change {
  Visible,
  Enabled,
  Hint,
  Caption,    // Caption / Text of panels, labels, buttons, menu items, forms, edits
  Items,      // item list of a list box or combo box (any insert, delete, edit or clear)
  ItemIndex,  // selection of a list box or combo box
  Position,   // track bar / progress bar position, gauge value
  Range,      // Min / Max of a track bar, progress bar or gauge
  Down,       // speed button down state
  Checked,    // check box or menu item check mark
  Lines,      // memo text lines
  Color,      // selected colour of a colour box, or the font colour of a control
  Font,       // font name or size
  ShortCut,   // menu item shortcut
  Focus,      // the control asked for the keyboard focus (SetFocus)
  ReadOnly,
  ModalResult,  // a form's ModalResult was set (a modal loop ends when it is not None)
  Selection,    // memo text selection (SelStart / SelLength)
};

enum class ControlKind {
  Form,
  Panel,
  Label,
  ListBox,
  ComboBox,
  TrackBar,
  SpeedButton,
  Button,
  CheckBox,
  Edit,
  Memo,
  ProgressBar,
  Gauge,
  ColorBox,
  MainMenu,
  MenuItem,
};

// Colour values in the 0x00BBGGRR layout (blue in the high byte); stored as such in the settings file.
using Color = std::int32_t;
inline constexpr Color clBlack = 0x000000;
inline constexpr Color clMaroon = 0x000080;
inline constexpr Color clGreen = 0x008000;
inline constexpr Color clNavy = 0x800000;
inline constexpr Color clTeal = 0x808000;
inline constexpr Color clRed = 0x0000FF;
inline constexpr Color clLime = 0x00FF00;
inline constexpr Color clYellow = 0x00FFFF;
inline constexpr Color clBlue = 0xFF0000;
inline constexpr Color clWhite = 0xFFFFFF;

using NotifyEvent = std::function<void(Control& Sender)>;
using ChangeListener = std::function<void(Control& control, Change what)>;
// Key events of a focused control (VCL OnKeyDown / OnKeyUp): a handler may set Key to 0 to swallow it.
using KeyEvent = std::function<void(Control& Sender, std::uint16_t& Key, ShiftState Shift)>;
// Character event (VCL OnKeyPress): a handler may set Key to 0 to swallow it.
using KeyPressEvent = std::function<void(Control& Sender, char& Key)>;

namespace detail {
// Type-erased side of a listener list, so one Subscription type serves every list.
class ListenerRegistryBase {
 public:
  virtual ~ListenerRegistryBase() = default;
  virtual void remove(std::uint64_t id) = 0;
};
}  // namespace detail

// Keeps a listener registered while alive; destroying or reset()ting it unregisters. Outliving the
// control is harmless.
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<detail::ListenerRegistryBase> registry, std::uint64_t id);
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();
  void reset();

 private:
  std::weak_ptr<detail::ListenerRegistryBase> registry_;
  std::uint64_t id_ = 0;
};

namespace detail {
// A list of listeners that tolerates (un)subscribing while it notifies.
template <class... Args>
class ListenerRegistry final : public ListenerRegistryBase,
                               public std::enable_shared_from_this<ListenerRegistry<Args...>> {
 public:
  Subscription add(std::function<void(Args...)> listener) {
    const std::uint64_t id = ++last_id_;
    listeners_.push_back({id, std::make_shared<std::function<void(Args...)>>(std::move(listener))});
    return Subscription(this->weak_from_this(), id);
  }
  void remove(std::uint64_t id) override {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
  }
  void notify(Args... args) {
    const auto snapshot = listeners_;  // a listener may unsubscribe itself or others
    for (const auto& entry : snapshot) {
      (*entry.second)(args...);
    }
  }

 private:
  std::uint64_t last_id_ = 0;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void(Args...)>>>> listeners_;
};
}  // namespace detail

class Form;

class Control {
 public:
  Control(ControlKind kind, std::string name, Control* parent);
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  ControlKind Kind() const { return kind_; }
  const std::string& Name() const { return name_; }
  Control* Parent() const { return parent_; }
  const std::vector<Control*>& Children() const { return children_; }
  Form* OwnerForm();  // the form at the top of the parent chain; nullptr when there is none

  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  const std::string& Hint() const { return hint_; }
  void SetHint(std::string value);
  // Visible, and every parent visible too.
  bool Showing() const;

  // Asks for the keyboard focus: the owner form records it as its ActiveControl and the view moves
  // the focus (Change::Focus).
  void SetFocus();

  // Listener called after each change of this control (not of its children).
  Subscription subscribe(ChangeListener listener);

  // Key events of this control; the owner form routes keys here (Form::user_key_down).
  KeyEvent OnKeyDown;
  KeyEvent OnKeyUp;
  KeyPressEvent OnKeyPress;

 protected:
  void changed(Change what);

 private:
  void add_child(Control* child);
  void remove_child(Control* child);

  ControlKind kind_;
  std::string name_;
  Control* parent_;
  std::vector<Control*> children_;
  bool visible_ = true;
  bool enabled_ = true;
  std::string hint_;
  std::shared_ptr<detail::ListenerRegistry<Control&, Change>> registry_;
};

}  // namespace sorvin::forms

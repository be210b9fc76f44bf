#include "ui/qt/form_view.h"

#include "platform/forms/key_state.h"
#include "platform/forms/menu.h"
#include "ui/qt/control_widgets.h"
#include "ui/qt/detail/window_frames.h"
#include "ui/qt/form_layout.h"
#include "ui/qt/menu_view.h"
#include "ui/qt/virtual_keys.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMetaObject>
#include <QVBoxLayout>

namespace sorvin::ui {
namespace {

// The list panel of the main window: never shown, its controls are the program's lists.
constexpr const char* kHiddenListPanel = "PanelTest";

forms::ShiftState shift_state(const QKeyEvent& event, uint16_t key, bool pressed) {
  const KeyShift held = key_shift_from_qt(event.modifiers());
  forms::ShiftState shift = 0;
  if (held.shift) shift |= forms::ssShift;
  if (held.ctrl) shift |= forms::ssCtrl;
  if (held.alt) shift |= forms::ssAlt;
  // The platforms disagree on whether a modifier key's own event counts it as held; the handlers expect
  // it held while down and released on the way up.
  const forms::ShiftState own = key == forms::VK_SHIFT     ? forms::ssShift
                                : key == forms::VK_CONTROL ? forms::ssCtrl
                                : key == forms::VK_MENU    ? forms::ssAlt
                                                           : 0;
  if (pressed) shift |= own; else shift &= static_cast<forms::ShiftState>(~own);
  return shift;
}

// The character of a key press (VCL OnKeyPress), 0 for none: ASCII text, or the control characters of the
// keys that produce one.
char key_character(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.size() == 1 && text.at(0).unicode() < 128) return static_cast<char>(text.at(0).unicode());
  switch (event.key()) {
    case Qt::Key_Escape: return 27;
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Tab: return 9;
    default: return 0;
  }
}

}  // namespace

FormView::FormView(forms::Form& form, QWidget* owner) : form_(form) {
  if (form_.Menu() != nullptr) {
    auto* frame = new detail::MainWindowFrame;
    frame->on_close_request = [this] { form_.user_close(); };
    window_ = frame;
  } else {
    auto* frame = new detail::DialogFrame(owner);
    frame->on_close_request = [this] {
      if (form_.border_icons()) form_.user_close();
    };
    window_ = frame;
  }
  build();
}

FormView::~FormView() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
  delete window_.data();
}

void FormView::create_widgets(forms::Control& parent, QWidget* parent_widget) {
  for (forms::Control* child : parent.Children()) {
    if (child->Name() == kHiddenListPanel) continue;
    QWidget* widget = create_control_widget(*child, parent_widget, bindings_);
    if (widget != nullptr && is_container_panel(*child)) create_widgets(*child, widget);
  }
}

void FormView::build() {
  window_->setObjectName(QString::fromStdString(form_.Name()));
  QWidget* root = window_;
  if (auto* main_window = dynamic_cast<detail::MainWindowFrame*>(window_.data())) {
    main_window->setMenuBar(build_menu_bar(*form_.Menu(), main_window, bindings_));
    root = new QWidget(main_window);
    root->setObjectName(QStringLiteral("CentralArea"));
    main_window->setCentralWidget(root);
  }
  create_widgets(form_, root);

  auto* top = new QVBoxLayout(root);
  FormLayout layout(form_, bindings_, root);
  if (layout.control("PanelPlayer") != nullptr) {
    arrange_player_form(layout, top);
  } else {
    arrange_plain_form(layout, top);
  }
  layout.place_rest(top);

  Qt::WindowFlags flags = window_->windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (form_.border_icons()) {
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (form_.Menu() != nullptr) flags |= Qt::WindowMinimizeButtonHint;
  } else {
    flags &= ~(Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
               Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
  }
  if (form_.border_style() != forms::BorderStyle::Sizeable) flags &= ~Qt::WindowMaximizeButtonHint;
  window_->setWindowFlags(flags);
  if (form_.border_style() != forms::BorderStyle::Sizeable && window_->layout() != nullptr) {
    // A fixed border: the window keeps the size its contents ask for.
    window_->layout()->setSizeConstraint(QLayout::SetFixedSize);
  }

  window_->setWindowTitle(QString::fromStdString(form_.Caption()));
  bindings_.keep(form_.subscribe([this](forms::Control&, forms::Change what) {
    if (window_.isNull()) return;
    if (what == forms::Change::Caption) window_->setWindowTitle(QString::fromStdString(form_.Caption()));
    if (what == forms::Change::Visible) follow_visible();
  }));

  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // The program lost the keyboard: the releases of the keys held now go to another program.
    if (now == nullptr) forms::release_all_keys();
    if (now != nullptr && !window_.isNull() && now->window() == window_) {
      form_.user_focus(bindings_.control_of(now));
    }
  });
  follow_visible();
}

void FormView::follow_visible() {
  if (form_.Visible()) {
    // A modal show draws its window in run_modal.
    if (!form_.Modal() && !window_->isVisible()) window_->show();
    return;
  }
  if (window_->isVisible()) {
    window_->hide();
    first_paint_reported_ = false;
    if (!modal_running_ && on_hidden) on_hidden();
  }
}

void FormView::run_modal() {
  modal_running_ = true;
  window_->setWindowModality(Qt::ApplicationModal);
  window_->show();
  window_->raise();
  window_->activateWindow();
  QEventLoop loop;
  forms::Subscription ends = form_.subscribe([this, &loop](forms::Control&, forms::Change what) {
    if ((what == forms::Change::ModalResult && form_.modal_result() != forms::ModalResult::None) ||
        (what == forms::Change::Visible && !form_.Visible())) {
      loop.quit();
    }
  });
  if (form_.modal_result() == forms::ModalResult::None && form_.Visible()) loop.exec(QEventLoop::DialogExec);
  ends.reset();
  window_->hide();
  first_paint_reported_ = false;
  window_->setWindowModality(Qt::NonModal);
  modal_running_ = false;
}

bool FormView::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Paint && !first_paint_reported_ && watched->isWidgetType() && !window_.isNull() &&
      static_cast<QWidget*>(watched)->window() == window_) {
    first_paint_reported_ = true;
    // The first widget of the window to paint (the window itself paints only where its children leave
    // room). Queued: the form hears of it once the whole window is drawn and on the screen.
    QMetaObject::invokeMethod(this, [this] { form_.first_painted(); }, Qt::QueuedConnection);
  }
  if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType() && !window_.isNull()) {
    auto* target = static_cast<QWidget*>(watched);
    // A key travels up the parents when the focus widget ignores it; route it once, at the focus widget.
    QWidget* focus = key_receiver();
    const bool at_focus = focus != nullptr ? target == focus : target == window_;
    if (at_focus && target->window() == window_) return route_key(event, focus);
  }
  return QObject::eventFilter(watched, event);
}

QWidget* FormView::key_receiver() const {
  QWidget* focus = QApplication::focusWidget();
  // A window that is not the active one (no window manager gave it back the keyboard after a dialog)
  // gets its keys at its own focus widget, the one that would have the focus once it is active.
  if (focus == nullptr || focus->window() != window_) focus = window_->focusWidget();
  return focus;
}

bool FormView::route_key(QEvent* event, QWidget* focus) {
  auto* key_event = static_cast<QKeyEvent*>(event);
  const uint16_t key = virtual_key_from_qt(key_event->key(), key_event->modifiers().testFlag(Qt::KeypadModifier));
  forms::Control* focused = bindings_.control_of(focus);
  if (event->type() == QEvent::KeyPress) {
    bool taken = false;
    if (key != 0) taken = form_.user_key_down(focused, key, shift_state(*key_event, key, true));
    const char character = key_character(*key_event);
    if (!taken && character != 0) taken = form_.user_key_press(focused, character);
    return taken;
  }
  // An auto-repeating key sends repeated presses but only one release, as on Windows.
  if (key_event->isAutoRepeat() || key == 0) return false;
  return form_.user_key_up(focused, key, shift_state(*key_event, key, false));
}

}  // namespace sorvin::ui

/*
 * Helpers for Qt view tests, all run on the GUI thread's event loop. wait_until polls a predicate
 * while pumping events. when_modal_opens installs an application-wide event filter that catches
 * the first modal top-level window to be shown and runs the caller's action on it from a
 * zero-delay timer; a second timer removes the watcher if no modal appears before the timeout.
 * TestForm wires its controls' events to append "<control>.<event>" strings to its log, and
 * TestDialog counts timer ticks.
 */
#include "view_test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <memory>

namespace sorvin::ui::testing {
namespace {

// Waits for the first modal top-level window to be shown, then runs the action from the event loop.
class ModalWatcher final : public QObject {
 public:
  explicit ModalWatcher(std::function<void(QWidget&)> action) : action_(std::move(action)) {}

 protected:
  // Returns false in every case, so the filter only observes and never blocks the event. fired_
  // ensures that only the first modal Show schedules the action, even if more modals open before
  // deleteLater runs.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!fired_ && event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget->isWindow() && widget->windowModality() != Qt::NonModal) {
        fired_ = true;
        // The QPointer becomes null if the widget is destroyed before the zero-delay timer fires,
        // so the action is skipped rather than handed a dangling widget.
        QPointer<QWidget> target(widget);
        // Deferring to the event loop lets the Show event finish before the action touches the
        // widget.
        QTimer::singleShot(0, this, [this, target] {
          if (!target.isNull()) action_(*target);
          // Destroying the watcher also removes its event filter from qApp.
          deleteLater();
        });
      }
    }
    return false;
  }

 private:
  std::function<void(QWidget&)> action_;
  bool fired_ = false;
};

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  QElapsedTimer clock;
  clock.start();
  // done() is checked before the timeout, so a predicate that is already true returns true even
  // with a zero timeout.
  while (!done()) {
    if (clock.elapsed() > timeout.count()) return false;
    // Handles pending events for at most 20 ms, then qWait pumps events again during a 5 ms pause,
    // so each round is bounded even when no events arrive.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

void when_modal_opens(std::function<void(QWidget&)> action, std::chrono::milliseconds timeout) {
  auto* watcher = new ModalWatcher(std::move(action));
  qApp->installEventFilter(watcher);
  // The timer uses qApp as its context, so it still fires after the watcher has gone. If the
  // watcher already deleted itself after firing, the guard is null and nothing happens.
  QPointer<ModalWatcher> guarded(watcher);
  QTimer::singleShot(static_cast<int>(timeout.count()), qApp, [guarded] {
    if (!guarded.isNull()) guarded->deleteLater();
  });
}

// The results of both waits are discarded, so a window that never becomes exposed or active does
// not fail here. The test continues and fails later instead.
void show_and_activate(QWidget& window) {
  window.show();
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  (void)QTest::qWaitForWindowExposed(&window);
  (void)QTest::qWaitForWindowActive(&window);
}

TestForm::TestForm() : forms::Form("FormTest", "Sorvin") {
  SetMenu(&MainMenu);
  SetKeyPreview(true);
  set_border_style(forms::BorderStyle::Single);
  // Builds a handler that appends a fixed name, so each control's log entry is set when the
  // handler is wired.
  auto logger = [this](const char* what) { return [this, what](forms::Control&) { log.push_back(what); }; };
  MenuOpen.OnClick = logger("MenuOpen.Click");
  MenuSave.OnClick = logger("MenuSave.Click");
  MenuCloseFile.OnClick = logger("MenuCloseFile.Click");
  MenuRepeat.OnClick = [this](forms::Control&) {
    log.push_back("MenuRepeat.Click");
    // The handler toggles the check mark itself, so each click flips the Checked state and logs
    // the click.
    MenuRepeat.SetChecked(!MenuRepeat.Checked());
  };
  MenuHidden.SetVisible(false);
  MenuHidden.OnClick = logger("MenuHidden.Click");
  SpBtnPlay.SetGroupIndex(1);
  SpBtnPlay.SetAllowAllUp(true);
  SpBtnPlay.SetHint("Play/Start");
  SpBtnPlay.OnClick = [this](forms::Control&) {
    log.push_back(std::string("SpBtnPlay.Click:") + (SpBtnPlay.Down() ? "down" : "up"));
  };
  SpBtnStop.SetGroupIndex(2);
  SpBtnStop.SetAllowAllUp(true);
  // Stop starts down, so tests begin from a known button state.
  SpBtnStop.SetDown(true);
  SpBtnStop.SetHint("Stop");
  SpBtnOpen.SetHint("OpenAudioFile/OpenPlaylist/OpenCDFile");
  SpBtnOpen.OnClick = logger("SpBtnOpen.Click");
  LBoxFiles.SetHint("SorvinPlayerFileList");
  LBoxFiles.OnClick = [this](forms::Control&) { log.push_back("LBoxFiles.Click:" + std::to_string(LBoxFiles.ItemIndex())); };
  LBoxFiles.OnDblClick = logger("LBoxFiles.DblClick");
  LBoxFiles.OnKeyDown = [this](forms::Control&, std::uint16_t& key, forms::ShiftState shift) {
    log.push_back("LBoxFiles.KeyDown:" + std::to_string(key) + ":" + std::to_string(shift));
  };
  LBoxFiles.OnKeyUp = [this](forms::Control&, std::uint16_t& key, forms::ShiftState shift) {
    log.push_back("LBoxFiles.KeyUp:" + std::to_string(key) + ":" + std::to_string(shift));
  };
  CBoxFormat.SetItems({"Rip & Rec file format: Wave audio file", "Rip & Rec file format: TrueAudio file"});
  CBoxFormat.SetItemIndex(0);
  CBoxFormat.OnChange = [this](forms::Control&) { log.push_back("CBoxFormat.Change:" + std::to_string(CBoxFormat.ItemIndex())); };
  TrackBarVol.OnChange = [this](forms::Control&) { log.push_back("TrackBarVol.Change:" + std::to_string(TrackBarVol.Position())); };
  OnKeyDown = [this](forms::Control&, std::uint16_t& key, forms::ShiftState shift) {
    log.push_back("Form.KeyDown:" + std::to_string(key) + ":" + std::to_string(shift));
    // Setting key to 0 lets tests check whether the form's key preview stops the key before it
    // reaches the focused control.
    if (swallow_form_keys) key = 0;
  };
  OnKeyUp = [this](forms::Control&, std::uint16_t& key, forms::ShiftState shift) {
    log.push_back("Form.KeyUp:" + std::to_string(key) + ":" + std::to_string(shift));
  };
  OnKeyPress = [this](forms::Control&, char& key) { log.push_back("Form.KeyPress:" + std::to_string(int(key))); };
  OnClose = [this](forms::Control&, forms::CloseAction& action) {
    log.push_back("Form.Close");
    // CloseAction::None keeps the form open, so a close request is only logged.
    action = forms::CloseAction::None;
  };
  ColorBoxATxt.OnChange = [this](forms::Control&) {
    log.push_back("ColorBoxATxt.Change:" + std::to_string(ColorBoxATxt.Selected()));
  };
  EditVolumeID.SetText("SorvinDisc");
  EditVolumeID.OnChange = [this](forms::Control&) { log.push_back("EditVolumeID.Change:" + EditVolumeID.Text()); };
  chkOption.OnClick = [this](forms::Control&) {
    log.push_back(std::string("chkOption.Click:") + (chkOption.Checked() ? "checked" : "unchecked"));
  };
  PanelTest.SetVisible(false);
}

TestDialog::TestDialog() : forms::Form("FormDialog", "Warning") {
  set_border_style(forms::BorderStyle::Dialog);
  set_border_icons(false);
  BtnOK.SetModalResult(forms::ModalResult::OK);
  // The tick count gives tests a counter to check that the timer is running.
  TimerTick.OnTimer = [this](forms::Timer&) { ++ticks; };
}

}  // namespace sorvin::ui::testing

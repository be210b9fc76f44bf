// qt_timer_service.h: the timer service of the real program: one QTimer per active model timer, so model
// timers tick in the Qt event loop, also inside the nested loops of modal dialogs - including a dialog
// that the timer's own handler opened, as Windows delivers WM_TIMER there too (the handler guards itself).
// Like WM_TIMER, ticks do not pile up: while one tick waits to run, the next is dropped.
// GUI thread only. Install it (forms::install_timer_service) before the forms are created and uninstall it
// before destroying it. The service borrows the timers; a destroyed timer is forgotten.
#pragma once

#include "platform/forms/timer.h"

#include <QTimer>

#include <memory>
#include <unordered_map>

namespace sorvin::ui {

class QtTimerService final : public forms::TimerService {
 public:
  QtTimerService() = default;
  ~QtTimerService() override;
  QtTimerService(const QtTimerService&) = delete;
  QtTimerService& operator=(const QtTimerService&) = delete;

  void timer_changed(forms::Timer& timer) override;
  void timer_destroyed(forms::Timer& timer) override;

  // Timers counting now (for tests).
  std::size_t running_count() const;

 private:
  struct Entry {
    std::unique_ptr<QTimer> timer;
    bool tick_queued = false;
  };
  void tick(forms::Timer* timer);

  std::unordered_map<forms::Timer*, Entry> timers_;
};

}  // namespace sorvin::ui

#include "ui/qt/qt_timer_service.h"

#include <QMetaObject>

namespace sorvin::ui {

QtTimerService::~QtTimerService() {
  for (auto& [timer, entry] : timers_) entry.timer->stop();
}

void QtTimerService::timer_changed(forms::Timer& timer) {
  auto found = timers_.find(&timer);
  if (!timer.active()) {
    if (found != timers_.end()) found->second.timer->stop();
    return;
  }
  if (found == timers_.end()) {
    auto qt_timer = std::make_unique<QTimer>();
    // Coarse timers may fire up to 5 % late, like the system's message timers; precise ones cost wake-ups.
    qt_timer->setTimerType(Qt::CoarseTimer);
    forms::Timer* model = &timer;
    QTimer* raw = qt_timer.get();
    QObject::connect(raw, &QTimer::timeout, raw, [this, model, raw] {
      auto entry = timers_.find(model);
      if (entry == timers_.end() || entry->second.tick_queued) return;
      entry->second.tick_queued = true;
      // Qt never re-enters a QTimer's own timeout; running the tick as a posted call frees the QTimer, so
      // it can tick again in a modal loop the handler opens.
      QMetaObject::invokeMethod(raw, [this, model] { tick(model); }, Qt::QueuedConnection);
    });
    found = timers_.emplace(&timer, Entry{std::move(qt_timer), false}).first;
  }
  // Any change restarts the count, as a new SetTimer does.
  found->second.timer->start(static_cast<int>(timer.Interval()));
}

void QtTimerService::tick(forms::Timer* timer) {
  auto entry = timers_.find(timer);
  if (entry == timers_.end()) return;
  entry->second.tick_queued = false;
  timer->fire();
}

void QtTimerService::timer_destroyed(forms::Timer& timer) {
  auto found = timers_.find(&timer);
  if (found == timers_.end()) return;
  // The timer may be destroyed by its own tick: stop now, free the QTimer (and with it any queued tick)
  // once its signal has returned.
  QTimer* qt_timer = found->second.timer.release();
  timers_.erase(found);
  qt_timer->stop();
  qt_timer->disconnect();
  qt_timer->deleteLater();
}

std::size_t QtTimerService::running_count() const {
  std::size_t count = 0;
  for (const auto& [timer, entry] : timers_) count += entry.timer->isActive() ? 1 : 0;
  return count;
}

}  // namespace sorvin::ui

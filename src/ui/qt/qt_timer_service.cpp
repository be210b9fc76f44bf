#include "ui/qt/qt_timer_service.h"

namespace sorvin::ui {

QtTimerService::~QtTimerService() {
  for (auto& [timer, qt_timer] : timers_) qt_timer->stop();
}

void QtTimerService::timer_changed(forms::Timer& timer) {
  auto found = timers_.find(&timer);
  if (!timer.active()) {
    if (found != timers_.end()) found->second->stop();
    return;
  }
  if (found == timers_.end()) {
    auto qt_timer = std::make_unique<QTimer>();
    // Coarse timers may fire up to 5 % late, like the system's message timers; precise ones cost wake-ups.
    qt_timer->setTimerType(Qt::CoarseTimer);
    forms::Timer* model = &timer;
    QObject::connect(qt_timer.get(), &QTimer::timeout, qt_timer.get(), [model] { model->fire(); });
    found = timers_.emplace(&timer, std::move(qt_timer)).first;
  }
  // Any change restarts the count, as a new SetTimer does.
  found->second->start(static_cast<int>(timer.Interval()));
}

void QtTimerService::timer_destroyed(forms::Timer& timer) {
  auto found = timers_.find(&timer);
  if (found == timers_.end()) return;
  // The timer may be destroyed by its own tick: stop now, free the QTimer once its signal has returned.
  QTimer* qt_timer = found->second.release();
  timers_.erase(found);
  qt_timer->stop();
  qt_timer->disconnect();
  qt_timer->deleteLater();
}

std::size_t QtTimerService::running_count() const {
  std::size_t count = 0;
  for (const auto& [timer, qt_timer] : timers_) count += qt_timer->isActive() ? 1 : 0;
  return count;
}

}  // namespace sorvin::ui

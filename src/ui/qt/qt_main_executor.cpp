#include "ui/qt/qt_main_executor.h"

#include "platform/exec/handler_boundary.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <stdexcept>

namespace sorvin::ui {

QtMainExecutor::QtMainExecutor()
    : main_thread_(std::this_thread::get_id()), receiver_(std::make_unique<QObject>()) {
  if (QCoreApplication::instance() == nullptr) {
    throw std::logic_error("The Qt main executor needs a QApplication");
  }
}

QtMainExecutor::~QtMainExecutor() = default;

void QtMainExecutor::post(std::function<void()> fn) {
  // A queued invocation is a posted event: thread-safe, and run in posting order for one receiver.
  QMetaObject::invokeMethod(
      receiver_.get(), [fn = std::move(fn)] { run_handler(fn); }, Qt::QueuedConnection);
}

bool QtMainExecutor::is_main_thread() const { return std::this_thread::get_id() == main_thread_; }

}  // namespace sorvin::ui

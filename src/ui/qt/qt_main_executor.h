// qt_main_executor.h: the main-thread executor of the real program, a queued call into the Qt event loop.
// Construct it on the GUI thread after the QApplication; that thread is the main thread. post() may be called
// from any thread; posted functions run in order on the GUI thread, inside the handler boundary, when the
// event loop (or a modal dialog's nested loop) next processes events. Functions still queued when the
// executor is destroyed are dropped. Uninstall it (install_main_executor(nullptr)) before destroying it.
#pragma once

#include "platform/exec/main_executor.h"

#include <QObject>

#include <functional>
#include <memory>
#include <thread>

namespace sorvin::ui {

class QtMainExecutor final : public MainExecutor {
 public:
  QtMainExecutor();
  ~QtMainExecutor() override;
  QtMainExecutor(const QtMainExecutor&) = delete;
  QtMainExecutor& operator=(const QtMainExecutor&) = delete;

  void post(std::function<void()> fn) override;
  bool is_main_thread() const override;

 private:
  std::thread::id main_thread_;
  // Receiver of the queued calls; lives on the GUI thread, so its calls run there.
  std::unique_ptr<QObject> receiver_;
};

}  // namespace sorvin::ui

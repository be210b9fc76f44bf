// window_frames.h: the top-level widgets of the form windows. Both hand the title bar's close button (and a
// dialog's Esc) to a callback instead of closing, so the form's own close rules decide. GUI thread only.
#pragma once

#include <QCloseEvent>
#include <QDialog>
#include <QMainWindow>

#include <functional>

namespace sorvin::ui::detail {

class MainWindowFrame final : public QMainWindow {
 public:
  using QMainWindow::QMainWindow;
  std::function<void()> on_close_request;

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (on_close_request) on_close_request();
  }
};

class DialogFrame final : public QDialog {
 public:
  using QDialog::QDialog;
  std::function<void()> on_close_request;

  // Esc (QDialog's reject) does not close a form; its keys go to the form like any other.
  void reject() override {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (on_close_request) on_close_request();
  }
};

}  // namespace sorvin::ui::detail

// headless_program.h: what every window test fixture sets up around the program: a private test folder
// (its "public" root and "runtime" folder in SORVIN_PUBLIC_DIR and XDG_RUNTIME_DIR), the loop executor the
// burning engine's events reach the window through, the virtual clock with its timer service, scripted
// dialogs, a shell that records what it opens, the error sink, and a process end that stops the handler
// instead of the test. Header-only.
//
// A fixture built on it creates program_ and resets it in its own destructor, before the devices and MIDI
// library it lent the program go; this base then uninstalls the services, points the drive registry at
// empty folders and removes the test folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_environment.h"
#include "app/form1_player.h"
#include "app/program.h"
#include "platform/drives/drive_registry.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"
#include "platform/exec/tick_clock.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/forms/shell.h"
#include "platform/forms/timer.h"
#include "platform/forms/virtual_timer_service.h"

namespace sorvin::app::testing {

struct ProcessEnded : EAbort {};

class RecordingShell final : public forms::Shell {
 public:
  bool open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

class HeadlessProgram : public ::testing::Test {
 public:
  // The test folder is <temporary folder>/<prefix><process id>-<suite>-<test>, made afresh.
  explicit HeadlessProgram(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root_ = std::filesystem::temp_directory_path() /
            (prefix + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "public");
    std::filesystem::create_directories(root_ / "runtime");
    ::setenv("SORVIN_PUBLIC_DIR", (root_ / "public").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    install_main_executor(&executor_);
    install_tick_clock(&clock_);
    forms::install_timer_service(&timers_);
    forms::install_dialogs(&dialogs_);
    forms::install_shell(&shell_);
    set_error_sink([this](const std::string& text) { errors_.push_back(text); });
  }
  ~HeadlessProgram() override {
    program_.reset();
    forms::install_shell(nullptr);
    forms::install_dialogs(nullptr);
    forms::install_timer_service(nullptr);
    install_tick_clock(nullptr);
    install_main_executor(nullptr);
    set_error_sink({});
    drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "none"});
    std::error_code error;
    std::filesystem::remove_all(root_, error);
  }
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;

  TForm1Player& window() { return program_->Form1Player(); }
  Program& program() { return *program_; }

  std::string path(const std::string& name) const { return (root_ / name).string(); }
  // Writes text to a file below the test folder (folders created) and returns its path.
  std::string write_text(const std::string& name, const std::string& text) const {
    const auto file = root_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    return file.string();
  }

  // The program's environment: "/usr/bin/sorvin" with these arguments, the devices, and a process end
  // that counts itself and throws ProcessEnded.
  AppEnvironment environment(const DeviceLists& devices, std::vector<std::string> arguments = {}) {
    AppEnvironment environment;
    environment.command_line.push_back("/usr/bin/sorvin");
    for (auto& argument : arguments) environment.command_line.push_back(std::move(argument));
    environment.devices = &devices;
    environment.end_process = [this] {
      ++process_ends_;
      throw ProcessEnded();
    };
    return environment;
  }

  std::filesystem::path root_;
  LoopExecutor executor_;  // the burning engine's events reach the window through it
  VirtualTickClock clock_{100000};
  forms::VirtualTimerService timers_{clock_};
  forms::ScriptedDialogs dialogs_;
  RecordingShell shell_;
  std::vector<std::string> errors_;
  int process_ends_ = 0;
  std::unique_ptr<Program> program_;
};

}  // namespace sorvin::app::testing

#include "app_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/drives/drive_registry.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/timer.h"

namespace sorvin::app::testing {

AppFixture::AppFixture() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  root_ = std::filesystem::temp_directory_path() /
          ("sorvin-app-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
  std::filesystem::remove_all(root_);
  std::filesystem::create_directories(root_ / "public");
  std::filesystem::create_directories(root_ / "runtime");
  ::setenv("SORVIN_PUBLIC_DIR", (root_ / "public").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
  std::filesystem::create_directories(root_ / "drives" / "0-D");
  std::filesystem::create_directories(root_ / "drives" / "1-E");
  drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "drives"});
  install_main_executor(&executor_);
  install_tick_clock(&clock_);
  forms::install_timer_service(&timers_);
  forms::install_dialogs(&dialogs_);
  forms::install_shell(&shell_);
  set_error_sink([this](const std::string& text) { errors_.push_back(text); });
}

AppFixture::~AppFixture() {
  program_.reset();
  install_main_executor(nullptr);
  drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "none"});
  forms::install_shell(nullptr);
  forms::install_dialogs(nullptr);
  forms::install_timer_service(nullptr);
  install_tick_clock(nullptr);
  set_error_sink({});
  std::error_code error;
  std::filesystem::remove_all(root_, error);
}

void AppFixture::create(std::vector<std::string> arguments) {
  AppEnvironment environment;
  environment.command_line.push_back("/usr/bin/sorvin");
  for (auto& argument : arguments) environment.command_line.push_back(std::move(argument));
  environment.devices = &devices_;
  environment.library_present = library_present_;
  environment.data_folder = data_folder_;
  environment.midi = midi_library_ != nullptr ? midi_library_ : midi_;
  environment.end_process = [this] {
    ++process_ends_;
    throw ProcessEnded();
  };
  program_ = std::make_unique<Program>(std::move(environment));
}

void AppFixture::start(std::vector<std::string> arguments) {
  create(std::move(arguments));
  program_->start();
}

std::string AppFixture::write_file(const std::string& name, const std::string& bytes) const {
  const auto file = root_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  return file.string();
}

std::string AppFixture::read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string AppFixture::settings_file() const { return (root_ / "public/SVRegistration/Sorvin4Properties").string(); }

void AppFixture::write_settings(const std::vector<std::string>& lines) const {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  write_file("public/SVRegistration/Sorvin4Properties", text);
}

std::vector<std::string> AppFixture::sample_settings() {
  return {"Sorvin4PropFile",
          "1",       // play device
          "1",       // optical drive
          "1",       // record device
          "5000",    // volume
          "Repeat",  //
          "Random",  //
          "3000",    // record volume
          "3",       // format: FLAC
          "2",       // open dialog filter
          "0",       //
          "MyDisc",  // volume label
          "256",     // cache
          "EQ",      // equaliser panel shown
          "2",       // add-file dialog filter
          "0", "4", "8", "12", "16", "20", "24", "28", "32", "40",
          "-1",      // MIDI device (no MIDI layer: no list)
          "1234",    // lyrics sync
          "255",     // colour
          "3",       // font size index
          "2",       // 48000 Hz
          "2",       // 24 bits
          "0",       // 512
          "0", "0"};
}

void AppFixture::expect_lists_aligned() {
  auto& w = window();
  EXPECT_EQ(w.LBoxShortCut.Count(), w.LBoxFiles.Count());
  EXPECT_EQ(w.LBoxCDdrive.Count(), w.LBoxFiles.Count());
  EXPECT_EQ(w.LBoxCDTracknr.Count(), w.LBoxFiles.Count());
  EXPECT_EQ(w.LBoxShortCut.ItemIndex(), w.LBoxFiles.ItemIndex());
  EXPECT_EQ(w.LBoxCDdrive.ItemIndex(), w.LBoxFiles.ItemIndex());
  EXPECT_EQ(w.LBoxCDTracknr.ItemIndex(), w.LBoxFiles.ItemIndex());
  if (w.LBoxFiles.Count() > 0) {
    EXPECT_EQ(w.LBoxFiles.ItemIndex(), w.Selected);
  }
}

}  // namespace sorvin::app::testing

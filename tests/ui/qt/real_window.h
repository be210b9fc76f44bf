// real_window.h: the real program in a real window under its own Xvfb, driven by keys only (xdotool).
// Each test gets a private root (public folder, temporary folder, configuration with a desktop folder,
// an empty virtual drive); the program needs the test sound server for its playback device.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sorvin::ui::testing {

// Starts `words` with the environment plus (or replaced by) `extra_env`; stdout and stderr go to `log`,
// `pass_fd` (when set) becomes the child's descriptor 3. Returns the process id, or -1.
pid_t spawn(const std::vector<std::string>& words, const std::vector<std::string>& extra_env,
            const std::string& log = "/dev/null", int pass_fd = -1);

// Polls done() every 100 ms until it holds or `limit` has passed; returns done().
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit);

bool on_path(const char* tool);

class RealWindowTest : public ::testing::Test {
 protected:
  // Skips without Xvfb, xdotool, sox or the test sound server; fails when the server is named but silent.
  void SetUp() override;
  void TearDown() override;

  // Settings of a finished first run: `format` is the rip (and record) format index, `rate` and `bits`
  // the indexes of the record sample rate (11025, 44100, 48000, ...) and bits (8, 16, 24, 32).
  void write_settings(int format, int rate = 1, int bits = 1);
  std::filesystem::path settings() const;
  std::filesystem::path ripped(const std::string& name) const;
  std::filesystem::path temp_folder() const;  // the program's private temporary folder

  int xdo(const std::string& args);
  // Sends keys, then lets the window (and a dialog it opens) settle.
  void keys(const std::string& args);
  bool window_shown(const std::string& name_pattern);
  // Waits until a window whose title matches the pattern is shown (`shown`) or gone.
  bool wait_window(const std::string& name_pattern, bool shown, std::chrono::seconds limit = std::chrono::seconds(30));
  // Starts the program and waits for its main window, which it activates.
  void launch();
  // Alt and arrows to the File menu's entry `entry` (0 = the first), then Enter.
  void file_menu(int entry);
  // The exit status once the program has ended within `limit` (128 + N when signal N ended it, as a shell
  // says); -1 when it still runs.
  int wait_for_exit(std::chrono::seconds limit);
  std::string program_log() const;

  std::filesystem::path root_, program_;
  std::string display_;
  pid_t xvfb_ = -1, app_ = -1;
};

}  // namespace sorvin::ui::testing

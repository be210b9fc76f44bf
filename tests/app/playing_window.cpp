/*
 * Sets up a test window whose sound system is three fake playback devices and whose CD tracks come
 * from a registry-backed source. Both are installed when the window is built and removed on
 * destruction, after the program is reset. Helpers collect what the devices played, add rows to
 * the four parallel lists, and run the main thread's executor while the clock moves on.
 */
#include "playing_window.h"

#include <cstdlib>
#include <filesystem>

#include "platform/forms/cd_tracks.h"

namespace sorvin::app::testing {

PlayingWindow::PlayingWindow() {
  sinks_.push_back(&sound_.add_playback_device("Speakers", "speakers"));
  sinks_.push_back(&sound_.add_playback_device("Headphones", "headphones"));
  sinks_.push_back(&sound_.add_playback_device("Default", "default"));
  audio::install_sound_system(&sound_);
  forms::install_cd_track_source(&tracks_);
}

PlayingWindow::~PlayingWindow() {
  program_.reset();  // the window's outputs close before the devices go
  forms::install_cd_track_source(nullptr);
  audio::install_sound_system(nullptr);
}

void PlayingWindow::SetUp() {
  midi_ = nullptr;
  write_settings(sample_settings());
}

void PlayingWindow::begin() {
  start();
  window().SpBtnRandom.SetDown(false);
  window().RepeatPlay = false;
}

void PlayingWindow::add_entry(const std::string& path, const std::string& drive, const std::string& track) {
  // The shown name is only the last path component, so "/m/a.wav" shows "a.wav". Adding to all
  // four lists keeps their rows aligned by index.
  w().LBoxFiles.Add(std::filesystem::path(path).filename().string());
  w().LBoxShortCut.Add(path);
  w().LBoxCDdrive.Add(drive);
  w().LBoxCDTracknr.Add(track);
}

std::vector<std::uint8_t> PlayingWindow::played() const {
  std::vector<std::uint8_t> all;
  // Bytes are appended one sink at a time, in the order the constructor added them.
  for (auto* sink : sinks_) {
    auto bytes = sink->played();
    all.insert(all.end(), bytes.begin(), bytes.end());
  }
  return all;
}

std::vector<std::vector<std::uint8_t>> PlayingWindow::played_pieces() const {
  std::vector<std::vector<std::uint8_t>> all;
  for (auto* sink : sinks_) {
    auto pieces = sink->played_pieces();
    all.insert(all.end(), pieces.begin(), pieces.end());
  }
  return all;
}

void PlayingWindow::clear_played() {
  for (auto* sink : sinks_) sink->clear_played();
}

std::string PlayingWindow::last_text() const {
  const auto texts = dialogs_.texts();
  // Returns an empty string when no dialog text was logged.
  return texts.empty() ? std::string() : texts.back();
}

bool PlayingWindow::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return executor_.run_until(
      [&] {
        // Each turn moves the clock 10 ms before done() is checked, so anything waiting on that
        // clock comes due as the turns go by.
        clock_.advance(10);
        return done();
      },
      timeout);
}

int PlayingWindow::run(const std::string& command) {
  // Both output streams are discarded. The result is std::system's raw status, not a decoded exit
  // code.
  return std::system((command + " >/dev/null 2>&1").c_str());
}

}  // namespace sorvin::app::testing

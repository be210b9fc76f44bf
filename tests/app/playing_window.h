// playing_window.h: the window of the app tests with sound: three fake play devices on the virtual clock,
// entries added as the open command adds them, what the devices played, and bounded runs of the main
// thread that move the clock on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/cd_track_source.h"
#include "app_fixture.h"
#include "platform/audio/fake_sound_system.h"
#include "platform/exec/tick_clock.h"

namespace sorvin::app::testing {

// On the test's clock the output plays as fast as it can pull (its device's waits move that clock), so
// on a busy machine an entry can play out before the main thread has done its next step. While one of
// these lives, the waits and the sound run on the system's clock instead; the window's timers keep to
// run_until's turns.
class RealTimeSound {
 public:
  RealTimeSound() : virtual_clock_(tick_clock()) { install_tick_clock(&real_clock_); }
  ~RealTimeSound() { install_tick_clock(&virtual_clock_); }
  RealTimeSound(const RealTimeSound&) = delete;
  RealTimeSound& operator=(const RealTimeSound&) = delete;

 private:
  SystemTickClock real_clock_;
  TickClock& virtual_clock_;
};

class PlayingWindow : public AppFixture {
 public:
  PlayingWindow();
  ~PlayingWindow() override;
  void SetUp() override;

  // Starts the program; random play and repeat off.
  void begin();
  TForm1Player& w() { return window(); }
  // Adds an entry to the four lists, as the open command does.
  void add_entry(const std::string& path, const std::string& drive = "None", const std::string& track = "0");
  // Every byte the devices played, in order (the format of the window's output: 16-bit stereo 44.1 kHz).
  std::vector<std::uint8_t> played() const;
  // The same, cut where the output opened or dropped a device stream (see FakeSink::played_pieces).
  std::vector<std::vector<std::uint8_t>> played_pieces() const;
  void clear_played();
  std::string last_text() const;
  void play() { w().SpBtnPlay.user_click(); }
  // Runs the main thread's work, 10 ms of the clock a turn, until done() or the (real) timeout.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
  // Runs a shell command, its output dropped; its status.
  static int run(const std::string& command);

  audio::FakeSoundSystem sound_;
  std::vector<audio::FakeSink*> sinks_;
  RegistryCdTracks tracks_;
};

}  // namespace sorvin::app::testing

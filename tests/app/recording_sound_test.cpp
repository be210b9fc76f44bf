// Recording on the real sound path: the test script's private PulseAudio server, whose "rec" sink (fed
// by paplay with a 1 kHz tone) is monitored by the default source. About 3 s are recorded into each
// target of the record dialog through the window's handlers; each file is decoded by its format's own
// tool (ffmpeg where the format has none here) and must hold the tone at 1,000 +/- 2 Hz for 3 +/- 0.5 s.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/window_components.h"
#include "app_fixture.h"
#include "platform/audio/sound_system.h"
#include "platform/exec/main_executor.h"
#include "support/command_output.h"
#include "support/sound_server.h"

namespace sorvin::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sorvin::testing::capture_output;
using sorvin::testing::sound_check;
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }


class RecordingSound : public AppFixture {
 public:
  void SetUp() override {
    SORVIN_REQUIRE_SOUND_SERVER();
    install_tick_clock(nullptr);  // real time: the busy waits and the device run on the same clock
    install_main_executor(&loop_);
    devices_.record.clear();
    for (const auto& device : audio::sound_system().capture_devices()) devices_.record.push_back(device.name);
    ASSERT_FALSE(devices_.record.empty());
    write_settings(sample_settings());  // 48,000 Hz, 24 bits
    start();
    window().CBoxRec.SetItemIndex(0);  // "default": the server's default source, rec.monitor
    window().CBoxRecChange(window().CBoxRec);
    fs::create_directories(path("rec"));
    const std::string tone = path("tone.wav");
    ASSERT_EQ(run("sox -n -r 44100 -c 2 -b 16 '" + tone + "' synth 120 sine 1000 gain -6"), 0);
    player_ = std::atoi(
        capture_output("sh -c 'paplay --device=rec \"" + tone + "\" >/dev/null 2>&1 & echo $!'").c_str());
    std::this_thread::sleep_for(500ms);
  }
  void TearDown() override {
    if (player_ > 0) {
      ::kill(player_, SIGTERM);
      for (int i = 0; i < 50 && ::kill(player_, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
    }
    program_.reset();
    install_main_executor(nullptr);
  }

  LoopExecutor loop_;
  int player_ = 0;
};

TEST_F(RecordingSound, EachTargetHoldsTheToneAtItsRateAndLength) {
  struct Case {
    int filter;
    const char* extension;
    const char* decode;  // %IN% -> %OUT% (a WAV file)
    const char* rate;
    const char* bits;
  };
  const Case cases[] = {
      {1, ".wav", "cp %IN% %OUT%", "48000", "24"},
      {2, ".tta", "ffmpeg -v error -y -i %IN% %OUT%", "44100", "16"},
      {3, ".ogg", "oggdec -Q -o %OUT% %IN%", "44100", "16"},
      {4, ".flac", "flac -s -d -o %OUT% %IN%", "44100", "16"},
      {5, ".ape", "ffmpeg -v error -y -i %IN% %OUT%", "44100", "16"},
      {6, ".mpc", "mpcdec %IN% %OUT%", "44100", "16"},
      {7, ".wv", "wvunpack -q -y %IN% -o %OUT%", "44100", "16"},
  };
  auto& w = window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const std::string target = path(std::string("rec/take") + c.extension);
    dialogs_.choose({target}, c.filter);
    w.SpBtnRec.user_click();
    ASSERT_TRUE(w.WillRec);
    w.RecordingStartSequence(true);
    std::this_thread::sleep_for(3s);
    w.MenuCloseRec.user_click();
    ASSERT_TRUE(loop_.run_until([&] { return !w.ClosingRec; }, 60s));
    ASSERT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(w.RecordTempFile()));

    const std::string decoded = path("rec/decoded.wav");
    std::string command = c.decode;
    command.replace(command.find("%IN%"), 4, "'" + target + "'");
    command.replace(command.find("%OUT%"), 5, "'" + decoded + "'");
    ASSERT_EQ(run(command), 0) << command;
    EXPECT_EQ(capture_output("soxi -r '" + decoded + "'"), c.rate);
    EXPECT_EQ(capture_output("soxi -b '" + decoded + "'"), c.bits);
    const auto tone = sound_check("tone '" + decoded + "'");
    ASSERT_TRUE(tone.count("freq")) << "no tone found";
    EXPECT_NEAR(std::atof(tone.at("freq").c_str()), 1000.0, 2.0);
    EXPECT_NEAR(std::atof(tone.at("frames").c_str()) / std::atof(c.rate), 3.0, 0.5);
    fs::remove(decoded);
    fs::remove(target);
  }
  // WMA: the message instead, nothing armed.
  dialogs_.choose({path("rec/take.wma")}, 8);
  w.SpBtnRec.user_click();
  EXPECT_FALSE(w.WillRec);
  EXPECT_EQ(dialogs_.texts().back(),
            "Lossless WMA cannot be written on this system. Please choose another recording format.");
  EXPECT_TRUE(fs::is_empty(path("rec")));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace sorvin::app::testing

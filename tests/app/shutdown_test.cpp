// Ending the program while a conversion run works: Quit, Esc and the ejected tray take the orderly path
// and the close waits for the run; with nothing running Esc still ends at once. The save question.
#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.h"
#include "support/wav_fixtures.h"
#include "platform/exec/main_executor.h"

namespace sorvin::app::testing {
namespace {

namespace fs = std::filesystem;
using forms::ModalResult;

// A long 16-bit stereo WAV, so that a run is still busy when the test acts.
std::string long_wav(int seconds) {
  std::string pcm;
  const int frames = 44100 * seconds;
  pcm.reserve(static_cast<std::size_t>(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    const auto s = static_cast<std::int16_t>(std::sin(i * 0.0627) * 9000 + (i % 31));
    pcm += {static_cast<char>(s), static_cast<char>(s >> 8), static_cast<char>(s), static_cast<char>(s >> 8)};
  }
  return sorvin::testing::pcm_wav(pcm);
}

class ShutDown : public AppFixture {
 public:
  void SetUp() override {
    install_main_executor(&loop_);
    ::setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);  // no desktop folder: no link
    write_settings(sample_settings());
    start();
  }
  void TearDown() override {
    program_.reset();
    install_main_executor(nullptr);
  }
  // Starts a run over two long files and returns while the first is being written.
  void start_run() {
    const std::string a = write_file("m/a.wav", long_wav(20));
    const std::string b = write_file("m/b.wav", long_wav(20));
    dialogs_.choose({a, b}, 1);
    dialogs_.answer(ModalResult::No);
    window().SpBtnRipFile.user_click();
    ASSERT_TRUE(window().Ripping);
  }
  std::string ripped(const std::string& name) { return (root_ / "public/Sorvin4/RippedFiles" / name).string(); }
  void wait_for_end() {
    ASSERT_TRUE(loop_.run_until([this] { return process_ends_ > 0; }, std::chrono::seconds(60)));
  }
  LoopExecutor loop_;
};

TEST_F(ShutDown, EscDuringARunClosesInOrder) {
  start_run();
  window().user_key_press(&window().LBoxFiles, 27);
  EXPECT_EQ(process_ends_, 0) << "the run is still writing";
  EXPECT_TRUE(window().WillCloseApp);
  wait_for_end();
  // The stopped entry is a finished file; the second entry never started; the settings were written.
  EXPECT_TRUE(fs::exists(ripped("a.flac")));
  EXPECT_FALSE(fs::exists(ripped("b.flac")));
  EXPECT_TRUE(fs::exists(settings_file()));
  for (const auto& entry : fs::directory_iterator(ripped(""))) {
    EXPECT_EQ(entry.path().filename().string().rfind(".sorvin-part", 0), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(ShutDown, QuitWithTheTrayEjectedDuringARunClosesInOrder) {
  start_run();
  window().LBoxMessages.Add("The disc tray is ejected.");
  window().SpBtnClose.user_click();
  EXPECT_EQ(process_ends_, 0);
  wait_for_end();
  EXPECT_TRUE(fs::exists(ripped("a.flac")));
  EXPECT_TRUE(fs::exists(settings_file()));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(ShutDown, QuitDuringARunAsksAboutTheUsersChangedPlaylistOnceItIsBack) {
  auto& w = window();
  const std::string list = write_file("l.slist", "/m/x.wav\r\nNone\r\n");
  w.sStrtFileName = list;
  w.LoadStrtFile();
  w.ListChange = true;
  start_run();
  // The first question is about the run's own list, which has no changes: nothing is asked then.
  dialogs_.answer(ModalResult::Yes);  // the user's list, once it is back
  w.SpBtnClose.user_click();
  wait_for_end();
  EXPECT_EQ(dialogs_.texts().back(), "Do you want to save changes to \" l.slist \"?");
  EXPECT_EQ(read_file(list), "/m/x.wav\r\nNone\r\n");
}

TEST_F(ShutDown, TheSaveQuestion) {
  auto& w = window();
  const std::string list = write_file("l.slist", "/m/x.wav\r\nNone\r\n");
  w.sStrtFileName = list;
  w.LoadStrtFile();
  const std::string extra = write_file("m/y.wav", "RIFF");
  dialogs_.choose({extra}, 1);
  w.SpBtnOpen.user_click();
  ASSERT_TRUE(w.ListChange);
  dialogs_.answer(ModalResult::Cancel);
  w.MenuQuit.user_click();
  EXPECT_EQ(process_ends_, 0);
  EXPECT_FALSE(w.WillCloseApp);
  dialogs_.answer(ModalResult::Yes);
  w.MenuQuit.user_click();
  EXPECT_EQ(process_ends_, 1);
  EXPECT_EQ(read_file(list), "/m/x.wav\r\n" + extra + "\r\nNone\r\nNone\r\n");
}

TEST_F(ShutDown, EscWithNothingRunningEndsAtOnce) {
  window().user_key_press(&window().SpBtnPlay, 27);
  EXPECT_EQ(process_ends_, 1);
  EXPECT_FALSE(window().WillCloseApp) << "not the orderly path";
}

}  // namespace
}  // namespace sorvin::app::testing

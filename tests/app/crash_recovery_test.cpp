// kill -9 during a job, then a new start: a recording into a converted format is found in its folder and
// the user is told, the playlist a conversion set aside comes back, and neither a conversion nor an image
// build leaves a part file behind.
//
// The program that is killed is this test executable run again (CrashChild, which runs only when the
// parent names its scenario); it shares the parent's public and temporary folders, tells the parent
// through a file when its job is under way, and then waits to be killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/conversion_components.h"
#include "app/window_components.h"
#include "app_fixture.h"
#include "wave_fixture.h"
#include "burner/engine/disc_burner.h"
#include "platform/audio/fake_sound_system.h"
#include "audio/pipeline/audio_output.h"
#include "platform/exec/main_executor.h"
#include "platform/fs/part_file.h"
#include "support/command_output.h"

extern char** environ;

namespace sorvin::app::testing {
namespace {

namespace fs = std::filesystem;
using forms::ModalResult;
using namespace std::chrono_literals;

constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.4;

// The capture device's sound: a 1 kHz tone in whatever format the recorder opens it with.
void tone(std::uint8_t* out, std::size_t frames, std::uint64_t first, const audio::PcmFormat& f) {
  const int width = audio::bytes_per_sample(f.sample_format);
  for (std::size_t i = 0; i < frames; ++i) {
    const double x = std::sin(2 * M_PI * kToneHz * static_cast<double>(first + i) / f.rate) * kToneAmplitude;
    for (int c = 0; c < f.channels; ++c) {
      std::int64_t v = static_cast<std::int64_t>(x * std::ldexp(1.0, 8 * width - 1));
      if (width == 1) v += 128;
      for (int b = 0; b < width; ++b) *out++ = static_cast<std::uint8_t>(v >> (8 * b));
    }
  }
}

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::vector<std::string> part_folders_in(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    if (is_part_folder_name(entry.path().filename().string())) found.push_back(entry.path().string());
  return found;
}

// The largest file in a part folder below `folder`, in bytes (0 when there is none).
std::uintmax_t part_file_bytes(const fs::path& folder) {
  std::uintmax_t largest = 0;
  std::error_code error;
  for (const std::string& part : part_folders_in(folder))
    for (const auto& entry : fs::directory_iterator(part, error))
      largest = std::max<std::uintmax_t>(largest, fs::file_size(entry.path(), error));
  return largest;
}

// The program of a scenario, run as a child process and killed while its job runs.
class CrashChild : public AppFixture {
 public:
  void SetUp() override {
    if (env("SORVIN_CRASH_SCENARIO").empty()) GTEST_SKIP() << "runs only as the child of a CrashRecovery test";
    ::setenv("SORVIN_PUBLIC_DIR", env("SORVIN_CRASH_PUBLIC").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", env("SORVIN_CRASH_RUNTIME").c_str(), 1);
    install_main_executor(&loop_);
    sound_.add_playback_device("Speakers", "default");
    sound_.add_capture_device("Microphone", "mic").set_generator(tone);
    sound_.add_capture_device("Line in", "line").set_generator(tone);
    audio::install_sound_system(&sound_);
    start();
  }
  // The job is under way: the parent may kill now. Then the wait for the end (bounded: a parent that
  // never kills fails the child).
  void ready_then_wait() {
    { std::ofstream(env("SORVIN_CRASH_READY")) << root_.string(); }
    loop_.run_until([] { return false; }, 120s);
    ADD_FAILURE() << "not killed";
  }
  // Runs the window's events until `done` (checked every 20 ms too: file sizes change without an event).
  bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < deadline) loop_.run_until(done, 20ms);
    return done();
  }

  LoopExecutor loop_;
  audio::FakeSoundSystem sound_;
};

TEST_F(CrashChild, DISABLED_Run) {
  TForm1Player& w = window();
  const std::string scenario = env("SORVIN_CRASH_SCENARIO");
  const std::string work = env("SORVIN_CRASH_WORK");
  if (scenario == "record") {
    dialogs_.choose({work + "/rec/take.flac"}, 4);
    w.SpBtnRec.user_click();
    w.RecordingStartSequence(true);
    TSigWaveLogger& logger = w.Components().Recording.SigWaveLogger;
    ASSERT_TRUE(wait_for([&] { return logger.Begun() && logger.WrittenFrames() >= 2 * 44100; }));
  } else if (scenario == "convert") {
    w.sStrtFileName = work + "/mine.slist";
    w.LoadStrtFile();
    ASSERT_EQ(w.PlaylistCount(), 2);
    dialogs_.choose({work + "/long.wav"}, 1);
    dialogs_.answer(ModalResult::No);
    w.Conversion().writer(3)->Delay(20);  // FLAC, slowly: the kill lands while it writes
    w.SpBtnRipFile.user_click();
    ASSERT_TRUE(wait_for([&] { return part_file_bytes(env("SORVIN_CRASH_PUBLIC")) > 100'000; }));
  } else if (scenario == "image") {
    burner::TDiscBurner& burner = *w.Burner;
    burner::FindData big;
    big.cFileName = u"big.bin";
    big.nFileSize = 256ull << 20;
    burner.CDFiles.CacheSize = 2u << 20;
    // Fast until the queue is primed, then slow: the kill lands while the image is written.
    ASSERT_TRUE(burner.InsertMemoryFile("\\", big, [](void*, burner::TFileEntry*, std::uint32_t position, void* buffer,
                                                       std::uint32_t& size) {
      if (position > (8u << 20)) std::this_thread::sleep_for(5ms);
      std::memset(buffer, 'x', size);
    }));
    ASSERT_GT(burner.Prepare(), 0u);
    ASSERT_TRUE(burner.BuildISOImage(work + "/images/backup.iso"));
    ASSERT_TRUE(wait_for([&] { return part_file_bytes(work + "/images") > (1u << 20); }));
  } else {
    FAIL() << "no scenario " << scenario;
  }
  ready_then_wait();
}

class CrashRecovery : public AppFixture {
 public:
  void SetUp() override {
    install_main_executor(&loop_);
    fs::create_directories(root_ / "work" / "rec");
    fs::create_directories(root_ / "work" / "images");
    write_settings(sample_settings());  // rip format FLAC
  }
  void TearDown() override {
    program_.reset();
    install_main_executor(nullptr);
    if (!child_root_.empty()) fs::remove_all(child_root_);
  }

  std::string work(const std::string& name) const { return (root_ / "work" / name).string(); }

  // Runs the scenario in a child and kills it (SIGKILL) once its job is under way.
  void run_and_kill(const std::string& scenario) {
    const std::string ready = (root_ / "ready").string();
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"SORVIN_CRASH_SCENARIO", scenario},
        {"SORVIN_CRASH_PUBLIC", (root_ / "public").string()},
        {"SORVIN_CRASH_RUNTIME", (root_ / "runtime").string()},
        {"SORVIN_CRASH_WORK", (root_ / "work").string()},
        {"SORVIN_CRASH_READY", ready}};
    for (const auto& [name, value] : settings) ::setenv(name.c_str(), value.c_str(), 1);
    const std::string log = (root_ / "child.log").string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::freopen(log.c_str(), "w", stdout);
      ::dup2(::fileno(stdout), 2);
      char filter[] = "--gtest_filter=CrashChild.DISABLED_Run";
      char disabled[] = "--gtest_also_run_disabled_tests";
      char* argv[] = {self, filter, disabled, nullptr};
      ::execve(self, argv, environ);
      std::_Exit(127);
    }
    for (const auto& [name, value] : settings) ::unsetenv(name.c_str());
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    int status = 0;
    bool ended = false;
    while (!fs::exists(ready) && std::chrono::steady_clock::now() < deadline) {
      if (::waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(fs::exists(ready)) << "the child's job never got under way:\n" << read_file(log);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << read_file(log);
    child_root_ = read_file(ready);
  }

  LoopExecutor loop_;
  std::string child_root_;
};

TEST_F(CrashRecovery, ARecordingIntoAConvertedFormatIsFoundInItsFolderAndTheUserIsTold) {
  run_and_kill("record");
  const std::string temp = (root_ / "runtime" / "sorvin" / "Sorvin4Record.wav").string();
  ASSERT_TRUE(fs::exists(temp)) << "what the killed program was recording";
  start();
  std::string recovered;
  for (const auto& entry : fs::directory_iterator(work("rec"))) recovered = entry.path().string();
  ASSERT_FALSE(recovered.empty());
  EXPECT_EQ(fs::path(recovered).filename().string().rfind("Recovered recording ", 0), 0u) << recovered;
  EXPECT_EQ(fs::path(recovered).extension(), ".wav");
  EXPECT_FALSE(fs::exists(temp));
  ASSERT_FALSE(dialogs_.texts().empty());
  EXPECT_EQ(dialogs_.texts().front(),
            "Sorvin ended while it was recording. The recording was recovered: \"" + recovered + "\".");
  // What sox reads is the recorded tone: at least the two seconds written, 1 kHz, not silence.
  EXPECT_GE(std::atoll(sorvin::testing::capture_output("soxi -s '" + recovered + "'").c_str()), 2 * 44100);
  const std::string stats = sorvin::testing::capture_output("sox '" + recovered + "' -n trim 0 1 remix 1 stat 2>&1 | cat");
  const auto value = [&](const std::string& name) {
    const auto at = stats.find(name);
    return at == std::string::npos ? -1.0 : std::atof(stats.c_str() + stats.find(':', at) + 1);
  };
  EXPECT_GT(value("Maximum amplitude"), kToneAmplitude / 2) << "the tone at the record volume: " << stats;
  EXPECT_NEAR(value("Rough   frequency"), kToneHz, 20) << stats;
  EXPECT_TRUE(errors_.empty()) << errors_.front();

  // Never over a file: a second recovery of the same minute gets a number.
  program_.reset();
  fs::copy_file(recovered, temp);
  fs::last_write_time(temp, fs::last_write_time(recovered));
  write_file("runtime/sorvin/Sorvin4Record.target", work("rec/take.flac") + "\r\n");
  dialogs_.clear_log();
  start();
  const std::string second = recovered.substr(0, recovered.size() - 4) + " (2).wav";
  EXPECT_TRUE(fs::exists(second)) << dialogs_.texts().front();
  EXPECT_TRUE(fs::exists(recovered));
}

TEST_F(CrashRecovery, AKilledConversionLeavesNoPartFileAndTheUsersPlaylistComesBack) {
  const std::string a = write_file("work/a.wav", wav_file(pcm16(44100, 4410)));
  const std::string b = write_file("work/b.wav", wav_file(pcm16(44100, 4410)));
  write_file("work/mine.slist", a + "\r\n" + b + "\r\nNone\r\nNone\r\n");
  write_file("work/long.wav", wav_file(pcm16(44100, 44100 * 120)));
  run_and_kill("convert");
  ASSERT_FALSE(part_folders_in(root_ / "public").empty()) << "what the killed conversion was writing";
  start();
  EXPECT_TRUE(part_folders_in(root_ / "public").empty());
  EXPECT_FALSE(fs::exists(root_ / "public/Sorvin4/RippedFiles/long.flac"));
  EXPECT_EQ(window().LBoxShortCut.Items(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(window().sListName, work("mine.slist"));
  EXPECT_TRUE(window().ListOpened);
  EXPECT_NE(std::find(dialogs_.texts().begin(), dialogs_.texts().end(),
                      "Sorvin ended during a conversion. Your playlist was loaded back."),
            dialogs_.texts().end());
  for (const auto& entry : fs::directory_iterator(root_ / "runtime" / "sorvin"))
    EXPECT_NE(entry.path().filename().string().rfind("Sorvin4Part-", 0), 0u) << entry.path();
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(CrashRecovery, AKilledImageBuildLeavesNoPartFile) {
  run_and_kill("image");
  ASSERT_FALSE(part_folders_in(work("images")).empty()) << "what the killed build was writing";
  start();
  EXPECT_TRUE(part_folders_in(work("images")).empty());
  EXPECT_TRUE(fs::is_empty(work("images")));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace sorvin::app::testing

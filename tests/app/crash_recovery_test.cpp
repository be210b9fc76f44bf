// kill -9 during a job, then a new start: a recording into a converted format is found in its folder and
// the user is told, a recording straight into WAV and a WAV append by sorvin-pipe get headers that count
// every whole frame they hold (sox and Python's wave module agree) and the user is told once, the playlist
// a conversion set aside comes back, and neither a conversion nor an image build leaves a part file behind.
//
// The program that is killed is this test executable run again (CrashChild, which runs only when the
// parent names its scenario); it shares the parent's public and temporary folders, tells the parent
// through a file when its job is under way, and then waits to be killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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
#include "platform/text/number_text.h"
#include "support/command_output.h"
#include "support/killed_run.h"

extern char** environ;

namespace sorvin::app::testing {
namespace {

namespace fs = std::filesystem;
using forms::ModalResult;
using namespace std::chrono_literals;

constexpr double kToneHz = 1000.0;
const std::string kPipeTool = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-pipe/sorvin-pipe";
// The recorder's header of a standard format: "RIFF", "WAVE", "fmt " with the 18-byte PCM record, "data".
constexpr std::size_t kRecordedHeaderBytes = 46;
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

// The tone, until the capture reaches frame `block_at`; there the device stops for good (the capture's
// thread waits in it until the test kills the program), so the recording is killed at that very point.
audio::FakeSource::Generator tone_until(std::uint64_t block_at, std::atomic<bool>& blocked) {
  return [block_at, &blocked](std::uint8_t* out, std::size_t frames, std::uint64_t first, const audio::PcmFormat& f) {
    if (first >= block_at) {
      blocked = true;
      std::this_thread::sleep_for(120s);
    }
    tone(out, frames, first, f);
  };
}

// The whole frames a WAV file holds behind its header, as sox and as Python's wave module count them.
std::string soxi_frames(const std::string& file) {
  return sorvin::testing::capture_output("soxi -s '" + file + "'");
}
std::string python_frames(const std::string& file) {
  return sorvin::testing::capture_output(
      "/usr/bin/python3 -c 'import sys, wave; print(wave.open(sys.argv[1]).getnframes())' '" + file + "'");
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
  } else if (scenario == "record-wav" || scenario == "record-ogg") {
    // Recorded in place, into its target. 44,100 Hz, 16 bits: for WAV the plain PCM header every reader knows.
    const bool ogg = scenario == "record-ogg";
    w.CBoxSRate.SetItemIndex(1);
    w.CBoxBits.SetItemIndex(1);
    std::atomic<bool> blocked{false};
    const auto generator = tone_until(std::stoull(env("SORVIN_CRASH_DETAIL")), blocked);
    for (const char* pcm : {"mic", "line"}) sound_.source(pcm)->set_generator(generator);
    dialogs_.choose({work + (ogg ? "/rec/take.ogg" : "/rec/take.wav")}, ogg ? 3 : 1);
    w.SpBtnRec.user_click();
    w.RecordingStartSequence(true);
    ASSERT_TRUE(wait_for([&] { return blocked.load(); }));
  } else if (scenario == "save") {
    // Killed by the preload at the save's rename: the parent finds the job under way first.
    { std::ofstream(env("SORVIN_CRASH_READY")) << root_.string(); }
    const std::string what = env("SORVIN_CRASH_DETAIL");
    if (what == "playlist") {
      w.sStrtFileName = work + "/mine.slist";
      w.LoadStrtFile();
      w.SaveListDlg.FileName = work + "/mine.slist";
      w.SaveList();
    } else if (what == "lyrics") {
      w.MemoKar.AddLine("new words");
      dialogs_.choose({work + "/words.txt"}, 1);
      dialogs_.answer(ModalResult::Yes);
      w.SpBtnSaveATxtClick(w.SpBtnSaveATxt);
    } else {
      w.WritePropFile();
    }
    FAIL() << "the save of " << what << " went through";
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

  // Runs the scenario in a child and kills it (SIGKILL) once its job is under way (unless it is killed
  // on its own, by a preload in `environment`).
  void run_and_kill(const std::string& scenario, const std::string& detail = "",
                    const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const std::string ready = (root_ / "ready").string();
    std::filesystem::remove(ready);
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"SORVIN_CRASH_SCENARIO", scenario},
        {"SORVIN_CRASH_PUBLIC", (root_ / "public").string()},
        {"SORVIN_CRASH_RUNTIME", (root_ / "runtime").string()},
        {"SORVIN_CRASH_WORK", (root_ / "work").string()},
        {"SORVIN_CRASH_READY", ready},
        {"SORVIN_CRASH_DETAIL", detail}};
    for (const auto& [name, value] : settings) ::setenv(name.c_str(), value.c_str(), 1);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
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
    for (const auto& [name, value] : environment) ::unsetenv(name.c_str());
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    int status = 0;
    bool ended = false;
    // Until `done`, the child's end or the deadline.
    const auto wait_child = [&](const std::function<bool()>& done) {
      while (!ended && !done() && std::chrono::steady_clock::now() < deadline) {
        ended = ::waitpid(child, &status, WNOHANG) == child;
        if (!ended) std::this_thread::sleep_for(20ms);
      }
    };
    wait_child([&] { return fs::exists(ready); });
    // A save is killed by its preload at the rename, which comes after the ready mark: the child is left
    // to get there (on a busy machine that takes a while), not killed at the mark.
    if (scenario == "save") wait_child([] { return false; });
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(fs::exists(ready)) << "the child's job never got under way:\n" << read_file(log);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << read_file(log);
    if (!child_root_.empty()) fs::remove_all(child_root_);
    child_root_ = read_file(ready);
  }

  LoopExecutor loop_;
  std::string child_root_;

  // The messages shown that name `file`.
  std::vector<std::string> messages_naming(const std::string& file) {
    std::vector<std::string> found;
    for (const std::string& text : dialogs_.texts())
      if (text.find("\"" + file + "\"") != std::string::npos) found.push_back(text);
    return found;
  }
  // A file of the user's beside the one a job wrote, with sizes that do not say what it holds: no job
  // noted it, so no start may touch it.
  std::string write_unnoted_wave() {
    std::string bytes = wav_file(pcm16(44100, 4410));
    bytes.replace(40, 4, std::string(4, '\0'));
    return write_file("work/rec/other.wav", bytes);
  }
  // Starts the window, checks that `file` (16-bit stereo WAV, its samples behind a header of
  // header_bytes) counts every whole frame it holds and returns them; then a second start must say
  // nothing of it.
  std::size_t start_and_check_mended(const std::string& file, std::size_t header_bytes) {
    start();
    const std::size_t frames = (fs::file_size(file) - header_bytes) / 4;
    EXPECT_EQ(fs::file_size(file), header_bytes + frames * 4) << "a partial frame is cut off";
    EXPECT_EQ(soxi_frames(file), std::to_string(frames));
    EXPECT_EQ(python_frames(file), std::to_string(frames));
    EXPECT_EQ(messages_naming(file).size(), 1u) << "told once";
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    program_.reset();
    dialogs_.clear_log();
    start();
    EXPECT_TRUE(messages_naming(file).empty());
    program_.reset();
    dialogs_.clear_log();
    return frames;
  }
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


// Killed while it records into a WAV target, before the header was first brought up to date and after
// some seconds: the next start makes the header count every frame recorded and says so once.
TEST_F(CrashRecovery, AKilledWavRecordingCountsEveryFrameAtTheNextStart) {
  const std::string other = write_unnoted_wave();
  const std::string other_bytes = read_file(other);
  const std::string take = work("rec/take.wav");
  for (const double seconds : {0.3, 2.5, 5.7}) {
    SCOPED_TRACE(seconds);
    const auto block_at = static_cast<std::uint64_t>(seconds * 44100);
    fs::remove(take);
    run_and_kill("record-wav", std::to_string(block_at));
    ASSERT_TRUE(fs::exists(take));
    const std::size_t frames = start_and_check_mended(take, kRecordedHeaderBytes);
    EXPECT_GE(frames + 2048, block_at) << "all that was captured";
    EXPECT_LE(frames, block_at + 2048);
    EXPECT_EQ(read_file(other), other_bytes);
  }
  // The message, as the user sees it.
  fs::remove(take);
  run_and_kill("record-wav", "22050");
  start();
  const std::size_t frames = (fs::file_size(take) - kRecordedHeaderBytes) / 4;
  ASSERT_EQ(messages_naming(take).size(), 1u);
  EXPECT_EQ(messages_naming(take).front(), "Sorvin ended while it was recording. The recording \"" + take +
                                               "\" was recovered: it holds " + Format("%.2f", frames / 44100.0) +
                                               " seconds.");
}

// sorvin-pipe killed while it appends to a WAV file (on a slow disk, so the kill lands part way), at
// several points: the next start makes the header count the old audio and all that was added, keeps the
// old audio as it was, and says so once.
TEST_F(CrashRecovery, AKilledWavAppendCountsEveryFrameAtTheNextStart) {
  const std::string other = write_unnoted_wave();
  const std::string other_bytes = read_file(other);
  const std::string old_audio = pcm16(44100, 2 * 44100);
  const std::string more = write_file("work/more.wav", wav_file(pcm16(44100, 10 * 44100)));
  const std::string album = work("rec/album.wav");
  for (const std::int64_t grown : {100'000, 700'000, 1'500'000}) {
    SCOPED_TRACE(grown);
    write_file("work/rec/album.wav", wav_file(old_audio));
    const sorvin::testing::KilledRun run = sorvin::testing::run_and_kill_when_grown(
        {kPipeTool, "convert", more, album, "--set", "FileMode=foAppend"},
        {"LD_PRELOAD=" SORVIN_SLOW_READ_PRELOAD, "SORVIN_SLOW_READ_FILE=/more.wav", "SORVIN_SLOW_READ_MS=5"}, album,
        44 + static_cast<std::int64_t>(old_audio.size()) + grown);
    ASSERT_TRUE(run.killed) << run.output;
    ASSERT_EQ(soxi_frames(album), std::to_string(2 * 44100)) << "the header counts only the old audio";
    const std::size_t frames = start_and_check_mended(album, 44);
    EXPECT_GE(frames * 4, old_audio.size() + grown);
    const std::string bytes = read_file(album);
    EXPECT_TRUE(bytes.compare(44, old_audio.size(), old_audio) == 0) << "the old audio stays as it was";
    EXPECT_EQ(read_file(other), other_bytes);
  }
  write_file("work/rec/album.wav", wav_file(old_audio));
  ASSERT_TRUE(sorvin::testing::run_and_kill_when_grown(
                  {kPipeTool, "convert", more, album, "--set", "FileMode=foAppend"},
                  {"LD_PRELOAD=" SORVIN_SLOW_READ_PRELOAD, "SORVIN_SLOW_READ_FILE=/more.wav", "SORVIN_SLOW_READ_MS=5"},
                  album, 44 + static_cast<std::int64_t>(old_audio.size()) + 441'000 * 4 / 10)
                  .killed);
  start();
  const std::size_t frames = (fs::file_size(album) - 44) / 4;
  ASSERT_EQ(messages_naming(album).size(), 1u);
  EXPECT_EQ(messages_naming(album).front(), "A conversion that was adding to \"" + album +
                                                "\" did not finish. The file keeps all its audio, " +
                                                Format("%.2f", frames / 44100.0) + " seconds, and its header now says so.");
}

// Killed while it records into an Ogg target, the program leaves pages up to the last half second and no
// end-of-stream page; the next start ends the stream at its last whole page and says so once, and the file
// then passes ogginfo and decodes to what the pages hold.
TEST_F(CrashRecovery, AKilledOggRecordingIsEndedAndTheUserIsTold) {
  const std::string take = work("rec/take.ogg");
  const std::uint64_t block_at = 3 * 44100;
  run_and_kill("record-ogg", std::to_string(block_at));
  ASSERT_TRUE(fs::exists(take));
  EXPECT_NE(sorvin::testing::capture_output("ogginfo '" + take + "' 2>&1").find("WARNING"), std::string::npos)
      << "a killed recording has no end-of-stream page";
  start();
  ASSERT_EQ(messages_naming(take).size(), 1u);
  const std::string message = messages_naming(take).front();
  const std::string lead = "Sorvin ended while it was recording. The recording \"" + take + "\" was recovered: it holds ";
  ASSERT_EQ(message.rfind(lead, 0), 0u) << message;
  const double seconds = std::atof(message.c_str() + lead.size());
  EXPECT_EQ(message, lead + Format("%.2f", seconds) + " seconds.");
  EXPECT_GE(seconds, 3.0 - 0.5 - 0.1) << "no more than the last half second is lost";
  EXPECT_LE(seconds, 3.0);
  const std::string info = sorvin::testing::capture_output("ogginfo '" + take + "' 2>&1");
  EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
  const std::string decoded = (root_ / "decoded.wav").string();
  ASSERT_EQ(std::system(("oggdec -Q -o '" + decoded + "' '" + take + "'").c_str()), 0);
  EXPECT_NEAR(std::atof(soxi_frames(decoded).c_str()) / 44100.0, seconds, 0.006);
  program_.reset();
  dialogs_.clear_log();
  start();
  EXPECT_TRUE(messages_naming(take).empty()) << "told once";
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A program killed at the rename of a save leaves the save's temporary file beside the target; the next
// start removes it, and only it: the target the user had stays, and a file of that naming that is a link,
// or whose process is running, stays too.
TEST_F(CrashRecovery, WhatASaveKilledAtItsRenameLeftIsRemovedAtTheNextStart) {
  const std::string a = write_file("work/a.wav", wav_file(pcm16(44100, 4410)));
  const std::string list = write_file("work/mine.slist", a + "\r\nNone\r\n");
  const std::string words = write_file("work/words.txt", "old words\r\n");
  // Beside the settings file: left by a save no temporary folder noted (999999999: beyond any process
  // id), a link of that naming, and the file of a save that is running now (this process's).
  const std::string unnoted = settings_file() + ".tmp999999999-3";
  std::ofstream(unnoted) << "Sorvin4PropFile\r\n";
  const std::string link = settings_file() + ".tmp999999998-0";
  fs::create_symlink(a, link);
  const std::string running = settings_file() + ".tmp" + std::to_string(::getpid()) + "-0";
  std::ofstream(running) << "Sorvin4PropFile\r\n";
  const struct {
    const char* what;
    std::string target;
  } rows[] = {{"playlist", list}, {"lyrics", words}, {"settings", settings_file()}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string before = read_file(row.target);
    run_and_kill("save", row.what,
                 {{"LD_PRELOAD", SORVIN_RENAME_KILL_PRELOAD},
                  {"SORVIN_KILL_AT_RENAME", "/" + fs::path(row.target).filename().string()}});
    const auto leftovers = [&] {
      std::vector<std::string> found;
      const std::string prefix = fs::path(row.target).filename().string() + ".tmp";
      for (const auto& entry : fs::directory_iterator(fs::path(row.target).parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.path() != link &&
            entry.path() != running && entry.path() != unnoted)
          found.push_back(entry.path().string());
      return found;
    };
    ASSERT_EQ(leftovers().size(), 1u) << "what the killed save left";
    start();
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(fs::exists(unnoted));
    EXPECT_EQ(read_file(row.target), before);
    program_.reset();
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(running));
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

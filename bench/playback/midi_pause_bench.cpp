// midi_pause_bench: how soon the MIDI library goes silent after PauseMidiFile and sounds again after
// PlayMidiFile, over PAUSES tries (20), heard on the private sound server's "play" sink. The main thread
// calls the library as the window does: MPosition and PlayedLngd every 100 ms (the lyrics timer), and
// Pause and Play from that same thread; how long each of those calls takes is measured too (a call that
// blocks is a window that stops answering). Prints per try the pause and resume figures in ms and the
// longest silence in the 0.8 s after the sound came back (a song that stalls again), then the median and the
// largest of each; exits 1 when a figure passes 150 ms.
//
// usage: bench/playback/midi_pause_bench.sh [BUILD_DIR] [PAUSES] [PAUSE_MS] [PLAY_MS]   (runs this program
// on a private sound server of its own; PLAY_MS: the time it plays before the first and between pauses,
// 1400). Not run by ctest.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/sound_system.h"
#include "platform/midi/midi_library.h"
#include "platform/midi/midi_test_song.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRate = 44100;
constexpr uint32_t kChunkFrames = 128;  // 2.9 ms: the resolution of the sound's times
constexpr int kLoud = 2;  // a sample above this (of 32767) is sound; the sink's silence is 0
constexpr double kGoalMs = 150;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The "play" sink's monitor, read in small chunks on a thread of its own; each chunk's last frame is taken
// as heard when the chunk arrived. Keeps the runs of sound it heard.
class Listener {
 public:
  struct Run {
    Clock::time_point begin, end;  // the first and the last loud sample
  };
  Listener() {
    setenv("PULSE_SOURCE", "play.monitor", 1);
    capture_ = sorvin::audio::sound_system().open_capture("default", {sorvin::audio::SampleFormat::S16, 2, kRate},
                                                          kChunkFrames);
    capture_->start();
    thread_ = std::jthread([this](std::stop_token stop) { listen(stop); });
  }
  std::vector<Run> runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  void listen(std::stop_token stop) {
    std::vector<int16_t> chunk(kChunkFrames * 2);
    bool was_loud = false;
    while (!stop.stop_requested()) {
      capture_->read(chunk.data(), kChunkFrames);
      const Clock::time_point arrived = Clock::now();
      for (uint32_t i = 0; i < kChunkFrames; ++i) {
        const bool loud = std::abs(chunk[2 * i]) > kLoud || std::abs(chunk[2 * i + 1]) > kLoud;
        if (!loud) {
          was_loud = false;
          continue;
        }
        const auto at = arrived - std::chrono::microseconds(int64_t{kChunkFrames - 1 - i} * 1000000 / kRate);
        std::lock_guard lock(mutex_);
        if (!was_loud || runs_.empty()) runs_.push_back({at, at});
        runs_.back().end = at;
        was_loud = true;
      }
    }
  }

  std::unique_ptr<sorvin::audio::CaptureStream> capture_;
  std::mutex mutex_;  // guards runs_
  std::vector<Run> runs_;
  std::jthread thread_;
};

// The last sound before `time`, the first one after it, and the longest silence in `span` after that first.
Clock::time_point last_sound_before(const std::vector<Listener::Run>& runs, Clock::time_point time) {
  Clock::time_point last{};
  for (const Listener::Run& run : runs)
    if (run.begin < time) last = std::min(run.end, time);
  // A run still sounding at `time` goes on past it: its end after `time` is what counts.
  for (const Listener::Run& run : runs)
    if (run.begin < time && run.end >= time) last = run.end;
  return last;
}
Clock::time_point first_sound_after(const std::vector<Listener::Run>& runs, Clock::time_point time) {
  for (const Listener::Run& run : runs)
    if (run.begin >= time) return run.begin;
  return {};
}
double longest_silence(const std::vector<Listener::Run>& runs, Clock::time_point from, std::chrono::milliseconds span) {
  double longest = 0;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    if (runs[i].begin <= from || runs[i - 1].end >= from + span) continue;
    longest = std::max(longest, ms_between(runs[i - 1].end, runs[i].begin));
  }
  return longest;
}

// The main thread's part: the 100 ms lyrics timer's calls while waiting `ms`; returns the longest call.
double tick_for(sorvin::midi::MidiLibrary& library, int ms) {
  double longest = 0;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    const Clock::time_point before = Clock::now();
    library.PlayedLngd();
    library.MPosition();
    library.MPositionMax();
    longest = std::max(longest, ms_between(before, Clock::now()));
    std::this_thread::sleep_until(std::min(end, before + std::chrono::milliseconds(100)));
  }
  return longest;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int pauses = argc > 1 ? std::atoi(argv[1]) : 20;
  const int pause_ms = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int play_ms = argc > 3 ? std::atoi(argv[3]) : 1400;
  if (std::getenv("SORVIN_SOUND_SERVER") == nullptr) {
    std::fprintf(stderr, "run it through bench/playback/midi_pause_bench.sh (a private sound server)\n");
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("sorvin-midi-pause-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path_file = (dir / "SorvinM4MidiFile.txt").string();
  std::ofstream(dir / "organ.mid", std::ios::binary) << sorvin::midi::test::organ_chord(2 * (3 + pauses * (pause_ms + play_ms + 200) / 1000 + 10));
  std::ofstream(path_file, std::ios::binary) << (dir / "organ.mid").string() << "\r\n";

  Listener listener;
  auto library = sorvin::midi::make_fluid_midi_library(path_file);
  library->CreateForm();
  library->LoadMidiFile();
  if (library->Executed() != sorvin::midi::kMidiLoadedText) {
    std::fprintf(stderr, "%s %s\n", sorvin::midi::kMidiErrorText, library->failure_reason().c_str());
    return 2;
  }
  const Clock::time_point started = Clock::now();
  library->PlayMidiFile();
  double longest_tick = tick_for(*library, play_ms);
  const Clock::time_point first = first_sound_after(listener.runs(), started);
  std::printf("start to sound: %.0f ms\n", first == Clock::time_point{} ? -1.0 : ms_between(started, first));
  std::printf("%4s %9s %9s %10s %10s %8s\n", "try", "pause ms", "call ms", "resume ms", "call ms", "gap ms");

  std::vector<double> pause_figures, resume_figures, call_figures, gaps;
  bool within = true;
  for (int i = 0; i < pauses; ++i) {
    const Clock::time_point pause_at = Clock::now();
    library->PauseMidiFile();
    const double pause_call = ms_between(pause_at, Clock::now());
    longest_tick = std::max(longest_tick, tick_for(*library, pause_ms));
    const Clock::time_point silent_from = last_sound_before(listener.runs(), pause_at + std::chrono::milliseconds(pause_ms));
    const double paused = ms_between(pause_at, silent_from);

    const Clock::time_point resume_at = Clock::now();
    library->PlayMidiFile();
    const double resume_call = ms_between(resume_at, Clock::now());
    // Sound again, or 10 s without it.
    Clock::time_point back{};
    for (int waited = 0; waited < 10000 && back == Clock::time_point{}; waited += 100) {
      longest_tick = std::max(longest_tick, tick_for(*library, 100));
      // The first sound after the pause's silence: the capture's times run a few ms behind the clock, so
      // it can seem to come just before the call.
      back = first_sound_after(listener.runs(), silent_from + std::chrono::microseconds(1));
    }
    longest_tick = std::max(longest_tick, tick_for(*library, std::max(play_ms, 900)));  // plays on a while
    const double resumed = back == Clock::time_point{} ? 10000 : ms_between(resume_at, back);
    // A resumed song that stops again: the longest silence in the 0.8 s after the sound came back.
    const double gap = back == Clock::time_point{} ? 0 : longest_silence(listener.runs(), back, std::chrono::milliseconds(800));
    std::printf("%4d %9.0f %9.1f %10.0f %10.1f %8.0f\n", i + 1, paused, pause_call, resumed, resume_call, gap);
    std::fflush(stdout);
    pause_figures.push_back(paused);
    resume_figures.push_back(resumed);
    call_figures.push_back(std::max(pause_call, resume_call));
    gaps.push_back(gap);
    within = within && paused <= kGoalMs && resumed <= kGoalMs && gap <= kGoalMs;
  }
  library->StopMidiFile();
  library->DestroyForm();
  fs::remove_all(dir);
  std::printf("pause: median %.0f ms, largest %.0f ms; resume: median %.0f ms, largest %.0f ms\n",
              median(pause_figures), *std::max_element(pause_figures.begin(), pause_figures.end()),
              median(resume_figures), *std::max_element(resume_figures.begin(), resume_figures.end()));
  std::printf("longest Pause or Play call %.1f ms; longest lyrics-timer call %.1f ms; longest gap after a resume "
              "%.0f ms; goal %.0f ms\n",
              *std::max_element(call_figures.begin(), call_figures.end()), longest_tick,
              *std::max_element(gaps.begin(), gaps.end()), kGoalMs);
  within = within && longest_tick <= kGoalMs;
  return within ? 0 : 1;
}

// pipeline_test_doubles.h: an in-memory reader, an in-memory writer and a hand-pumped main executor for
// the tests of the pipeline bases and their worker/dispatcher protocol.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_output.h"
#include "platform/exec/main_executor.h"
#include "support/gate.h"

namespace sorvin::test {

using namespace std::chrono_literals;

// A main executor whose queue the test inspects and pumps; posted functions run as they are (the
// dispatcher itself must put them inside the handler boundary).
class HandPumpedExecutor final : public MainExecutor {
 public:
  HandPumpedExecutor() : main_(std::this_thread::get_id()) { install_main_executor(this); }
  ~HandPumpedExecutor() override { install_main_executor(nullptr); }

  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(fn));
      ++posted_;
    }
    changed_.notify_all();
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }

  // Waits until `count` functions have been posted in all, at most `timeout`.
  bool wait_posted(std::size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return posted_ >= count; });
  }
  std::size_t posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  // Runs what is queued now.
  std::size_t run_pending() {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(queue_);
    }
    for (auto& fn : batch) fn();
    return batch.size();
  }
  // Runs posted functions as they come until done() or the timeout.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      run_pending();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
        lock.unlock();
        run_pending();
        return done();
      }
    }
  }

 private:
  std::thread::id main_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  std::size_t posted_ = 0;
};

// The format and contents of one in-memory "file".
struct MemoryFile {
  unsigned channels = 2;
  unsigned bits = 16;
  unsigned rate = 44100;
  std::vector<std::uint8_t> pcm;
  bool valid = true;
  bool unknown_size = false;           // report Size -1
  std::int64_t stated_size = -1;       // report this Size instead of the samples' (a damaged header)
  std::int64_t fail_after_bytes = -1;  // raise a read error once this many bytes were decoded
  std::int64_t damaged_at_bytes = -1;  // a damaged block there: left out and recorded, reading goes on
  std::uint32_t block_bytes = 4096;    // decode block size

  static MemoryFile frames(std::int64_t count, unsigned channels = 2, unsigned bits = 16, unsigned rate = 44100) {
    MemoryFile file;
    file.channels = channels;
    file.bits = bits;
    file.rate = rate;
    file.pcm.resize(static_cast<std::size_t>(count) * channels * bits / 8);
    for (std::size_t i = 0; i < file.pcm.size(); ++i) file.pcm[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return file;
  }
};

// A file reader over a MemoryFile. The name "missing" behaves like an absent file.
class MemoryReader final : public TAudioFileIn {
 public:
  explicit MemoryReader(MemoryFile file) : file_(std::move(file)) { FileName("memory"); }
  ~MemoryReader() override {
    ReleaseOutputs();
    CloseFile();
  }

  int opens() const { return opens_; }
  bool is_open() {
    std::lock_guard lock(OpenCS);
    return FOpened != 0;
  }
  int pauses = 0;
  int resumes = 0;
  void _Pause() override { ++pauses; }
  void _Resume() override { ++resumes; }

 protected:
  void OpenFile() override {
    std::lock_guard lock(OpenCS);
    if (FOpened != 0) return;
    FOpened = 1;
    if (FileName() == "missing") {
      FOpened = 0;
      throw EAudioException("No such file or directory");
    }
    ++opens_;
    FValid = file_.valid;
    FChan = file_.channels;
    FSR = file_.rate;
    FBPS = file_.bits;
    FSize = file_.unknown_size          ? -1
            : file_.stated_size >= 0 ? file_.stated_size
                                     : static_cast<std::int64_t>(file_.pcm.size());
    read_pos_ = 0;
  }
  void CloseFile() override {
    std::lock_guard lock(OpenCS);
    if (FOpened > 0) FOpened = 0;
  }
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
    if (!Busy) throw EAudioException("The Stream is not opened");
    if (BufEnd < BufStart) {
      if (!FValid) {
        Buffer = nullptr;
        Bytes = 0;
        return;
      }
      if (file_.fail_after_bytes >= 0 && static_cast<std::int64_t>(read_pos_) >= file_.fail_after_bytes) {
        throw EAudioException("Read error at byte " + std::to_string(read_pos_));
      }
      if (static_cast<std::int64_t>(read_pos_) == file_.damaged_at_bytes) {
        RecordDamage(DamagedAtText(static_cast<std::int64_t>(read_pos_) / (file_.channels * file_.bits / 8)));
        read_pos_ += file_.block_bytes;
      }
      const std::size_t left = file_.pcm.size() > read_pos_ ? file_.pcm.size() - read_pos_ : 0;
      const std::size_t count = std::min<std::size_t>(left, file_.block_bytes);
      buffer_.assign(file_.pcm.begin() + static_cast<std::ptrdiff_t>(read_pos_),
                     file_.pcm.begin() + static_cast<std::ptrdiff_t>(read_pos_ + count));
      read_pos_ += count;
      BufStart = 1;
      BufEnd = static_cast<std::uint32_t>(count);
    }
    TakeFromBuffer(buffer_.data(), Buffer, Bytes);
  }
  bool SeekInternal(std::int64_t& SampleNum) override {
    read_pos_ = static_cast<std::size_t>(SampleNum) * file_.channels * file_.bits / 8;
    BufStart = 1;
    BufEnd = 0;
    return true;
  }

 private:
  MemoryFile file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t read_pos_ = 0;
  int opens_ = 0;
};

// A writer that collects what it pulls. `round_hook` (assign it only while the writer is idle: the worker
// may be inside it) runs at the start of every working DoOutput (on the
// worker) and may block; `block_bytes` is the pull size of one round.
class MemoryWriter final : public TAudioFileOut {
 public:
  MemoryWriter() { FileName("out"); }
  ~MemoryWriter() override { prepare_destruction(); }

  std::uint32_t block_bytes = 1024;
  std::function<void()> round_hook;
  bool fail_in_done = false;

  // Read after the run has ended (after OnDone / OnSyncDone, or Busy false).
  std::vector<std::uint8_t> written;
  int prepares = 0;
  int dones = 0;
  int rounds = 0;
  int rounds_in_run = 0;

 protected:
  void Prepare() override {
    ++prepares;
    rounds_in_run = 0;
    written.clear();
    if (!HasTarget()) throw EAudioException("File name is not assigned.");
    FInput.load()->Init();
  }
  bool DoOutput(bool Abort) override {
    if (!CanOutput) return true;
    if (Abort) return false;
    ++rounds;
    ++rounds_in_run;
    if (round_hook) round_hook();
    std::vector<std::uint8_t> block(block_bytes);
    bool eof = false;
    const std::uint32_t got = FInput.load()->FillBuffer(block.data(), block_bytes, eof);
    written.insert(written.end(), block.begin(), block.begin() + got);
    return !eof && got > 0;
  }
  void Done() override {
    ++dones;
    FInput.load()->Flush();
    if (fail_in_done) throw EAudioException("Could not finish the file");
  }
};

// A one-shot signal with a bounded wait, for handlers that run on other threads.
class Signal {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  bool wait_count(int count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

using sorvin::testing::Gate;

// Runs `writer` and returns once its worker has reached the first round of the job, so that a Pause or
// Stop that follows meets a running job even when this thread is descheduled for a while. Replaces the
// writer's round hook.
inline bool run_until_working(MemoryWriter& writer, Gate& gate) {
  gate.close();
  writer.round_hook = [&writer, &gate] {
    if (writer.rounds_in_run == 1) gate.pass();
  };
  writer.Run();
  const bool arrived = gate.wait_arrival();
  gate.open();
  return arrived;
}

// Runs `writer` and pauses it while its job runs. A job may still end before the pause request reaches
// it when this thread is descheduled for the whole job; then the run is repeated (at most 5 times).
// True when the output is paused; every Run is counted in `runs`.
inline bool run_and_pause(MemoryWriter& writer, Gate& gate, int& runs) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    ++runs;
    if (!run_until_working(writer, gate)) return false;
    writer.Pause();
    if (writer.Status() == TOutputStatus::tosPaused) return true;
    writer.Stop(false);  // the job has ended already; this only waits for the worker to sleep
  }
  return false;
}

}  // namespace sorvin::test

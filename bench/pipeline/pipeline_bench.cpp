// WAV to WAV through the pipeline (TWaveIn -> TWaveOut on the output's worker, events through the
// dispatcher to a loop executor, as sorvin-pipe and the window run it) against a plain read-and-write copy
// of the same file. Prints the pipeline's throughput as a fraction of the copy's (aim: at least 0.8).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "audio/wave/wave_in.h"
#include "audio/wave/wave_out.h"
#include "platform/exec/main_executor.h"
#include "platform/fs/file_stream.h"

namespace {

namespace fs = std::filesystem;
using namespace sorvin;

constexpr std::uint32_t kRate = 44100;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBits = 16;
constexpr std::uint32_t kSeconds = 300;  // about 50 MB of PCM
// The copy moves the same 16 KiB blocks the WAV writer pulls from its reader.
constexpr std::size_t kCopyBlock = 16 * 1024;

// On tmpfs when there is one, so both sides measure their own work rather than the disk's write-back,
// which on a shared machine varies more than the difference being measured.
const fs::path& work_dir() {
  static const fs::path dir = [] {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    fs::path path = base / ("sorvin-pipeline-bench-" + std::to_string(::getpid()));
    fs::create_directories(path);
    return path;
  }();
  return dir;
}

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A canonical 44-byte-header PCM file of noise-like samples.
const std::string& source_file() {
  static const std::string path = [] {
    const std::uint32_t data_bytes = kRate * kSeconds * kChannels * (kBits / 8);
    std::vector<std::uint8_t> file;
    file.reserve(44 + data_bytes);
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    put32(file, 36 + data_bytes);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(file, 16);
    put16(file, 1);
    put16(file, kChannels);
    put32(file, kRate);
    put32(file, kRate * kChannels * (kBits / 8));
    put16(file, kChannels * (kBits / 8));
    put16(file, kBits);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    put32(file, data_bytes);
    std::uint32_t state = 12345;
    for (std::uint32_t i = 0; i < data_bytes; ++i) {
      state = state * 1664525u + 1013904223u;
      file.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    const std::string name = (work_dir() / "source.wav").string();
    FileStream out = FileStream::open(name, fmCreate);
    out.WriteBuffer(file.data(), file.size());
    return name;
  }();
  return path;
}

// The reader and writer live across runs, as the window's components do (one worker and one dispatcher
// for the whole session); each iteration is one conversion.
void BM_PipelineWavToWav(benchmark::State& state) {
  LoopExecutor executor;
  install_main_executor(&executor);
  {
    const std::string target = (work_dir() / "pipeline.wav").string();
    TWaveIn reader;
    TWaveOut writer;
    writer.FileName(target);
    bool done = false;
    writer.SetOnDone([&done](TAudioOutput&) { done = true; });
    writer.SetInput(&reader);
    for (auto _ : state) {
      reader.FileName(source_file());
      done = false;
      writer.Run();
      if (!executor.run_until([&done] { return done; }, std::chrono::seconds(60)) ||
          !writer.ExceptionMessage().empty()) {
        state.SkipWithError(("conversion failed: " + writer.ExceptionMessage()).c_str());
        break;
      }
    }
    writer.SetInput(nullptr);
  }
  install_main_executor(nullptr);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(source_file())));
}

void BM_PlainCopy(benchmark::State& state) {
  const std::string target = (work_dir() / "copy.wav").string();
  std::vector<std::uint8_t> block(kCopyBlock);
  for (auto _ : state) {
    FileStream in = FileStream::open(source_file(), fmOpenRead | fmShareDenyWrite);
    FileStream out = FileStream::open(target, fmCreate);
    for (;;) {
      const std::size_t got = in.Read(block.data(), block.size());
      if (got == 0) break;
      out.WriteBuffer(block.data(), got);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(source_file())));
}

BENCHMARK(BM_PipelineWavToWav)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration so the ratio can be printed after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void print_ratio() const {
    const auto pipeline = seconds_.find("BM_PipelineWavToWav");
    const auto copy = seconds_.find("BM_PlainCopy");
    if (pipeline == seconds_.end() || copy == seconds_.end() || pipeline->second <= 0) return;
    std::printf("pipeline throughput / plain copy throughput = %.2f (aim >= 0.80)\n",
                copy->second / pipeline->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratio();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(work_dir(), ignored);
  return 0;
}

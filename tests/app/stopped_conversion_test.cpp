// Stop during a conversion and during a rip, for each of the eight writers of the conversion table (with
// the window's settings): the stopped file is complete in its format's own terms and holds exactly the
// frames the writer was given. Each file is checked with its format's own tool: sox for WAV, ogginfo,
// flac -t, mpcdec, wvunpack, and ffmpeg for TrueAudio, Monkey's Audio and WMA.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/conversion_components.h"
#include "app_fixture.h"
#include "wave_fixture.h"
#include "audio/cd/cd_in.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_output.h"
#include "platform/drives/drive_registry.h"
#include "support/command_output.h"
#include "support/tool_run.h"

namespace sorvin::app::testing {
namespace {

namespace fs = std::filesystem;
using sorvin::testing::capture_output;

constexpr int kRate = 44100;
constexpr int kSeconds = 120;
constexpr std::int64_t kFrameBytes = 4;

// The writer's input: passes the source's PCM on and counts what it gave.
class CountingInput final : public TAudioInput {
 public:
  explicit CountingInput(TAudioInput& source) : source_(source) {}
  std::int64_t given() const { return given_.load(); }

 protected:
  unsigned GetBPS() override { return source_.BitsPerSample(); }
  unsigned GetCh() override { return source_.Channels(); }
  unsigned GetSR() override { return source_.SampleRate(); }
  std::int64_t GetTotalSamples() override { return source_.TotalSamples(); }
  void InitInternal() override {
    source_.Init();
    FSize = source_.Size();
    FPosition = 0;
    given_ = 0;
    Busy = true;
  }
  void FlushInternal() override {
    source_.Flush();
    Busy = false;
  }
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
    source_.GetData(Buffer, Bytes);
    if (Buffer == nullptr) Bytes = 0;
    FPosition += Bytes;
    given_ += Bytes;
  }

 private:
  TAudioInput& source_;
  std::atomic<std::int64_t> given_{0};
};

// What a tool decoded, as 16-bit stereo PCM; "(failed: ...)" with the tool's complaint when it found fault.
struct Decoded {
  std::string pcm;
  std::string complaint;
};

std::string raw_of_wav(const std::string& wav) {
  const std::string raw = wav + ".raw";
  capture_output("sox '" + wav + "' -t raw -e signed -b 16 '" + raw + "' 2>&1");
  std::ifstream in(raw, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(raw);
  return bytes;
}

// The format's own tool, checking the file and decoding it; a failed run, and any message from a tool
// that is silent when all is well, is a complaint.
Decoded decode_with_own_tool(const std::string& file, const std::string& extension) {
  const std::string wav = file + ".decoded.wav";
  std::string complaint;
  const auto complain = [&](const std::vector<std::string>& args, bool must_be_silent) {
    const sorvin::testing::ToolResult result = sorvin::testing::run_tool(args);
    if (result.status != 0 || (must_be_silent && !result.output.empty())) complaint += args[0] + ": " + result.output;
  };
  if (extension == ".wav") {
    complain({"sox", "-V2", file, wav}, true);
  } else if (extension == ".ogg") {
    const sorvin::testing::ToolResult info = sorvin::testing::run_tool({"ogginfo", file});
    if (info.status != 0 || info.output.find("WARNING") != std::string::npos ||
        info.output.find("ERROR") != std::string::npos)
      complaint += info.output;
    complain({"oggdec", "-Q", "-o", wav, file}, true);
  } else if (extension == ".flac") {
    complain({"flac", "-t", "-s", file}, true);
    complain({"flac", "-d", "-s", "-f", "-o", wav, file}, true);
  } else if (extension == ".mpc") {
    const sorvin::testing::ToolResult said = sorvin::testing::run_tool({"mpcdec", file, wav});
    if (said.status != 0 || said.output.find("rror") != std::string::npos) complaint += said.output;
  } else if (extension == ".wv") {
    complain({"wvunpack", "-q", "-y", "-o", wav, file}, true);
  } else {
    complain({"ffmpeg", "-v", "error", "-y", "-i", file, "-c:a", "pcm_s16le", wav}, true);
  }
  Decoded out{raw_of_wav(wav), complaint};
  fs::remove(wav);
  return out;
}

class StoppedConversion : public AppFixture {
 public:
  StoppedConversion() : pcm_(pcm16(kRate, kRate * kSeconds)) {
    fs::create_directories(root_ / "out");
    source_ = write_file("music/long.wav", wav_file(pcm_));
    // A virtual drive with the same audio as its one track.
    const fs::path drive = root_ / "drives" / "0-D";
    std::string bin = pcm_;
    bin.append((2352 - bin.size() % 2352) % 2352, '\0');
    std::ofstream(drive / "disc.bin", std::ios::binary) << bin;
    std::ofstream(drive / "disc.cue") << "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "drives"});
  }

  // Runs the writer of `format` over `source`, stops it once it has taken a few seconds, and checks the file.
  void stop_and_check(int format, TAudioInput& source, const std::string& label) {
    const std::string extension = rip_format(format).extension;
    SCOPED_TRACE(label + " to " + extension);
    TAudioFileOut& writer = *components_.writer(format);
    CountingInput counting(source);
    const std::string target = (root_ / "out" / (label + extension)).string();
    writer.FileName(target);
    writer.SetInput(&counting);
    writer.Delay(10);  // rounds of at least 10 ms: the stop lands long before the end
    writer.Run();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (counting.given() < 3 * kRate * kFrameBytes && writer.IsBusy() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    writer.Stop(false);
    writer.SetInput(nullptr);
    writer.Delay(0);
    ASSERT_EQ(writer.ExceptionMessage(), "");
    const std::int64_t fed = counting.given() / kFrameBytes;
    ASSERT_GE(fed, 3 * kRate);
    ASSERT_LT(fed, static_cast<std::int64_t>(pcm_.size()) / kFrameBytes / 2) << "the run ended before the stop";
    const Decoded decoded = decode_with_own_tool(target, extension);
    EXPECT_EQ(decoded.complaint, "");
    const std::int64_t decoded_frames = static_cast<std::int64_t>(decoded.pcm.size()) / kFrameBytes;
    if (extension == ".wma") {
      // WMA is coded in frames of 2,048 samples behind an encoder delay, and FFmpeg's decoder gives no
      // sample-exact end even for a finished file: the stopped file decodes as a finished file of the
      // same frames does.
      EXPECT_EQ(decoded_frames, complete_file_frames(writer, fed, target + ".complete.wma"));
    } else {
      EXPECT_EQ(decoded_frames, fed);
    }
    const bool lossless = extension != ".ogg" && extension != ".mpc" && extension != ".wma";
    if (lossless) {
      EXPECT_TRUE(decoded.pcm == pcm_.substr(0, static_cast<std::size_t>(fed * kFrameBytes))) << "the audio differs";
    }
  }

  // What the format's tool decodes from a finished file of the first `frames` frames, written by `writer`.
  std::int64_t complete_file_frames(TAudioFileOut& writer, std::int64_t frames, const std::string& target) {
    const std::string source = write_file("music/prefix.wav", wav_file(pcm_.substr(0, static_cast<std::size_t>(frames * kFrameBytes))));
    TAudioFileIn& reader = *components_.reader(".wav");
    reader.FileName(source);
    writer.FileName(target);
    writer.SetInput(&reader);
    writer.Run();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (writer.IsBusy() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    writer.Stop(false);
    writer.SetInput(nullptr);
    reader.FileName("");
    const Decoded decoded = decode_with_own_tool(target, ".wma");
    return static_cast<std::int64_t>(decoded.pcm.size()) / kFrameBytes;
  }

  std::string pcm_;
  std::string source_;
  ConversionComponents components_;
};

TEST_F(StoppedConversion, AStoppedFileOfEveryFormatHoldsExactlyTheFramesItWasGiven) {
  for (int format = 0; format < kRipFormatCount; ++format) {
    TAudioFileIn& reader = *components_.reader(".wav");
    reader.FileName(source_);
    stop_and_check(format, reader, "file");
    reader.FileName("");
  }
}

TEST_F(StoppedConversion, AStoppedRipOfEveryFormatHoldsExactlyTheFramesItWasGiven) {
  for (int format = 0; format < kRipFormatCount; ++format) {
    TCDIn& cd = components_.CDIn1();
    cd.CurrentDrive(0);
    cd.StartTrack(1);
    cd.EndTrack(1);
    stop_and_check(format, cd, "track");
  }
}

}  // namespace
}  // namespace sorvin::app::testing

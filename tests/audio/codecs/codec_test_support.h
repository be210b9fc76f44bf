// codec_test_support.h: fixtures shared by the codec tests: the shared temporary folder, tool runs and WAV
// fixtures (tests/support), a noisy test signal, the tone of a channel, and running our readers and writers to completion on the
// calling thread. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_output.h"
#include "audio/wave/wave_in.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"
#include "support/wav_fixtures.h"

namespace sorvin::codec_test {

using testing::read_file;
using testing::run_tool;
using testing::sox_raw;
using testing::TempDir;
using testing::tool_ok;
using testing::ToolResult;
using testing::write_file;

// A noisy test signal made by sox: `channels` channels of `bits` bits (32 = signed integer, "float" =
// 32-bit float) at `rate`, `seconds` long; the noise is independent per channel, so lossless coding is
// really exercised.
inline void make_wav(const std::string& path, int bits, int channels, double seconds, int rate = 44100,
                     bool is_float = false) {
  testing::make_synth_wav(path, {bits, channels, rate, is_float}, seconds,
                          {{"whitenoise"}, {"pinknoise"}, {"brownnoise"}, {"sine", "440"}, {"tpdfnoise"},
                           {"square", "300"}},
                          0.5);
}

// Signal-to-noise ratio (dB) of `decoded` against `reference`, both 16-bit interleaved, over the samples
// both hold.
inline double snr_db(const std::vector<std::uint8_t>& reference, const std::vector<std::uint8_t>& decoded) {
  const std::size_t count = std::min(reference.size(), decoded.size()) / 2;
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int a = static_cast<std::int16_t>(reference[2 * i] | (reference[2 * i + 1] << 8));
    const int b = static_cast<std::int16_t>(decoded[2 * i] | (decoded[2 * i + 1] << 8));
    signal += double(a) * a;
    noise += double(a - b) * (a - b);
  }
  return 10.0 * std::log10(signal / std::max(noise, 1.0));
}

// The dominant frequency of one channel of interleaved 16-bit PCM, by counting zero crossings.
inline double crossing_hz(const std::vector<std::int16_t>& pcm, int channels, int channel, int rate) {
  const std::size_t frames = pcm.size() / static_cast<std::size_t>(channels);
  int crossings = 0;
  for (std::size_t f = 1; f < frames; ++f) {
    const int a = pcm[(f - 1) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
    const int b = pcm[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
    if ((a < 0) != (b < 0)) ++crossings;
  }
  return frames > 1 ? crossings / 2.0 * rate / static_cast<double>(frames) : 0.0;
}

// Everything a reader delivers from Init to the end (at most `limit` bytes), in requests of `request`.
inline std::vector<std::uint8_t> read_all(TAudioInput& input, std::uint32_t request = 65536,
                                          std::size_t limit = std::size_t(1) << 30) {
  std::vector<std::uint8_t> out;
  input.Init();
  for (;;) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = request;
    input.GetData(data, bytes);
    if (data == nullptr || bytes == 0) break;
    out.insert(out.end(), data, data + bytes);
    if (out.size() > limit) break;
  }
  input.Flush();
  return out;
}

// What a reader delivers from Init until GetData raises or the delivery ends, and the text it raised or
// the damage it recorded ("" when it ended without). Checks that the delivery has ended after a raise
// (the next GetData delivers nothing).
struct Delivery {
  std::vector<std::uint8_t> bytes;
  std::string error;
};
inline Delivery read_until_error(TAudioInput& input, std::uint32_t request = 65536) {
  Delivery delivery;
  input.Init();
  for (;;) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = request;
    try {
      input.GetData(data, bytes);
    } catch (const std::exception& error) {
      delivery.error = error.what();
      data = nullptr;
      bytes = request;
      input.GetData(data, bytes);
      EXPECT_TRUE(data == nullptr || bytes == 0) << "the delivery goes on after its error";
      break;
    }
    if (data == nullptr || bytes == 0) {
      delivery.error = input.Damage();
      break;
    }
    delivery.bytes.insert(delivery.bytes.end(), data, data + bytes);
  }
  input.Flush();
  return delivery;
}

// Reads `count` bytes (or until the end) from a busy input.
inline std::vector<std::uint8_t> read_some(TAudioInput& input, std::size_t count) {
  std::vector<std::uint8_t> out;
  while (out.size() < count) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = static_cast<std::uint32_t>(std::min<std::size_t>(count - out.size(), 65536));
    input.GetData(data, bytes);
    if (data == nullptr || bytes == 0) break;
    out.insert(out.end(), data, data + bytes);
  }
  return out;
}

// The samples our own WAV reader delivers for a file (the pipeline's view of the source).
inline std::vector<std::uint8_t> wave_pcm(const std::string& path) {
  TWaveIn in;
  in.FileName(path);
  return read_all(in);
}

// Runs a writer over a reader of `source` to the end on this thread; raises what the run raised.
inline void convert(TAudioInput& input, TAudioFileOut& output, const std::string& target) {
  output.SetInput(&input);
  output.FileName(target);
  output.BlockingRun();
  output.SetInput(nullptr);
}

inline void convert_wav(const std::string& source, TAudioFileOut& output, const std::string& target) {
  TWaveIn in;
  in.FileName(source);
  convert(in, output, target);
}

}  // namespace sorvin::codec_test

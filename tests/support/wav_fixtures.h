// wav_fixtures.h: the WAV files the tests start from: canonical PCM files built byte by byte, tone and noise
// files made by sox's synth effect, and the samples sox reads back from any file. Header-only.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/tool_run.h"

namespace sorvin::testing {

// The 44-byte header of a canonical PCM WAV file whose data chunk holds `data_bytes` bytes.
inline std::string pcm_wav_header(std::uint32_t data_bytes, int channels = 2, int rate = 44100, int bits = 16) {
  auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  const auto block_align = static_cast<std::uint32_t>(channels * bits / 8);
  return "RIFF" + le(36 + data_bytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) +
         le(static_cast<std::uint32_t>(channels), 2) + le(static_cast<std::uint32_t>(rate), 4) +
         le(static_cast<std::uint32_t>(rate) * block_align, 4) + le(block_align, 2) +
         le(static_cast<std::uint32_t>(bits), 2) + "data" + le(data_bytes, 4);
}

// A canonical PCM WAV file around `pcm` (interleaved little-endian samples).
inline std::string pcm_wav(const std::string& pcm, int channels = 2, int rate = 44100, int bits = 16) {
  return pcm_wav_header(static_cast<std::uint32_t>(pcm.size()), channels, rate, bits) + pcm;
}

// How sox writes a synthesised file: 8-bit unsigned, wider signed integers, or 32-bit float.
struct SynthFormat {
  int bits = 16;
  int channels = 2;
  int rate = 44100;
  bool is_float = false;
};

// A file made by sox's synth effect without dither: `seconds` long, channel c from generators[c % count]
// (sox gives each channel the next generator), scaled by `level`. A sox failure fails the test and throws.
inline void make_synth_wav(const std::string& path, const SynthFormat& format, double seconds,
                           const std::vector<std::vector<std::string>>& generators, double level) {
  std::vector<std::string> args = {"sox", "-D", "-R", "-n", "-r", std::to_string(format.rate), "-c",
                                   std::to_string(format.channels)};
  if (format.is_float) {
    args.insert(args.end(), {"-e", "floating-point", "-b", "32"});
  } else {
    args.insert(args.end(), {"-e", format.bits == 8 ? "unsigned-integer" : "signed-integer", "-b",
                             std::to_string(format.bits)});
  }
  args.insert(args.end(), {path, "synth", std::to_string(seconds)});
  for (int c = 0; c < format.channels; ++c) {
    const auto& generator = generators[static_cast<std::size_t>(c) % generators.size()];
    args.insert(args.end(), generator.begin(), generator.end());
  }
  args.insert(args.end(), {"vol", std::to_string(level)});
  if (!tool_ok(args)) throw std::runtime_error("sox could not make " + path);
}

// A file made by `sox -n FORMAT PATH synth SYNTH` (format: sox's options, such as "-r 44100 -c 2 -b 16";
// synth: the effect's arguments, such as "1 sine 440 gain -3"); returns sox's exit status.
inline int sox_synth(const std::string& path, const std::string& format, const std::string& synth,
                     int timeout_s = 120) {
  return run_quiet("sox -n " + format + " " + path + " synth " + synth, timeout_s);
}

// The raw little-endian samples sox reads from a file (8-bit unsigned, wider signed), without dither;
// `scratch` is the file it writes them to. A sox failure fails the test and throws.
inline std::vector<std::uint8_t> sox_raw(const std::string& path, int bits, const std::string& scratch) {
  const std::string encoding = bits == 8 ? "unsigned-integer" : "signed-integer";
  if (!tool_ok({"sox", "-D", path, "-t", "raw", "-e", encoding, "-b", std::to_string(bits), "-L", scratch}))
    throw std::runtime_error("sox could not decode " + path);
  return read_file(scratch);
}

}  // namespace sorvin::testing

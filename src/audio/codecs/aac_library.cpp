/*
 * Binds FAAD2's entry points at run time and adapts what it decodes. bind_all fills the table for
 * one shared, lazily built static binding, which faad_api and faad_codec_library both reach
 * through binding(). FaadKeepMono and FaadToWaveOrder rewrite a decoded frame in place, and
 * FaadOutputBits maps the configured output format to bits per sample.
 */
#include "audio/codecs/aac_library.h"

#include "audio/codecs/channel_order.h"

#include <cstring>
#include <string>

#include "audio/codecs/library_binding.h"
#include "audio/pipeline/audio_exception.h"
#include "platform/libs/codec_library.h"

namespace sorvin {
namespace {

bool bind_all(const CodecLibrary& library, FaadApi& api) {
  bool ok = true;
  // ok stands after the bind call, so every name is still tried after one fails, and ok reads true
  // only when all bound.
  auto bind = [&](auto& target, const char* name) { ok = library.bind(target, name) && ok; };
  bind(api.Open, "NeAACDecOpen");
  bind(api.GetCurrentConfiguration, "NeAACDecGetCurrentConfiguration");
  bind(api.SetConfiguration, "NeAACDecSetConfiguration");
  bind(api.Init, "NeAACDecInit");
  bind(api.Init2, "NeAACDecInit2");
  bind(api.ParseAudioSpecificConfig, "NeAACDecAudioSpecificConfig");
  bind(api.Decode, "NeAACDecDecode");
  bind(api.GetErrorMessage, "NeAACDecGetErrorMessage");
  bind(api.Close, "NeAACDecClose");
  return ok;
}

LibraryBinding<FaadApi>& binding() {
  // A function-local static is built once, on first call, and its initialisation is thread-safe in
  // C++.
  static LibraryBinding<FaadApi> instance(kFaadLibraryName, bind_all);
  return instance;
}

}  // namespace

const FaadApi& faad_api() {
  return binding().require(std::string(kFaadLibraryName) + " library could not be loaded.");
}

CodecLibrary& faad_codec_library() { return binding().library(); }

std::size_t FaadKeepMono(std::uint8_t* samples, std::size_t bytes, const NeAACDecFrameInfo& info,
                         unsigned bytes_per_sample) {
  if (info.channels != 2 || info.ps != 0) return bytes;
  // For 2,048 bytes of 2-byte samples there are 512 frames: sample i moves from byte 4i to byte
  // 2i. Frame 0 is already in place, and moving forward never overwrites a sample not yet read.
  const std::size_t frames = bytes / (2 * bytes_per_sample);
  for (std::size_t i = 1; i < frames; ++i)
    std::memmove(samples + i * bytes_per_sample, samples + 2 * i * bytes_per_sample, bytes_per_sample);
  return frames * bytes_per_sample;
}

void FaadToWaveOrder(std::uint8_t* samples, std::size_t bytes, const NeAACDecFrameInfo& info,
                     unsigned bytes_per_sample) {
  // Mono and stereo are already in WAV order; a sample size of 0 would divide by zero below.
  if (info.channels < 3 || bytes_per_sample == 0) return;
  const std::size_t frames = bytes / (static_cast<std::size_t>(info.channels) * bytes_per_sample);
  move_channels(samples, frames, info.channels, bytes_per_sample, aac_to_wave_order(info.channel_position, info.channels));
}

unsigned FaadOutputBits(unsigned char output_format) {
  switch (output_format) {
    case FAAD_FMT_16BIT: return 16;
    case FAAD_FMT_24BIT: return 24;
    case FAAD_FMT_32BIT: return 32;
    default: throw EAudioException("Unsupported sample format.");
  }
}

}  // namespace sorvin

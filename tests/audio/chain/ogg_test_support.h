// ogg_test_support.h: fixtures of the Ogg chain tests: the chain's library tables without the component
// pack, an independent walk over an Ogg file's pages (the byte layout of RFC 3533, read by hand), and sine
// fixtures. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/chain/vorbis_chain_library.h"
#include "audio/codecs/codec_test_support.h"
#include "support/damaged_files.h"
#include "support/wav_fixtures.h"

namespace sorvin::ogg_test {

using codec_test::crossing_hz;
using codec_test::read_file;
using codec_test::run_tool;
using codec_test::TempDir;
using codec_test::tool_ok;

inline VorbisChainApi chain_api() {
  const VorbisChainBinding binding = vorbis_chain_binding();
  if (!binding.failure.empty()) throw std::runtime_error(binding.failure);
  return VorbisChainApi{*binding.ogg, *binding.codec, *binding.enc};
}

struct PageInfo {
  std::size_t offset = 0;
  std::uint8_t flags = 0;  // 1 continued, 2 first, 4 last
  std::int64_t granule = 0;
  std::uint32_t serial = 0;
  std::uint32_t sequence = 0;
  int packets_ended = 0;  // lacing values below 255
  bool ends_open = false;  // the page's last segment is 255: a packet goes on into the next page
};

// The pages of `bytes`, read from their headers alone (no CRC check); stops at the first byte that does not
// start a page.
inline std::vector<PageInfo> walk_pages(const std::vector<std::uint8_t>& bytes) {
  std::vector<PageInfo> pages;
  std::size_t at = 0;
  auto le = [&](std::size_t offset, int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(bytes[offset + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
  };
  while (at + 27 <= bytes.size() && bytes[at] == 'O' && bytes[at + 1] == 'g' && bytes[at + 2] == 'g' && bytes[at + 3] == 'S') {
    PageInfo page;
    page.offset = at;
    page.flags = bytes[at + 5];
    page.granule = static_cast<std::int64_t>(le(at + 6, 8));
    page.serial = static_cast<std::uint32_t>(le(at + 14, 4));
    page.sequence = static_cast<std::uint32_t>(le(at + 18, 4));
    const std::size_t segments = bytes[at + 26];
    if (at + 27 + segments > bytes.size()) break;
    std::size_t body = 0;
    for (std::size_t s = 0; s < segments; ++s) {
      const std::uint8_t lace = bytes[at + 27 + s];
      body += lace;
      if (lace < 255) ++page.packets_ended;
    }
    page.ends_open = segments > 0 && bytes[at + 27 + segments - 1] == 255;
    pages.push_back(page);
    at += 27 + segments + body;
  }
  return pages;
}

// Clears the end-of-stream flag of the page at `offset` and sets its checksum again.
inline void clear_end_of_stream(std::vector<std::uint8_t>& bytes, std::size_t offset) {
  bytes[offset + 5] &= static_cast<std::uint8_t>(~0x04);
  sorvin::testing::fix_ogg_page_crc(bytes, offset);
}

inline int count_packets(const std::vector<PageInfo>& pages) {
  int packets = 0;
  for (const PageInfo& page : pages) packets += page.packets_ended;
  return packets;
}

// Frames of an audio file, by soxi.
inline std::int64_t sample_count(const std::string& path) {
  const codec_test::ToolResult result = run_tool({"soxi", "-s", path});
  if (result.status != 0) throw std::runtime_error("soxi failed: " + result.output);
  return std::stoll(result.output);
}

// The tone of channel c in make_sine_wav: `base_hz` x (c + 1), except a low one on the fourth of six channels
// (the LFE of 5.1, which the Vorbis encoder band-limits).
inline double tone_hz(int channels, int channel, double base_hz) {
  return channels == 6 && channel == 3 ? 60.0 : base_hz * (channel + 1);
}

// A sine file: channel c carries tone_hz(channels, c, base_hz), at `level` of full scale.
inline void make_sine_wav(const std::string& path, int bits, int channels, double seconds, int rate,
                          double base_hz = 441.0, double level = 0.5) {
  std::vector<std::vector<std::string>> tones;
  for (int c = 0; c < channels; ++c) tones.push_back({"sine", std::to_string(tone_hz(channels, c, base_hz))});
  testing::make_synth_wav(path, {bits, channels, rate, false}, seconds, tones, level);
}


// Interleaved 16-bit samples of a WAV file through sox.
inline std::vector<std::int16_t> pcm16(const std::string& path, const std::string& scratch) {
  const std::vector<std::uint8_t> raw = codec_test::sox_raw(path, 16, scratch);
  std::vector<std::int16_t> samples(raw.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
  }
  return samples;
}

}  // namespace sorvin::ogg_test

// midi_test_song.h: small Standard MIDI Files made in the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvin::midi::test {

// Format 0, 480 ticks a beat at 120 beats a minute: a sustained organ chord of `beats` beats, with the
// lyric events given (one per beat from beat 0).
inline std::string organ_chord(int beats, const std::vector<std::string>& lyrics = {}) {
  std::string track;
  auto delta = [&](uint32_t ticks) {
    uint8_t bytes[4];
    int n = 0;
    bytes[n++] = ticks & 0x7F;
    while (ticks >>= 7) bytes[n++] = static_cast<uint8_t>(0x80 | (ticks & 0x7F));
    while (n) track += static_cast<char>(bytes[--n]);
  };
  auto put = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) track += static_cast<char>(b);
  };
  delta(0);
  put({0xC0, 19});  // church organ: a steady level to measure
  for (int note : {60, 64, 67}) {
    delta(0);
    put({0x90, note, 100});
  }
  for (std::size_t i = 0; i < lyrics.size(); ++i) {
    delta(i == 0 ? 0 : 480);
    put({0xFF, 0x05, static_cast<int>(lyrics[i].size())});
    track += lyrics[i];
  }
  delta(static_cast<uint32_t>(480 * (beats - (lyrics.empty() ? 0 : static_cast<int>(lyrics.size()) - 1))));
  put({0x80, 60, 0});
  delta(0);
  put({0x80, 64, 0});
  delta(0);
  put({0x80, 67, 0});
  delta(0);
  put({0xFF, 0x2F, 0x00});
  std::string file = std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14) + "MTrk";
  const auto length = static_cast<uint32_t>(track.size());
  for (int shift : {24, 16, 8, 0}) file += static_cast<char>((length >> shift) & 0xFF);
  return file + track;
}

}  // namespace sorvin::midi::test

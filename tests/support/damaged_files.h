// damaged_files.h: damaged copies of real audio files and what peer decoders recover from them, for the
// table tests of damaged input: a file cut at a fraction of its bytes, bytes zeroed or flipped in its
// middle, a header field set to an absurd value (with the header's own CRC made right again, so that only
// the value is wrong). Header-only; any thread.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace sorvin::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes cut_to(const Bytes& good, double fraction) {
  return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(good.size()) * fraction));
}

inline Bytes zeroed_middle(Bytes bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[bytes.size() / 2 + i] = 0;
  return bytes;
}

inline Bytes flipped_middle(Bytes bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes[bytes.size() / 2 + i] ^= 0xFF;
  return bytes;
}

// Writes `width` bytes of `value` at `offset`, least significant first.
inline void put_le(Bytes& bytes, std::size_t offset, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes.at(offset + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

// CRC-32 of IEEE 802.3 (reflected, as zlib and TrueAudio use it).
inline std::uint32_t crc32_ieee(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Makes the checksum of the Ogg page at `page` right again (CRC-32, polynomial 0x04C11DB7, not reflected,
// over the page with its checksum field zero).
inline void fix_ogg_page_crc(Bytes& bytes, std::size_t page) {
  const std::size_t segments = bytes.at(page + 26);
  std::size_t length = 27 + segments;
  for (std::size_t i = 0; i < segments; ++i) length += bytes.at(page + 27 + i);
  put_le(bytes, page + 22, 0, 4);
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= static_cast<std::uint32_t>(bytes.at(page + i)) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc << 1) ^ (0x04C11DB7u & (0u - (crc >> 31)));
  }
  put_le(bytes, page + 22, crc, 4);
}

// A peer decoder: a shell command (with {} for the file) that writes what it recovers to its standard
// output as raw 16-bit PCM, without a header.
struct PeerDecoder {
  const char* name;
  const char* command;
};

inline const PeerDecoder kFfmpegPeer{"ffmpeg", "ffmpeg -v quiet -i {} -f s16le -"};
inline const PeerDecoder kOggdecPeer{"oggdec", "oggdec -Q -R -o - {}"};
inline const PeerDecoder kFlacPeer{"flac -d -F", "flac -s -d -F -c --force-raw-format --endian=little --sign=signed {}"};

// The 16-bit PCM a peer recovers from `file`, whatever its exit status says.
inline Bytes peer_output(const PeerDecoder& peer, const std::string& file) {
  std::string command = peer.command;
  command.replace(command.find("{}"), 2, "'" + file + "'");
  int status = 0;
  const std::string out = run_capture(command, status);
  return Bytes(out.begin(), out.end());
}

// Runs a command line under /usr/bin/time; its peak resident memory in KiB (-1 when it cannot be told).
inline long peak_memory_kib(const std::string& command, const std::string& scratch, int* status) {
  const int raw = std::system(("/usr/bin/time -f %M -o '" + scratch + "' " + command).c_str());
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream in(scratch);
  std::string line, last;
  while (std::getline(in, line)) last = line;  // a command killed by a signal adds a line before the figure
  return last.empty() ? -1 : std::strtol(last.c_str(), nullptr, 10);
}

// The longest run of frames whose samples are all zero, in 16-bit PCM of `channels` channels.
inline std::int64_t longest_silence(const Bytes& pcm, int channels) {
  const std::size_t frame = 2u * static_cast<std::size_t>(channels);
  std::int64_t longest = 0, run = 0;
  for (std::size_t at = 0; at + frame <= pcm.size(); at += frame) {
    bool silent = true;
    for (std::size_t i = 0; i < frame && silent; ++i) silent = pcm[at + i] == 0;
    run = silent ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace sorvin::testing

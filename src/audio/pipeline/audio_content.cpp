#include "audio/pipeline/audio_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace sorvin {

namespace {

constexpr std::size_t kHeadBytes = 4096;
// An ID3v2 tag is skipped this many times at most (a tag may follow a tag; a loop of them is no audio).
constexpr int kMostTags = 4;

bool starts_with(std::span<const std::uint8_t> head, const char* mark, std::size_t at = 0) {
  const std::size_t length = std::strlen(mark);
  return head.size() >= at + length && std::memcmp(head.data() + at, mark, length) == 0;
}

AudioContent kind(const char* extension, const char* description) { return {extension, description}; }

// The length in bytes of an MPEG audio frame whose 4-byte header is at `h`; 0 when it is none.
std::size_t mpeg_frame_bytes(const std::uint8_t* h) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return 0;
  const int version = (h[1] >> 3) & 3;  // 0: MPEG 2.5, 2: MPEG 2, 3: MPEG 1
  const int layer = (h[1] >> 1) & 3;    // 3: layer I, 2: II, 1: III
  const int bitrate_index = h[2] >> 4, rate_index = (h[2] >> 2) & 3, padding = (h[2] >> 1) & 1;
  if (version == 1 || layer == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) return 0;
  static constexpr int kBitrates[2][3][15] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static constexpr int kRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = version == 3;
  const int rate = kRates[rate_index] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
  const int bitrate = kBitrates[mpeg1 ? 0 : 1][3 - layer][bitrate_index] * 1000;
  if (layer == 3) return static_cast<std::size_t>((12 * bitrate / rate + padding) * 4);
  const int per_frame = layer == 1 && !mpeg1 ? 72 : 144;
  return static_cast<std::size_t>(per_frame * bitrate / rate + padding);
}

// MPEG audio: a frame header followed by another where the first frame ends (one header alone is too
// easily found in other bytes). A frame that runs past the bytes at hand stands alone.
bool mpeg_frames(std::span<const std::uint8_t> head) {
  if (head.size() < 4) return false;
  const std::size_t first = mpeg_frame_bytes(head.data());
  if (first == 0) return false;
  if (first + 4 > head.size()) return true;
  const std::uint8_t* next = head.data() + first;
  return mpeg_frame_bytes(next) != 0 && (next[1] & 0xFE) == (head[1] & 0xFE);
}

// Raw AAC in ADTS frames: the sync word with layer 0, and a second frame where the first one ends.
bool adts_frames(std::span<const std::uint8_t> head) {
  const auto frame_at = [&](std::size_t at) -> std::size_t {
    if (head.size() < at + 7 || head[at] != 0xFF || (head[at + 1] & 0xF6) != 0xF0) return 0;
    return (static_cast<std::size_t>(head[at + 3] & 0x03) << 11) | (static_cast<std::size_t>(head[at + 4]) << 3) |
           (head[at + 5] >> 5);
  };
  const std::size_t first = frame_at(0);
  if (first < 7) return false;
  return first + 7 > head.size() || frame_at(first) >= 7;
}

// The codec of the first packet of an Ogg file's first page.
AudioContent ogg_content(std::span<const std::uint8_t> head) {
  if (head.size() < 28) return kind("", "Ogg data of an unknown kind");
  const std::size_t packet = 27 + head[26];
  if (starts_with(head, "\x01vorbis", packet)) return kind(".ogg", "Ogg Vorbis audio");
  if (starts_with(head, "OpusHead", packet)) return kind("", "Ogg Opus audio");
  if (starts_with(head, "\x7F" "FLAC", packet)) return kind("", "Ogg FLAC audio");
  if (starts_with(head, "Speex   ", packet)) return kind("", "Ogg Speex audio");
  if (starts_with(head, "\x80theora", packet)) return kind("", "Ogg Theora video");
  return kind("", "Ogg data of an unknown kind");
}

std::size_t id3v2_tag_bytes(std::span<const std::uint8_t> head) {
  if (head.size() < 10 || !starts_with(head, "ID3") || head[3] == 0xFF || head[4] == 0xFF) return 0;
  for (int i = 6; i < 10; ++i) {
    if (head[i] & 0x80) return 0;
  }
  const std::size_t size = (static_cast<std::size_t>(head[6]) << 21) | (static_cast<std::size_t>(head[7]) << 14) |
                           (static_cast<std::size_t>(head[8]) << 7) | head[9];
  return 10 + size + ((head[5] & 0x10) ? 10 : 0);
}

struct ReadOnlyFile {
  int fd = -1;
  ~ReadOnlyFile() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

AudioContent audio_content_of(std::span<const std::uint8_t> head) {
  if (head.size() >= 12 && starts_with(head, "WAVE", 8) &&
      (starts_with(head, "RIFF") || starts_with(head, "RF64") || starts_with(head, "BW64"))) {
    return kind(".wav", "WAV audio");
  }
  if (starts_with(head, "MThd")) return kind(".mid", "MIDI music");
  if (starts_with(head, "OggS")) return ogg_content(head);
  if (starts_with(head, "fLaC")) return kind(".flac", "FLAC audio");
  if (starts_with(head, "wvpk")) return kind(".wv", "WavPack audio");
  if (starts_with(head, "MAC ")) return kind(".ape", "Monkey's Audio");
  if (starts_with(head, "TTA1")) return kind(".tta", "TrueAudio");
  if (starts_with(head, "MPCK") || (starts_with(head, "MP+") && head.size() > 3 && (head[3] & 0x0F) == 7)) {
    return kind(".mpc", "Musepack audio");
  }
  if (starts_with(head, "ftyp", 4)) return kind(".m4a", "MP4 audio");
  if (starts_with(head, "ADIF") || adts_frames(head)) return kind(".aac", "AAC audio");
  static constexpr std::uint8_t kAsf[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  if (head.size() >= 16 && std::memcmp(head.data(), kAsf, 16) == 0) return kind(".wma", "Windows Media audio");
  if (id3v2_tag_bytes(head) > 0 || mpeg_frames(head)) return kind(".mp3", "MP3 audio");
  return {};
}

AudioContent audio_content_of_file(const std::string& path) {
  ReadOnlyFile file;
  file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info {};
  if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  std::vector<std::uint8_t> head(kHeadBytes);
  off_t at = 0;
  AudioContent tagged;
  for (int tags = 0; tags <= kMostTags; ++tags) {
    const ssize_t got = ::pread(file.fd, head.data(), head.size(), at);
    if (got <= 0) return tagged;
    const std::span<const std::uint8_t> bytes(head.data(), static_cast<std::size_t>(got));
    const std::size_t tag = id3v2_tag_bytes(bytes);
    if (tag == 0) {
      const AudioContent content = audio_content_of(bytes);
      // Behind a tag, bytes of no known kind are taken for MP3 audio, what such a tag mostly stands before.
      return content.known() ? content : tagged;
    }
    tagged = kind(".mp3", "MP3 audio");
    at += static_cast<off_t>(tag);
  }
  return tagged;
}

std::string played_extension(const std::string& lower_extension, const AudioContent& content) {
  if (!content.readable()) return lower_extension;
  const auto one_kind = [](const std::string& e) -> std::string {
    if (e == ".wave") return ".wav";
    if (e == ".mp4") return ".m4a";
    if (e == ".midi" || e == ".kar") return ".mid";
    return e;
  };
  return one_kind(lower_extension) == content.extension ? lower_extension : content.extension;
}

}  // namespace sorvin

#include "audio/codecs/aac_in.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/codecs/aac_library.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/pcm_limits.h"

namespace sorvin {
namespace {

constexpr std::size_t kOutputBytes = 1048576;

// ISO/IEC 13818-7 sampling frequency index.
constexpr std::uint32_t adts_sample_rates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                                 16000, 12000, 11025, 8000,  7350,  0,     0,     0};

bool is_adts(const std::uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xF6) == 0xF0; }

// The 13-bit frame length of an ADTS header, the header included.
std::int32_t adts_frame_length(const std::uint8_t* p) { return ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5); }

}  // namespace

TAACIn::TAACIn() : _Buf(kWindowBytes), Buf2(kOutputBytes) {}

TAACIn::~TAACIn() {
  ReleaseOutputs();
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Nothing to report to in a destructor; the decoder and stream are released regardless.
  }
}

std::uint32_t TAACIn::Bitrate() {
  OpenFile();
  return FBitrate;
}

void TAACIn::advance_buffer(std::int32_t bytes) {
  b.file_offset += bytes;
  b.bytes_consumed = bytes;
  b.bytes_into_buffer = std::max(0, b.bytes_into_buffer - bytes);
}

void TAACIn::fill_buffer() {
  if (b.bytes_consumed > 0) {
    if (b.bytes_into_buffer > 0)
      std::memmove(b.buffer, b.buffer + b.bytes_consumed, static_cast<std::size_t>(b.bytes_into_buffer));
    if (!b.at_eof) {
      const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(b.bytes_consumed),
                                                       kWindowBytes - static_cast<std::size_t>(b.bytes_into_buffer));
      const std::size_t got = b.infile->Read(b.buffer + b.bytes_into_buffer, wanted);
      if (got < wanted) b.at_eof = true;
      b.bytes_into_buffer += static_cast<std::int32_t>(got);
    }
    b.bytes_consumed = 0;
  }
  // A trailing tag (ID3v1, Lyrics3, APEv2) ends the audio.
  const auto starts = [&](const char* text, std::int32_t more_than) {
    return b.bytes_into_buffer > more_than && std::memcmp(b.buffer, text, std::strlen(text)) == 0;
  };
  if (starts("TAG", 3) || starts("LYRICSBEGIN", 11) || starts("APETAGEX", 8)) b.bytes_into_buffer = 0;
}

void TAACIn::refill_from(std::int64_t offset) {
  b.infile->Seek(offset, SeekOrigin::soBeginning);
  b.bytes_consumed = 0;
  b.at_eof = false;
  const std::size_t got = b.infile->Read(b.buffer, kWindowBytes);
  if (got < kWindowBytes) b.at_eof = true;
  b.bytes_into_buffer = static_cast<std::int32_t>(got);
}

std::uint32_t TAACIn::adts_parse() {
  std::uint64_t frames = 0;
  std::uint64_t total_bytes = 0;
  std::uint32_t rate = 0;
  for (;;) {
    fill_buffer();
    if (b.bytes_into_buffer < 8 || !is_adts(b.buffer)) break;
    if (frames == 0) rate = adts_sample_rates[(b.buffer[2] & 0x3C) >> 2];
    const std::int32_t frame_length = adts_frame_length(b.buffer);
    if (frame_length < 7 || frame_length > b.bytes_into_buffer) break;
    ++frames;
    total_bytes += static_cast<std::uint64_t>(frame_length);
    advance_buffer(frame_length);
  }
  adts_frames_ = static_cast<std::int64_t>(frames);
  const double frames_per_second = rate / 1024.0;
  const double bytes_per_frame = frames == 0 ? 0 : static_cast<double>(total_bytes) / (frames * 1000.0);
  // Every frame holds 1,024 samples at the header's rate (an SBR layer doubles both).
  estimated_seconds_ = rate == 0 ? 0 : static_cast<double>(frames) / frames_per_second;
  return static_cast<std::uint32_t>(8 * bytes_per_frame * frames_per_second + 0.5);
}

std::uint32_t TAACIn::GetTotalTime() {
  std::lock_guard lock(OpenCS);
  OpenFile();
  // The stream does not state its length (the size stays unknown for progress): the length shown is the
  // one its ADTS frames give.
  return RoundedSeconds(estimated_seconds_);
}

void TAACIn::OpenFile() {
  const FaadApi& api = faad_api();
  std::lock_guard lock(OpenCS);
  if (FOpened != 0) return;
  FValid = false;
  try {
    if (!HasSource()) throw EAudioException("Failed to open stream");
    OpenOwnStream();
  } catch (const EAudioException&) {
    throw EAudioException("Failed to open stream");
  }
  // The window is topped up by the bytes of one frame (a few hundred) at a time.
  FStream->ReadAhead(kReadAheadBytes);
  std::uint32_t bitrate = 0;  // kilobits per second, from the frames or the ADIF header
  try {
    b = TAACBuffer{};
    b.buffer = _Buf.data();
    b.infile = FStream;
    refill_from(0);
    std::int64_t tag_size = 0;
    if (b.bytes_into_buffer >= 10 && std::memcmp(b.buffer, "ID3", 3) == 0) {
      // ID3v2 size: four 7-bit bytes (syncsafe), plus the 10-byte header.
      tag_size = ((b.buffer[6] & 0x7F) << 21) | ((b.buffer[7] & 0x7F) << 14) | ((b.buffer[8] & 0x7F) << 7) |
                 (b.buffer[9] & 0x7F);
      tag_size += 10;
      refill_from(tag_size);
    }
    HDecoder = std::make_unique<FaadDecoder>(api);
    if (HDecoder->get() == nullptr) throw EAudioException("Error nitializing the decoder");
    const NeAACDecConfigurationPtr config = api.GetCurrentConfiguration(HDecoder->get());
    // A stream of 24 kHz or less is not taken for one with SBR until it carries SBR data: FAAD2 would
    // otherwise up-sample every such stream to twice its rate. SBR data, where the frames carry it, is
    // decoded as ever, at the doubled rate its frames then report.
    config->dontUpSampleImplicitSBR = 1;
    api.SetConfiguration(HDecoder->get(), config);
    mono_ = false;
    estimated_seconds_ = 0;
    adts_frames_ = 0;
    delivered_ = 0;
    damage_reported_ = false;
    if (b.bytes_into_buffer >= 8 && is_adts(b.buffer)) {
      const int frequency_index = (b.buffer[2] & 0x3C) >> 2;
      if (adts_sample_rates[frequency_index] == 0)
        throw EAudioException("Error nitializing the decoder (AAC header is invalid: sampling frequency index " +
                              std::to_string(frequency_index) + ", 0 to 12 allowed)");
      // Channel configuration: 3 bits across bytes 2 and 3 of the ADTS header (ISO/IEC 13818-7, 6.2).
      mono_ = (((b.buffer[2] & 1) << 2) | (b.buffer[3] >> 6)) == 1;
      bitrate = adts_parse();
      refill_from(tag_size);
    } else if (b.bytes_into_buffer >= 17 && std::memcmp(b.buffer, "ADIF", 4) == 0) {
      const int s = (b.buffer[4] & 0x80) ? 9 : 0;
      const std::uint32_t field = ((b.buffer[4 + s] & 0x0F) << 19) | (b.buffer[5 + s] << 11) |
                                  (b.buffer[6 + s] << 3) | ((b.buffer[7 + s] & 0xE0) >> 5);
      bitrate = static_cast<std::uint32_t>(field / 1000.0 + 0.5);
    }
    b.file_offset = static_cast<std::int32_t>(tag_size);
    fill_buffer();
    unsigned long rate = 0;
    unsigned char channels = 0;
    const long skip = api.Init(HDecoder->get(), b.buffer, static_cast<unsigned long>(b.bytes_into_buffer), &rate,
                               &channels);
    if (skip < 0 || skip > b.bytes_into_buffer) throw EAudioException("Error nitializing the decoder");
    advance_buffer(static_cast<std::int32_t>(skip));
    fill_buffer();
    FSR = static_cast<std::uint32_t>(rate);
    FChan = channels;
    FBPS = FaadOutputBits(config->outputFormat);
    // The first frame is decoded here for the true rate and channels of the output (SBR doubles the rate)
    // and, unlike a reader that throws it away, kept: it is the first thing GetData delivers.
    ReadAACSamples();
    if (FSR == 0 || FChan == 0) throw EAudioException("Error nitializing the decoder");
  } catch (...) {
    HDecoder.reset();
    ReleaseOwnStream();
    throw;
  }
  FBitrate = bitrate;
  FValid = true;
  FSize = -1;
  FSeekable = false;
  FOpened = 1;
}

void TAACIn::ReadAACSamples() {
  const FaadApi& api = faad_api();
  FBytesRead = 0;
  FBOffset = 0;
  NeAACDecFrameInfo info{};
  bool decoded_any = false;
  while (FBytesRead == 0 && b.bytes_into_buffer > 0) {
    info = NeAACDecFrameInfo{};
    const std::int32_t frame_at = b.file_offset;
    // A frame the end of the data cuts short: fewer bytes left than its header gives (or than a header).
    const bool cut = b.at_eof && (b.bytes_into_buffer < 7 ||
                                  (is_adts(b.buffer) && adts_frame_length(b.buffer) > b.bytes_into_buffer));
    const std::int32_t stated_length = b.bytes_into_buffer >= 7 && is_adts(b.buffer) ? adts_frame_length(b.buffer) : -1;
    void* samples = api.Decode(HDecoder->get(), &info, b.buffer, static_cast<unsigned long>(b.bytes_into_buffer));
    const auto consumed = static_cast<std::int32_t>(std::min<unsigned long>(info.bytesconsumed,
                                                                            static_cast<unsigned long>(b.bytes_into_buffer)));
    advance_buffer(consumed);
    fill_buffer();
    if (info.error != 0) report_damage(faad_api().GetErrorMessage(info.error), frame_at, cut);
    // FAAD2 finds a frame's end from its contents: a header whose length says otherwise is damaged.
    if (stated_length >= 0 && consumed > 0 && consumed != stated_length)
      report_damage("The ADTS header gives a frame length of " + std::to_string(stated_length) + " bytes, the frame has " +
                        std::to_string(consumed),
                    frame_at, false);
    decoded_any = true;
    const std::size_t bytes = static_cast<std::size_t>(info.samples) * (FBPS / 8);
    if (samples != nullptr && bytes > 0) {
      FBytesRead = static_cast<std::uint32_t>(std::min(bytes, Buf2.size()));
      std::memcpy(Buf2.data(), samples, FBytesRead);
      if (mono_) FBytesRead = static_cast<std::uint32_t>(FaadKeepMono(Buf2.data(), FBytesRead, info, FBPS / 8));
      else FaadToWaveOrder(Buf2.data(), FBytesRead, info, FBPS / 8);
      if (info.channels != 0) {
        frame_samples_ = static_cast<std::uint32_t>(info.samples / info.channels);
        delivered_ += frame_samples_;
      }
    }
    // A call that neither consumed nor produced anything would repeat for ever: the stream ends there.
    if (consumed == 0 && FBytesRead == 0) {
      b.bytes_into_buffer = 0;
      b.at_eof = true;
    }
  }
  if (decoded_any && info.channels != 0) {
    FChan = mono_ && info.channels == 2 && info.ps == 0 ? 1 : info.channels;
    FSR = static_cast<std::uint32_t>(info.samplerate);
  }
}

void TAACIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("The Stream is not opened");
  if (!HDecoder || !FValid || damage_reported_) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  if (FBOffset >= FBytesRead) {
    if (b.bytes_into_buffer <= 0) {
      Buffer = nullptr;
      Bytes = 0;
      return;
    }
    ReadAACSamples();
  }
  Bytes = std::min(Bytes, FBytesRead - FBOffset);
  Buffer = Buf2.data() + FBOffset;
  FBOffset += Bytes;
}

void TAACIn::report_damage(const std::string& what, std::int32_t frame_at, bool cut) {
  damage_reported_ = true;
  // The decoder's own text says little ("Array index out of range"): where, and what that means, follow.
  std::string text = what;
  if (cut && adts_frames_ > 0) {
    // Every whole frame but FAAD2's silent first one gives samples, and so would the cut one.
    text += " (AAC stream ends early: " + std::to_string(delivered_) + " of " +
            std::to_string(adts_frames_ * static_cast<std::int64_t>(frame_samples_)) + " samples)";
  } else if (cut) {
    text += " (AAC stream ends early: its data stops after " + std::to_string(delivered_) + " samples)";
  } else {
    text += " (AAC stream is damaged at sample " + std::to_string(delivered_) + ": the frame at byte " +
            std::to_string(frame_at) + ")";
  }
  throw EAudioDamage(text);
}

bool TAACIn::SeekInternal(std::int64_t&) { return false; }

void TAACIn::CloseFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened <= 0) return;
  HDecoder.reset();
  CloseOwnStream();
  FBytesRead = FBOffset = 0;
  FOpened = 0;
}

}  // namespace sorvin

#include "audio/codecs/mpc_in.h"

#include <cmath>
#include <mutex>

#include "audio/codecs/mpc_decoder.h"
#include "audio/codecs/mpc_library.h"
#include "audio/tags/apev2_tags.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/audio_file_tag_stream.h"
#include "audio/tags/common_tags.h"
#include "audio/pipeline/property_value.h"

namespace sorvin {
namespace {

// Whether an SV8 stream ends with its stream-end packet ("SE", size 3) before the tags behind it (ID3v1,
// APEv2): a stream cut short lacks it. Other streams: true (SV7 has no such packet).
bool sv8_stream_complete(TAudioFileStream& stream) {
  const auto bytes_at = [&stream](std::int64_t offset, std::size_t count) {
    std::string bytes(count, '\0');
    if (offset < 0 || stream.Seek(offset, SeekOrigin::soBeginning) != offset || stream.Read(bytes.data(), count) != count)
      return std::string();
    return bytes;
  };
  if (bytes_at(0, 4) != "MPCK") return true;
  std::int64_t end = stream.Size();
  if (bytes_at(end - 128, 3) == "TAG") end -= 128;
  const std::string footer = bytes_at(end - 32, 32);
  if (footer.compare(0, 8, "APETAGEX") == 0) {
    const auto u32 = [&footer](std::size_t at) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(footer[at])) |
             static_cast<std::uint32_t>(static_cast<unsigned char>(footer[at + 1])) << 8 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(footer[at + 2])) << 16 |
             static_cast<std::uint32_t>(static_cast<unsigned char>(footer[at + 3])) << 24;
    };
    const bool has_header = (u32(20) & 0x80000000u) != 0;
    end -= static_cast<std::int64_t>(u32(12)) + (has_header ? 32 : 0);
  }
  return bytes_at(end - 3, 3) == std::string("SE\x03", 3);
}

}  // namespace

std::int32_t MpcFloatToPcm(float x, int bits) {
  const double v = x;
  switch (bits) {
    case 8:
      if (v >= 1) return 255;
      if (v <= -1) return 0;
      return static_cast<std::int32_t>(std::floor(v * 128)) + 128;
    case 16:
      if (v >= 1) return 32767;
      if (v <= -1) return -32768;
      return static_cast<std::int32_t>(std::floor(v * 32767));
    case 24:
      if (v >= 1) return 0x7FFFFF;
      if (v <= -1) return -0x800000;
      // Bits 8 to 31 of the 32-bit value.
      return static_cast<std::int32_t>(std::floor(v * 2147483647.0)) >> 8;
    default:
      if (v >= 1) return 0x7FFFFFFF;
      if (v <= -1) return INT32_MIN;
      return static_cast<std::int32_t>(std::floor(v * 2147483647.0));
  }
}

TMPCIn::TMPCIn() { FBPS = 16; }

TMPCIn::~TMPCIn() {
  ReleaseOutputs();
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Nothing to report to in a destructor; the decoder and stream are released regardless.
  }
}

void TMPCIn::OutBitsPerSample(std::uint32_t V) {
  std::lock_guard lock(OpenCS);
  if (FOpened != 0) return;
  if (V <= 7) FBPS = 8;
  else if (V <= 32) FBPS = (V + 7) / 8 * 8;
  else FBPS = 32;
  out_bits_ = FBPS;
}

const TAPEv2Tags& TMPCIn::APEv2Tags() {
  OpenFile();
  return *FAPEv2Tags;
}

unsigned TMPCIn::AverageBitrate() {
  OpenFile();
  std::lock_guard lock(OpenCS);
  return FDecoder ? FDecoder->AverageBitrate() : 0;
}

bool TMPCIn::set_property(const std::string& name, const std::string& value) {
  if (name == "OutBitsPerSample") {
    OutBitsPerSample(static_cast<std::uint32_t>(property_int64(name, value)));
    return true;
  }
  return TAudioTaggedFileIn::set_property(name, value);
}

void TMPCIn::OpenFile() {
  mpc_api();
  std::lock_guard lock(OpenCS);
  if (FOpened != 0) return;
  FValid = false;
  FAPEv2Tags->Clear();
  if (FStream == nullptr && FWideFileName.empty()) throw EAudioException("File name is not assigned");
  OpenOwnStream();
  try {
    AudioFileTagStream tags(*FStream);
    ReadApe2Tags(tags, *FAPEv2Tags);
    FCommonTags->Clear();
    FCommonTags->SetArtist(FAPEv2Tags->Artist());
    FCommonTags->SetAlbum(FAPEv2Tags->Album());
    FCommonTags->SetTitle(FAPEv2Tags->Title());
    FCommonTags->SetYear(FAPEv2Tags->Year());
    FCommonTags->SetTrack(FAPEv2Tags->Track());
    FCommonTags->SetGenre(FAPEv2Tags->Genre());
    stream_complete_ = sv8_stream_complete(*FStream);
    FStream->Seek(0, SeekOrigin::soBeginning);
    FDecoder = std::make_unique<TMPCDecoder>(*FStream);
  } catch (...) {
    FDecoder.reset();
    ReleaseOwnStream();
    throw;
  }
  FValid = true;
  FSeekable = true;
  FSR = FDecoder->SampleRate();
  FChan = FDecoder->NumChannels();
  FTotalSamples = FDecoder->NumSamples();
  FPosition = 0;
  FSize = FTotalSamples < 0 ? -1 : FTotalSamples * ((FBPS + 7) / 8) * FChan;
  FBuffer.clear();
  FBufferRest.clear();
  pending_damage_.clear();
  damage_reported_ = false;
  ++FOpened;
}

void TMPCIn::CloseFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened <= 0) return;
  if (--FOpened > 0) return;
  FDecoder.reset();
  CloseOwnStream();
  FBuffer.clear();
  FBufferRest.clear();
}

void TMPCIn::append_converted(const float* samples, int count) {
  const int bytes = static_cast<int>((FBPS + 7) / 8);
  const std::size_t start = FBuffer.size();
  FBuffer.resize(start + static_cast<std::size_t>(count) * static_cast<std::size_t>(bytes));
  std::uint8_t* out = FBuffer.data() + start;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t value = static_cast<std::uint32_t>(MpcFloatToPcm(samples[i], static_cast<int>(FBPS)));
    for (int b = 0; b < bytes; ++b) *out++ = static_cast<std::uint8_t>(value >> (8 * b));
  }
}

void TMPCIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("File for input is not opened!");
  if (Bytes == 0) return;
  if (!pending_damage_.empty()) report_damage();
  if (!FDecoder || !FValid || damage_reported_) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  if (FSize >= 0) Bytes = static_cast<std::uint32_t>(std::min<std::int64_t>(Bytes, FSize - FPosition));
  FBuffer.swap(FBufferRest);
  FBufferRest.clear();
  float decoded[TMPCDecoder::kBufferFloats];
  while (FBuffer.size() < Bytes) {
    std::fill(std::begin(decoded), std::end(decoded), 0.0f);
    const int frames = FDecoder->Decode(decoded);
    // A damaged frame, or a stream that ends before the length its header gives, is a read error (mpcdec
    // fails on both), never silence or a short file reported as done.
    const std::int64_t frame_bytes = static_cast<std::int64_t>((FBPS + 7) / 8) * FChan;
    const std::int64_t at_sample = FStartSample + (FPosition + static_cast<std::int64_t>(FBuffer.size())) / frame_bytes;
    const std::string of_total = " of " + std::to_string(FStartSample + FSize / frame_bytes) + " samples";
    if (frames < 0) {
      pending_damage_ = stream_complete_ ? "Musepack stream is damaged at sample " + std::to_string(at_sample)
                                         : "Musepack stream ends early: " + std::to_string(at_sample) + of_total;
    } else if (frames == 0 && FSize >= 0 && FPosition + static_cast<std::int64_t>(FBuffer.size()) < FSize) {
      pending_damage_ = "Musepack stream ends early: " + std::to_string(at_sample) + of_total;
    }
    if (frames <= 0) {
      Bytes = static_cast<std::uint32_t>(FBuffer.size());
      break;
    }
    const int count = std::min(frames * static_cast<int>(FChan), TMPCDecoder::kBufferFloats);
    append_converted(decoded, count);
  }
  // What was decoded before the damage is delivered first; the next call reports it.
  if (Bytes == 0 && !pending_damage_.empty()) report_damage();
  if (FBuffer.size() > Bytes) FBufferRest.assign(FBuffer.begin() + Bytes, FBuffer.end());
  Buffer = FBuffer.data();
}

void TMPCIn::report_damage() {
  damage_reported_ = true;
  const std::string text = std::move(pending_damage_);
  pending_damage_.clear();
  throw EAudioDamage(text);
}

bool TMPCIn::SeekInternal(std::int64_t& SampleNum) {
  FBufferRest.clear();
  pending_damage_.clear();
  damage_reported_ = false;
  if (!FDecoder) return false;
  return FDecoder->Seek(SampleNum);
}

}  // namespace sorvin

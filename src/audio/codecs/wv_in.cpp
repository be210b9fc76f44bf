#include "audio/codecs/wv_in.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/codecs/detail/pcm_frames.h"
#include "audio/codecs/wavpack_library.h"
#include "audio/pipeline/conversions.h"
#include "audio/tags/apev2_tags.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v1_tags.h"
#include "platform/text/number_text.h"
#include "platform/text/file_name_parts.h"

namespace sorvin {
namespace {

// The bytes written for a clipped 24-bit sample.
constexpr std::uint8_t int24_sample_high[3] = {0xFF, 0xFF, 0x7F};  // 8,388,607
constexpr std::uint8_t int24_sample_low[3] = {0x00, 0x00, 0x80};   // -8,388,608

std::string number_or_empty(std::int64_t value) { return value == 0 ? std::string() : IntToStr(value); }

// A WavPack block holds at most 131,072 samples behind its 32-byte header: a length beyond that for the
// file's size is a damaged header.
constexpr std::int64_t kMaxBlockSamples = 131072;
constexpr std::int64_t kBlockHeaderBytes = 32;

// The samples of one piece of a packed unpack (32 KiB of 32-bit samples): they are read again at once to be
// packed, so they should still be in the first-level cache.
constexpr std::uint32_t kUnpackPieceSamples = 8192;

std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

// A block header of the stream whose first block starts at sample `first` and holds `samples`: the same
// block index (the other channels of a multichannel file) or the next one.
bool follows_first_block(const std::uint8_t* p, std::uint32_t first, std::uint32_t samples) {
  const std::uint32_t version = static_cast<std::uint32_t>(p[8]) | static_cast<std::uint32_t>(p[9]) << 8;
  const std::uint32_t index = get32(p + 16);
  return std::memcmp(p, "wvpk", 4) == 0 && version >= 0x402 && version <= 0x410 && (index == first || index == first + samples);
}

// The first block's size ("ckSize") is wrong when the next block's header lies inside it: libwavpack then
// skips the first block's samples without a word. Returns the text naming it, empty when it fits.
std::string first_block_size_fault(TAudioFileStream& stream) {
  constexpr std::size_t kScanBytes = std::size_t{4} << 20;
  std::uint8_t head[kBlockHeaderBytes];
  if (stream.Seek(0, SeekOrigin::soBeginning) != 0 || stream.Read(head, sizeof head) != sizeof head ||
      std::memcmp(head, "wvpk", 4) != 0)
    return {};
  const std::int64_t stated_end = 8 + static_cast<std::int64_t>(get32(head + 4));
  const std::int64_t size = stream.Size();
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min<std::int64_t>(std::min(stated_end, size), kScanBytes)));
  if (stream.Seek(0, SeekOrigin::soBeginning) != 0 || stream.Read(bytes.data(), bytes.size()) != bytes.size()) return {};
  for (std::size_t at = kBlockHeaderBytes; at + kBlockHeaderBytes <= bytes.size(); ++at) {
    if (bytes[at] == 'w' && follows_first_block(bytes.data() + at, get32(head + 16), get32(head + 20)))
      return "WavPack header is invalid: the first block gives a size of " + std::to_string(get32(head + 4)) +
             " bytes, and the next block starts at byte " + std::to_string(at);
  }
  return {};
}

// The first sample the correction stream has no block for, walking its block headers from its start: its
// blocks must follow one another (the channels of a multichannel file share an index) up to the file's
// `total` samples; a stream cut inside a block, or one whose blocks stop or jump, stops fitting there.
// -1 when the blocks cover the whole file (or the file does not know its length).
std::int64_t correction_blocks_end(TAudioFileStream& corrections, std::int64_t total) {
  if (total < 0) return -1;
  const std::int64_t size = corrections.Size();
  std::int64_t covered = 0;  // samples the blocks so far cover, from 0 without a gap
  std::uint8_t head[kBlockHeaderBytes];
  for (std::int64_t at = 0; covered < total && at + kBlockHeaderBytes <= size;) {
    if (corrections.Seek(at, SeekOrigin::soBeginning) != at || corrections.Read(head, sizeof head) != sizeof head ||
        std::memcmp(head, "wvpk", 4) != 0)
      break;
    const std::int64_t next = at + 8 + get32(head + 4);
    if (next > size) break;  // cut inside this block
    // WavPack 5 keeps bits 32 to 39 of the block index in byte 11.
    const std::int64_t index = static_cast<std::int64_t>(get32(head + 16)) | static_cast<std::int64_t>(head[11]) << 32;
    const std::int64_t samples = get32(head + 20);
    if (samples > 0) {
      if (index > covered) break;  // a block is missing
      covered = std::max(covered, index + samples);
    }
    at = next;
  }
  corrections.Seek(0, SeekOrigin::soBeginning);
  return covered >= total ? -1 : covered;
}

}  // namespace

TWVIn::TWVIn() = default;

TWVIn::~TWVIn() {
  ReleaseOutputs();
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Nothing to report from a destructor; the context and streams are released regardless.
  }
}

void TWVIn::SetCorrectionsStream(TAudioFileStream* Value) {
  if (Busy || Value == FCorrectionsStream) return;
  own_corrections_.reset();
  FCorrectionsStream = Value;
  FCorrectionsStreamAssigned = Value != nullptr;
}

std::string TWVIn::Cuesheet() {
  OpenFile();
  return FCueSheet;
}
bool TWVIn::Hybrid() {
  OpenFile();
  return FHybrid;
}
bool TWVIn::Lossless() {
  OpenFile();
  return FLossless;
}
bool TWVIn::float_source() {
  OpenFile();
  return FFloat;
}
TId3v1Tags& TWVIn::Id3v1Tags() {
  OpenFile();
  return *FId3v1Tags;
}
TAPEv2Tags& TWVIn::APEv2Tags() {
  OpenFile();
  return *FAPEv2Tags;
}

void TWVIn::OpenFile() {
  wavpack_api();
  std::lock_guard lock(OpenCS);
  if (FOpened != 0) return;
  FValid = false;
  if (!HasSource()) throw EAudioException("File name is not assigned");
  OpenOwnStream();
  // The library reads a block at a time and asks for the position between blocks.
  FStream->ReadAhead(kReadAheadBytes);
  try {
    const std::string fault = first_block_size_fault(*FStream);
    if (!fault.empty()) throw EWavpackException(fault);
    FStream->Seek(0, SeekOrigin::soBeginning);
    FDecoder = std::make_unique<TWavpackDecoder>(FStream, nullptr, wvofTags, 0);
    FHybrid = false;
    correction_fault_ = -1;
    int mode = FDecoder->GetMode();
    if ((mode & MODE_HYBRID) != 0) {
      FHybrid = true;
      FDecoder.reset();
      if (!FCorrectionsStreamAssigned) {
        try {
          own_corrections_ = std::make_unique<TAudioFileStream>(ChangeFileExt(FWideFileName, ".wvc"), kReaderOpenMode);
          FCorrectionsStream = own_corrections_.get();
        } catch (const std::exception&) {
          FCorrectionsStream = nullptr;  // no correction file: the hybrid file decodes lossy
        }
      }
      if (FCorrectionsStream != nullptr) {
        FStream->Seek(0, SeekOrigin::soBeginning);
        FCorrectionsStream->Seek(0, SeekOrigin::soBeginning);
        try {
          FDecoder = std::make_unique<TWavpackDecoder>(FStream, FCorrectionsStream, wvofWVC | wvofTags, 0);
        } catch (const EWavpackException&) {
          FDecoder.reset();
        }
      }
      if (!FDecoder) {
        // A correction file the library refuses is one that does not fit: the file decodes lossy, which is
        // told as the damage a lossless decode meets at its first sample.
        if (FCorrectionsStream != nullptr) correction_fault_ = 0;
        FStream->Seek(0, SeekOrigin::soBeginning);
        FDecoder = std::make_unique<TWavpackDecoder>(FStream, nullptr, wvofTags, 0);
      } else {
        check_corrections();
      }
      mode = FDecoder->GetMode();
    }
    FLossless = (mode & MODE_LOSSLESS) != 0;
    FFloat = (mode & MODE_FLOAT) != 0;
    const int channels = FDecoder->GetNumChannels();
    const int bits = FDecoder->GetBitsPerSample();
    FValid = channels > 0 && bits > 0 && bits <= 32 && FDecoder->GetSampleRate() > 0;
    // A damaged length would size the whole delivery.
    const std::int64_t announced = FDecoder->GetNumSamples();
    const std::int64_t file_bytes = FStream->Size();
    if (announced > 0 && file_bytes > 0 && announced / kMaxBlockSamples > file_bytes / kBlockHeaderBytes + 1)
      throw EWavpackException("WavPack header is invalid: it gives " + std::to_string(announced) +
                              " samples for a file of " + std::to_string(file_bytes) + " bytes");
    FCueSheet = FDecoder->GetTag("Cuesheet");
    FSeekable = true;
    FChan = static_cast<std::uint32_t>(std::max(channels, 0));
    // The samples come in whole bytes ((bits + 7) div 8); the width the pipeline sees is that, so its frame
    // size matches what is delivered.
    FBPS = static_cast<std::uint32_t>((std::max(bits, 0) + 7) / 8 * 8);
    FSR = FDecoder->GetSampleRate();
    const std::int64_t total = FDecoder->GetNumSamples();
    FTotalSamples = total;
    FPosition = 0;
    FSize = total < 0 ? -1 : total * (FBPS / 8) * FChan;
    read_tags(mode);
  } catch (...) {
    // A file the library refuses is closed again at once (not left open until the next open).
    FDecoder.reset();
    if (!FCorrectionsStreamAssigned) {
      own_corrections_.reset();
      FCorrectionsStream = nullptr;
    }
    ReleaseOwnStream();
    FValid = false;
    throw;
  }
  damage_reported_ = false;
  FOpened = 1;
}

void TWVIn::check_corrections() {
  const std::int64_t total = FDecoder->GetNumSamples();
  correction_fault_ = correction_blocks_end(*FCorrectionsStream, total);
  if (correction_fault_ == 0) return;
  // Corrections made for another file of the same length fail the check of the first block already: it is
  // decoded once, then the decoder starts again from the file's start.
  std::uint8_t head[kBlockHeaderBytes];
  if (FStream->Seek(0, SeekOrigin::soBeginning) != 0 || FStream->Read(head, sizeof head) != sizeof head) return;
  const std::uint32_t first_block = std::min<std::uint32_t>(get32(head + 20), static_cast<std::uint32_t>(kMaxBlockSamples));
  const auto channels = static_cast<std::size_t>(std::max(FDecoder->GetNumChannels(), 1));
  std::vector<std::int32_t> samples(static_cast<std::size_t>(std::max<std::uint32_t>(first_block, 1)) * channels);
  FStream->Seek(0, SeekOrigin::soBeginning);
  if (first_block > 0) FDecoder->UnpackSamples(samples.data(), first_block);
  const bool fits = FDecoder->GetNumErrors() == 0;
  FDecoder.reset();
  FStream->Seek(0, SeekOrigin::soBeginning);
  FCorrectionsStream->Seek(0, SeekOrigin::soBeginning);
  FDecoder = std::make_unique<TWavpackDecoder>(FStream, FCorrectionsStream, wvofWVC | wvofTags, 0);
  if (!fits) correction_fault_ = 0;
}

std::string TWVIn::correction_damage(std::int64_t at) const {
  const std::string corrections =
      FCorrectionsStreamAssigned ? std::string("correction stream") : "correction file " + ExtractFileName(ChangeFileExt(FWideFileName, ".wvc"));
  return "WavPack stream is damaged at sample " + std::to_string(at) + " (its " + corrections +
         " does not check out from there: it is cut short, damaged or made for another file; without it the file "
         "decodes lossy)";
}

std::string TWVIn::ForeseenDamageInternal() { return correction_fault_ >= 0 ? correction_damage(correction_fault_) : std::string(); }

void TWVIn::read_tags(int mode) {
  FCommonTags->Clear();
  if ((mode & MODE_VALID_TAG) == 0) {
    FId3v1Tags->Clear();
    FAPEv2Tags->Clear();
    return;
  }
  if ((mode & MODE_APETAG) != 0) {
    FId3v1Tags->Clear();
    FAPEv2Tags->Clear();
    for (int i = 0; i < FAPEv2Tags->IdCount(); ++i) {
      const std::string id = FAPEv2Tags->GetId(i);
      FAPEv2Tags->SetValue(id, TagValue::WideText(FDecoder->GetTag(id)));
    }
    FCommonTags->SetArtist(FAPEv2Tags->Artist());
    FCommonTags->SetTitle(FAPEv2Tags->Title());
    FCommonTags->SetAlbum(FAPEv2Tags->Album());
    FCommonTags->SetGenre(FAPEv2Tags->Genre());
    FCommonTags->SetYear(FAPEv2Tags->Year());
    FCommonTags->SetTrack(FAPEv2Tags->GetAsWideString("Track"));
    return;
  }
  // An ID3v1 tag: read the 128-byte record itself (the library gives no genre) and fill the common tags
  // from it, as for any other tag.
  FAPEv2Tags->Clear();
  FId3v1Tags->Clear();
  const std::int64_t size = FStream->Size();
  if (size >= TId3v1TagsInfo::kSize) {
    std::vector<std::uint8_t> record(TId3v1TagsInfo::kSize);
    const std::int64_t position = FStream->Position();
    FStream->Seek(size - TId3v1TagsInfo::kSize, SeekOrigin::soBeginning);
    const std::size_t got = FStream->Read(record.data(), record.size());
    FStream->Seek(position, SeekOrigin::soBeginning);
    if (got == record.size()) {
      MemoryTagStream tag(std::move(record));
      FId3v1Tags->ReadFromFile(&tag);
    }
  }
  FCommonTags->SetArtist(FId3v1Tags->Artist());
  FCommonTags->SetTitle(FId3v1Tags->Title());
  FCommonTags->SetAlbum(FId3v1Tags->Album());
  FCommonTags->SetGenre(FId3v1Tags->Genre());
  FCommonTags->SetYear(number_or_empty(FId3v1Tags->Year()));
  FCommonTags->SetTrack(number_or_empty(FId3v1Tags->Track()));
}

void TWVIn::CloseFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened <= 0) return;
  --FOpened;
  if (FOpened != 0) return;
  FDecoder.reset();
  if (!FCorrectionsStreamAssigned) {
    own_corrections_.reset();
    FCorrectionsStream = nullptr;
  } else if (FCorrectionsStream != nullptr) {
    FCorrectionsStream->Seek(0, SeekOrigin::soBeginning);
  }
  CloseOwnStream();
  FBuffer.clear();
  FBuffer.shrink_to_fit();
  FPcm.clear();
  FPcm.shrink_to_fit();
}

void TWVIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("The Stream is not opened");
  if (Bytes == 0) return;
  if (!FDecoder || !FValid || damage_reported_) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  const std::int64_t size = FSize;
  if (size >= 0) Bytes = static_cast<std::uint32_t>(std::min<std::int64_t>(Bytes, std::max<std::int64_t>(0, size - FPosition)));
  const std::uint32_t width = FBPS / 8;
  const std::uint32_t frame_size = width * FChan;
  std::uint32_t n = Bytes / frame_size;
  const std::int64_t reached = FStartSample + FPosition / frame_size;
  // Where the correction stream is known to stop fitting, the delivery stops: what comes before it is
  // lossless, and the rest would not be.
  if (correction_fault_ >= 0 && n > 0) {
    if (reached >= correction_fault_) report_damage(correction_damage(correction_fault_));
    n = static_cast<std::uint32_t>(std::min<std::int64_t>(n, correction_fault_ - reached));
  }
  Bytes = n * frame_size;
  // Integer samples narrower than the library's 32 bits are unpacked a cache-sized piece at a time and
  // packed into the byte buffer behind each other; the others are unpacked whole, and floats narrowed in
  // place.
  const bool packed = !FFloat && width < 4;
  const std::uint32_t piece_frames = std::max<std::uint32_t>(1, kUnpackPieceSamples / FChan);
  const std::size_t buffer_frames = packed ? std::min(n, piece_frames) : n;
  if (FBuffer.size() < buffer_frames * FChan) FBuffer.resize(buffer_frames * FChan);
  if (packed && FPcm.size() < static_cast<std::size_t>(n) * frame_size) FPcm.resize(static_cast<std::size_t>(n) * frame_size);
  Buffer = packed ? FPcm.data() : reinterpret_cast<std::uint8_t*>(FBuffer.data());
  const auto unpack = [&]() -> std::uint32_t {
    if (n == 0) return 0;
    if (!packed) return FDecoder->UnpackSamples(FBuffer.data(), n);
    std::uint32_t got = 0;
    while (got < n) {
      const std::uint32_t asked = std::min(piece_frames, n - got);
      const std::uint32_t frames = FDecoder->UnpackSamples(FBuffer.data(), asked);
      codecs::detail::NarrowPcm(FBuffer.data(), static_cast<std::size_t>(frames) * FChan, width,
                                FPcm.data() + static_cast<std::size_t>(got) * frame_size);
      got += frames;
      if (frames < asked) break;
    }
    return got;
  };
  const std::uint32_t m = unpack();
  // The library decodes a damaged block as silence and only counts it; a stream that ends before the
  // length its header announces is cut short. Both are read errors, not audio (wvunpack fails on them too).
  // A block whose correction does not check out is neither lossless nor the lossy decode. The block's place
  // in this call is not known, so nothing of the call is delivered.
  if (FDecoder->GetNumErrors() > 0) {
    if ((FDecoder->GetMode() & MODE_WVC) != 0) report_damage(correction_damage(reached));
    report_damage("WavPack stream is damaged at sample " + std::to_string(reached) + " (a block fails its check)");
  }
  if (m == 0) {
    if (n > 0 && size >= 0 && FPosition < size)
      report_damage("WavPack stream ends early: " + std::to_string(reached) + " of " +
                    std::to_string(FStartSample + size / frame_size) + " samples");
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  Bytes = m * frame_size;
  // Integer samples are ready: 32-bit ones as decoded, narrower ones packed while unpacking.
  if (!FFloat) return;
  const std::size_t count = static_cast<std::size_t>(m) * FChan;
  // Float samples, narrowed in place from the start: sample i is written at i x width, never past where it
  // was read.
  std::uint8_t* out = Buffer;
  std::int64_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t sample = FBuffer[i];
    float s;
    std::memcpy(&s, &sample, 4);
    if (std::isnan(s)) s = 0.0f;
    clipped += BeyondFullScale(s) ? 1 : 0;
    switch (width) {
      case 1:
        *out++ = s >= 1.0f ? 255 : s <= -1.0f ? 0 : static_cast<std::uint8_t>(static_cast<int>(std::floor(s * 128.0)) + 128);
        continue;
      case 2:
        sample = s >= 1.0f ? 32767 : s <= -1.0f ? -32768 : static_cast<std::int32_t>(std::floor(s * 32767.0));
        break;
      case 3:
        if (s >= 1.0f) {
          std::memcpy(out, int24_sample_high, 3);
          out += 3;
          continue;
        }
        if (s <= -1.0f) {
          std::memcpy(out, int24_sample_low, 3);
          out += 3;
          continue;
        }
        sample = static_cast<std::int32_t>(std::floor(s * 2147483647.0)) >> 8;
        break;
      default:
        sample = s >= 1.0f    ? 2147483647
                 : s <= -1.0f ? static_cast<std::int32_t>(-2147483647 - 1)
                              : static_cast<std::int32_t>(std::floor(s * 2147483647.0));
        break;
    }
    const auto bits = static_cast<std::uint32_t>(sample);
    for (std::uint32_t b = 0; b < width; ++b) *out++ = static_cast<std::uint8_t>(bits >> (8 * b));
  }
  CountClipped(clipped);
}

void TWVIn::report_damage(const std::string& text) {
  damage_reported_ = true;
  throw EAudioDamage(text);
}

bool TWVIn::SeekInternal(std::int64_t& SampleNum) {
  OpenFile();
  if (!FDecoder) return false;
  const bool ok = FDecoder->SeekSample(SampleNum);
  damage_reported_ = false;
  // A reader that had reached its end delivers again from the new position.
  if (ok) _EndOfStream = false;
  return ok;
}

}  // namespace sorvin

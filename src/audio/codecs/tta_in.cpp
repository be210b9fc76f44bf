/*
 * Opens a TrueAudio file and turns its decoded blocks into the pipeline's little-endian PCM bytes.
 * OpenFile opens the stream and calls InitDecoder, which reads the ID3v1 and ID3v2 tags, fills
 * CommonTags and starts the decoder just past any leading ID3v2 tag. OpenFile then checks the
 * format and works out the size and duration. GetDataInternal pulls blocks until a request is met,
 * keeps any surplus in FBufferRest for the next call, and records damaged frames instead of
 * stopping. OpenCS guards the open count, and seeking is always refused.
 */
#include "audio/codecs/tta_in.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/codecs/tta_library.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/pcm_limits.h"
#include "audio/tags/audio_file_tag_stream.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v1_tags.h"
#include "audio/tags/id3v2_tags.h"
#include "platform/text/number_text.h"

namespace sorvin {
namespace {

// ID3v1 stores the year and track as numbers, so a 0 becomes an empty string and leaves that
// common tag blank.
std::string number_or_empty(std::int64_t value) { return value == 0 ? std::string() : IntToStr(value); }

// A float sample of 32-bit audio as the pipeline's 32-bit integer: below -1 the least, from 1 the most,
// otherwise Floor(s x 2^31). A NaN (no number) is silence.
std::int32_t float_to_int32(float s) {
  if (s < -1.0f) return INT32_MIN;
  if (s >= 1.0f) return INT32_MAX;
  if (s == 0.0f || std::isnan(s)) return 0;
  // The product is taken in double so it is exact: 0.5 gives 1073741824, and exactly -1.0 gives
  // INT32_MIN.
  return static_cast<std::int32_t>(std::floor(static_cast<double>(s) * 2147483648.0));
}

// The byte length of an ID3v2 tag at the stream's start (header, frames and footer), 0 when there is none.
std::int64_t id3v2_length(TAudioFileStream& stream) {
  std::uint8_t header[10];
  stream.Seek(0, SeekOrigin::soBeginning);
  if (stream.Read(header, sizeof header) != sizeof header || std::memcmp(header, "ID3", 3) != 0) return 0;
  // Each size byte is synchsafe and carries 7 bits, so a set high bit means this is not a usable
  // tag.
  if ((header[6] | header[7] | header[8] | header[9]) & 0x80) return 0;
  // For example, the size bytes 0,0,2,1 give 2*128+1 = 257, a tag of 267 bytes, or 277 when flag
  // 0x10 announces a footer.
  const std::int64_t size = (header[6] << 21) | (header[7] << 14) | (header[8] << 7) | header[9];
  return 10 + size + ((header[5] & 0x10) ? 10 : 0);
}

}  // namespace

TTTAIn::TTTAIn() { FSeekable = true; }

TTTAIn::~TTTAIn() {
  ReleaseOutputs();
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Nothing to report from a destructor.
  }
}

void TTTAIn::OpenFile() {
  std::lock_guard lock(OpenCS);
  // A file that is already open is left as it is, and the count is not raised.
  if (FOpened != 0) return;
  FValid = false;
  if (!HasSource()) throw EAudioException("File name is not defined!");
  try {
    OpenOwnStream();
  } catch (const std::exception& failure) {
    throw EAudioException(std::string("Unable to open file for input! ") + failure.what());
  }
  try {
    InitDecoder();
  } catch (...) {
    FDecoder.reset();
    ReleaseOwnStream();
    FSeekable = true;
    throw;
  }
  FBPS = static_cast<std::uint32_t>(FDecoder->GetBitsPerSample());
  FSR = static_cast<std::uint32_t>(FDecoder->GetSampleRate());
  FChan = static_cast<std::uint32_t>(FDecoder->GetNumChannels());
  try {
    // The format is checked before FValid is set. A refused format closes the decoder and stream
    // again and is reported as an ETTAException that quotes the reason.
    CheckPcmFormat(FChan, FSR, 0);
  } catch (const std::exception& refused) {
    DoneDecoder();
    ReleaseOwnStream();
    throw ETTAException(std::string("Unable to open TrueAudio-file! Error: \"") + refused.what() + "\"");
  }
  FValid = true;
  FTotalSamples = static_cast<std::uint32_t>(FDecoder->GetDataLength());
  // For example, 352800 samples of 16-bit stereo give 352800*2*2 = 1411200 bytes, and FTime =
  // 352800/44100 = 8 seconds (the division truncates).
  FSize = FTotalSamples * ((FBPS + 7) / 8) * FChan;
  FTime = FSR == 0 ? 0 : static_cast<std::uint32_t>(FTotalSamples / FSR);
  FOpened = 1;
}

bool TTTAIn::float_source() {
  // OpenFile takes OpenCS itself, so the lock here is taken only after it returns.
  OpenFile();
  std::lock_guard lock(OpenCS);
  return FDecoder != nullptr && FDecoder->GetAudioFormat() == kTTAFormatFloat;
}

void TTTAIn::InitDecoder() {
  AudioFileTagStream tags(*FStream);
  FId3v1Tags->Clear();
  FId3v2Tags->Clear();
  FCommonTags->Clear();
  // Reading the ID3v1 tag moves the stream, so the position is saved here and restored afterwards.
  const std::int64_t start = FStream->Position();
  try {
    FId3v1Tags->ReadFromFile(&tags);
  } catch (const std::exception&) {
    // A tag that cannot be read is no reason not to decode.
  }
  FStream->Seek(start, SeekOrigin::soBeginning);
  bool has_id3v2 = false;
  try {
    if (FId3v2Tags->Presents(&tags)) has_id3v2 = FId3v2Tags->ReadFromFile(&tags);
  } catch (const std::exception&) {
    // As above: decoding goes on with whatever the tag object holds.
  }
  // The decoder starts after a leading ID3v2 tag, whatever its reader made of it.
  FStream->Seek(id3v2_length(*FStream), SeekOrigin::soBeginning);
  FDecoder = std::make_unique<TTTADecoder>(*FStream);
  // The ID3v2 tag wins only when it was read and holds something; otherwise the ID3v1 fields are
  // used, with its numeric year and track turned into text.
  if (has_id3v2 && !FId3v2Tags->Empty()) {
    FCommonTags->SetArtist(FId3v2Tags->Artist());
    FCommonTags->SetTitle(FId3v2Tags->Title());
    FCommonTags->SetAlbum(FId3v2Tags->Album());
    FCommonTags->SetGenre(FId3v2Tags->Genre());
    FCommonTags->SetYear(FId3v2Tags->Year());
    FCommonTags->SetTrack(FId3v2Tags->Track());
  } else if (!FId3v1Tags->Empty()) {
    FCommonTags->SetArtist(FId3v1Tags->Artist());
    FCommonTags->SetTitle(FId3v1Tags->Title());
    FCommonTags->SetAlbum(FId3v1Tags->Album());
    FCommonTags->SetGenre(FId3v1Tags->Genre());
    FCommonTags->SetYear(number_or_empty(FId3v1Tags->Year()));
    FCommonTags->SetTrack(number_or_empty(FId3v1Tags->Track()));
  }
  // Seekable stays false while a decoder exists; DoneDecoder sets it back.
  FSeekable = false;
  FPosition = 0;
}

void TTTAIn::DoneDecoder() {
  FDecoder.reset();
  FSeekable = true;
  FBuffer.clear();
  FBufferRest.clear();
}

void TTTAIn::CloseFile() {
  std::lock_guard lock(OpenCS);
  // Only the close that brings the count to zero releases the decoder and the stream.
  if (FOpened <= 0) return;
  --FOpened;
  if (FOpened != 0) return;
  DoneDecoder();
  FSeekable = true;  // the stream goes back to its start before the next open
  CloseOwnStream();
}

void TTTAIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("File for input is not opened!");
  Buffer = nullptr;
  if (Bytes == 0) return;
  if (!FDecoder) {
    Bytes = 0;
    return;
  }
  const std::int64_t size = FSize;
  // The request is cut to what remains: with FSize 1411200 and FPosition 1410000, a request for
  // 4096 bytes becomes 1200.
  if (size >= 0) Bytes = static_cast<std::uint32_t>(std::clamp<std::int64_t>(size - FPosition, 0, Bytes));
  const std::uint32_t width = (FBPS + 7) / 8;
  const std::size_t frame_size = static_cast<std::size_t>(width) * FChan;
  // The request is rounded down to whole frames: with 4-byte frames, 1202 becomes 1200. A request
  // smaller than one frame is left as it is.
  if (frame_size > 1 && Bytes >= frame_size) Bytes -= static_cast<std::uint32_t>(Bytes % frame_size);
  // Bytes decoded beyond the previous request are delivered first; swapping the two buffers reuses
  // their storage.
  FBuffer.swap(FBufferRest);
  FBufferRest.clear();
  while (FBuffer.size() < Bytes) {
    const std::int32_t* block = nullptr;
    std::int32_t n = 0;
    try {
      n = FDecoder->GetBlock(block);
    } catch (const ETTAFrameDamage& damage) {
      // A damaged frame is left out and decoding goes on with the next; a file cut inside a frame ends.
      if (damage.Truncated()) {
        const std::int64_t delivered = (FPosition + static_cast<std::int64_t>(FBuffer.size())) /
                                       static_cast<std::int64_t>(frame_size);
        RecordDamage(std::string(damage.what()) + ": " + EndsEarlyText(delivered, FTotalSamples));
      } else {
        RecordDamage(std::string(damage.what()) + ": " + DamagedAtText(damage.FirstSample()));
        continue;
      }
    }
    if (n <= 0) {
      // The decoder has no more data, so the call returns only what was gathered.
      Bytes = static_cast<std::uint32_t>(FBuffer.size());
      break;
    }
    const std::size_t at = FBuffer.size();
    FBuffer.resize(at + static_cast<std::size_t>(n) * frame_size);
    std::uint8_t* out = FBuffer.data() + at;
    const std::size_t count = static_cast<std::size_t>(n) * FChan;
    switch (width) {
      case 1:
        // The decoder yields signed 8-bit values, and adding 128 makes them unsigned: -128 becomes
        // 0 and 0 becomes 128.
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(block[i] + 128);
        break;
      case 2:
        for (std::size_t i = 0; i < count; ++i) {
          out[2 * i] = static_cast<std::uint8_t>(block[i]);
          out[2 * i + 1] = static_cast<std::uint8_t>(block[i] >> 8);
        }
        break;
      case 3:
        for (std::size_t i = 0; i < count; ++i) {
          out[3 * i] = static_cast<std::uint8_t>(block[i]);
          out[3 * i + 1] = static_cast<std::uint8_t>(block[i] >> 8);
          out[3 * i + 2] = static_cast<std::uint8_t>(block[i] >> 16);
        }
        break;
      default: {
        // Width 4 occurs only for float files. For those, TTTADecoder::GetBlock hands back a
        // TTAFloatSample array behind the int32 pointer.
        const auto* floats = reinterpret_cast<const TTAFloatSample*>(block);
        for (std::size_t i = 0; i < count; ++i) {
          const std::int32_t value = float_to_int32(floats[i].sample);
          std::memcpy(out + 4 * i, &value, 4);
        }
        break;
      }
    }
  }
  // Whatever was decoded beyond the request is kept for the next call.
  if (FBuffer.size() > Bytes) FBufferRest.assign(FBuffer.begin() + Bytes, FBuffer.end());
  FBuffer.resize(Bytes);
  Buffer = Bytes == 0 ? nullptr : FBuffer.data();
}

// TTA input cannot seek, so every seek is refused.
bool TTTAIn::SeekInternal(std::int64_t&) { return false; }

}  // namespace sorvin

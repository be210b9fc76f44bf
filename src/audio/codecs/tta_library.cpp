/*
 * Wraps the media TTA decoder and encoder behind a TAudioStream adapter over the file stream. Each
 * codec exception is rethrown as ETTAException with the original message quoted, and frame damage
 * as ETTAFrameDamage, which keeps the first sample and the truncation flag. Floats cross the codec
 * as raw 32-bit patterns in int32 slots, and the wrappers copy them to and from TTAFloatSample
 * arrays. The wrappers also keep running byte counts.
 */
#include "audio/codecs/tta_library.h"

#include "audio/codecs/media_stream_adapter.h"
#include "platform/media/tta_codec.h"

#include <cstring>

namespace sorvin {
namespace {

// The result reads as the text, then Error: and the failure's own message in quotes.
std::string with_reason(const char* text, const std::exception& failure) {
  return std::string(text) + " Error: \"" + failure.what() + "\"";
}

}  // namespace

TTTADecoder::TTTADecoder(TAudioFileStream& AHandle) : adapter_(std::make_unique<TAudioStream>(AHandle)) {
  try {
    FThis = std::make_unique<media::TtaDecoder>(*adapter_);
  } catch (const std::exception& failure) {
    throw ETTAException(with_reason("Unable to open TrueAudio-file!", failure));
  }
}

TTTADecoder::~TTTADecoder() = default;

std::int32_t TTTADecoder::GetAudioFormat() const { return FThis->format().format; }
std::int32_t TTTADecoder::GetNumChannels() const { return FThis->format().channels; }
std::int32_t TTTADecoder::GetBitsPerSample() const { return FThis->format().bits; }
std::int32_t TTTADecoder::GetSampleRate() const { return static_cast<std::int32_t>(FThis->format().sample_rate); }
// The codec's data length is narrowed to 32 bits here.
std::int32_t TTTADecoder::GetDataLength() const { return static_cast<std::int32_t>(FThis->format().data_length); }

TTAStat TTTADecoder::GetStat() const {
  TTAStat stat;
  stat.output_bytes = static_cast<std::uint32_t>(output_bytes_);
  return stat;
}

std::int32_t TTTADecoder::GetBlock(const std::int32_t*& Buf) {
  const char* const text = "Unable to get data block from TrueAudio-file!";
  try {
    const std::uint32_t frames = FThis->GetBlock(Buf);
    const media::TtaFormat& format = FThis->format();
    // For example, 4608 frames of 24-bit stereo add 4608*2*3 = 27648 bytes.
    output_bytes_ += static_cast<std::uint64_t>(frames) * format.channels * ((format.bits + 7) / 8);
    // Float bit patterns are copied with memcpy into floats_, and Buf is pointed there. Buf
    // therefore stays valid only until the next GetBlock call.
    if (format.format == media::kTtaFormatFloat && Buf != nullptr) {
      floats_.resize(static_cast<std::size_t>(frames) * format.channels);
      for (std::size_t i = 0; i < floats_.size(); ++i) std::memcpy(&floats_[i].sample, Buf + i, 4);
      Buf = reinterpret_cast<const std::int32_t*>(floats_.data());
    }
    return static_cast<std::int32_t>(frames);
  } catch (const media::TtaFrameError& damage) {
    throw ETTAFrameDamage(with_reason(text, damage), damage.first_sample(), damage.truncated());
  } catch (const std::exception& failure) {
    throw ETTAException(with_reason(text, failure));
  }
}

TTTAEncoder::TTTAEncoder(TAudioFileStream& AHandle, bool Append, std::uint16_t AudioFormat, std::uint16_t NumChannels,
                         std::uint16_t BitsPerSample, std::uint32_t SampleRate, std::uint32_t DataLength)
    : adapter_(std::make_unique<TAudioStream>(AHandle)) {
  try {
    // This is thrown inside the try so that appending is reported with the same "Unable to open"
    // wording as any other open failure.
    if (Append) throw media::TtaError("a TrueAudio file cannot be appended to");
    FThis = std::make_unique<media::TtaEncoder>(*adapter_, NumChannels, BitsPerSample, SampleRate, DataLength,
                                                AudioFormat);
  } catch (const std::exception& failure) {
    throw ETTAException(with_reason("Unable to open TrueAudio-file!", failure));
  }
  // For example, stereo 16-bit gives 2*2 = 4 bytes per frame, which is used to count input bytes.
  frame_bytes_ = static_cast<std::uint32_t>(NumChannels) * ((BitsPerSample + 7) / 8);
  channels_ = NumChannels;
  floats_ = AudioFormat == kTTAFormatFloat;
}

TTTAEncoder::~TTTAEncoder() = default;

bool TTTAEncoder::CompressBlock(const std::int32_t* Buf, std::int32_t Count) {
  try {
    if (floats_) {
      // The codec takes each float's bit pattern.
      const auto* samples = reinterpret_cast<const TTAFloatSample*>(Buf);
      bits_.resize(static_cast<std::size_t>(Count) * channels_);
      // This is the reverse of the decoder's step: each float's bit pattern goes into an int32
      // slot for the codec.
      for (std::size_t i = 0; i < bits_.size(); ++i) std::memcpy(&bits_[i], &samples[i].sample, 4);
      Buf = bits_.data();
    }
    FThis->CompressBlock(Buf, static_cast<std::uint32_t>(Count));
  } catch (const std::exception& failure) {
    throw ETTAException(with_reason("Unable to compress block to TrueAudio-file!", failure));
  }
  // Bytes are counted only once the block has been compressed, so a failed block adds nothing.
  stat_.input_bytes += static_cast<std::uint32_t>(Count) * frame_bytes_;
  return true;
}

std::uint32_t TTTAEncoder::Finish() {
  try {
    // Any failure while finishing is reported with the same compress-block wording.
    return FThis->finish();
  } catch (const std::exception& failure) {
    throw ETTAException(with_reason("Unable to compress block to TrueAudio-file!", failure));
  }
}

}  // namespace sorvin

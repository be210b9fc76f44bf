#include "audio/codecs/tta_library.h"

#include "audio/codecs/media_stream_adapter.h"
#include "platform/media/tta_codec.h"

namespace sorvin {
namespace {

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
std::int32_t TTTADecoder::GetDataLength() const { return static_cast<std::int32_t>(FThis->format().data_length); }

TTAStat TTTADecoder::GetStat() const {
  TTAStat stat;
  stat.output_bytes = static_cast<std::uint32_t>(output_bytes_);
  return stat;
}

std::int32_t TTTADecoder::GetBlock(const std::int32_t*& Buf) {
  try {
    const std::uint32_t frames = FThis->GetBlock(Buf);
    output_bytes_ += static_cast<std::uint64_t>(frames) * FThis->format().channels * ((FThis->format().bits + 7) / 8);
    return static_cast<std::int32_t>(frames);
  } catch (const std::exception& failure) {
    throw ETTAException(with_reason("Unable to get data block from TrueAudio-file!", failure));
  }
}

TTTAEncoder::TTTAEncoder(TAudioFileStream& AHandle, bool Append, std::uint16_t AudioFormat, std::uint16_t NumChannels,
                         std::uint16_t BitsPerSample, std::uint32_t SampleRate, std::uint32_t DataLength)
    : adapter_(std::make_unique<TAudioStream>(AHandle)) {
  try {
    if (Append) throw media::TtaError("a TrueAudio file cannot be appended to");
    if (AudioFormat != 1) throw media::TtaError("TrueAudio holds at most 24 bits per sample");
    FThis = std::make_unique<media::TtaEncoder>(*adapter_, NumChannels, BitsPerSample, SampleRate, DataLength);
  } catch (const std::exception& failure) {
    throw ETTAException(with_reason("Unable to open TrueAudio-file!", failure));
  }
  frame_bytes_ = static_cast<std::uint32_t>(NumChannels) * ((BitsPerSample + 7) / 8);
}

TTTAEncoder::~TTTAEncoder() = default;

bool TTTAEncoder::CompressBlock(const std::int32_t* Buf, std::int32_t Count) {
  try {
    FThis->CompressBlock(Buf, static_cast<std::uint32_t>(Count));
  } catch (const std::exception& failure) {
    throw ETTAException(with_reason("Unable to compress block to TrueAudio-file!", failure));
  }
  stat_.input_bytes += static_cast<std::uint32_t>(Count) * frame_bytes_;
  return true;
}

std::uint32_t TTTAEncoder::Finish() {
  try {
    return FThis->finish();
  } catch (const std::exception& failure) {
    throw ETTAException(with_reason("Unable to compress block to TrueAudio-file!", failure));
  }
}

}  // namespace sorvin

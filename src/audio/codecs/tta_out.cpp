#include "audio/codecs/tta_out.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/codecs/tta_library.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/tags/audio_file_tag_stream.h"
#include "audio/tags/id3v1_tags.h"
#include "audio/tags/id3v2_tags.h"

namespace sorvin {

TTTAOut::TTTAOut() = default;

TTTAOut::~TTTAOut() { prepare_destruction(); }

void TTTAOut::Prepare() {
  created_ = false;
  if (!HasTarget()) throw EAudioException("File name is not defined!");
  if (FFileMode == TFileOutputMode::foAppend)
    throw EAudioException("Unable to create file for output! A TrueAudio file cannot be appended to");
  TAudioInput& input = *FInput.load();
  input.Init();
  try {
    channels_ = input.Channels();
    bits_ = input.BitsPerSample();
    const unsigned rate = input.SampleRate();
    // Refused before the file exists.
    if (channels_ == 0 || bits_ == 0 || bits_ > 32 || rate == 0)
      throw ETTAException("Unable to open TrueAudio-file! Error: \"unsupported audio format\"");
    // TrueAudio holds integers of up to 24 bits, or 32-bit floats: wider integers would lose their low
    // bits without a word, so only input that was floats in its file is taken at 32 bits.
    if (bits_ > 24 && !input.float_source())
      throw ETTAException("Unable to open TrueAudio-file! Error: \"unsupported audio format\": TrueAudio cannot hold " +
                          std::to_string(bits_) +
                          "-bit integer samples without losing bits (WAV, FLAC and WavPack keep them)");
    try {
      CreateOwnStream();
    } catch (const std::exception& failure) {
      throw EAudioException(std::string("Unable to create file for output! ") + failure.what());
    }
    created_ = !FStreamAssigned;
    if (!FId3v2Tags->Empty()) {
      const std::vector<std::uint8_t> tag = FId3v2Tags->BuildTag(false);
      FStream->WriteBuffer(tag.data(), tag.size());
    }
    const std::int64_t frame_size = static_cast<std::int64_t>(channels_) * ((bits_ + 7) / 8);
    const std::int64_t size = input.Size();
    const std::int64_t length = size < 0 ? 0 : size / frame_size;
    // 32-bit float input is written as 32-bit floats (AudioFormat 3).
    const bool floats = bits_ > 24;
    FEncoder = std::make_unique<TTTAEncoder>(*FStream, false, floats ? kTTAFormatFloat : kTTAFormatPcm,
                                             static_cast<std::uint16_t>(channels_),
                                             static_cast<std::uint16_t>(floats ? 32 : bits_), rate,
                                             static_cast<std::uint32_t>(std::min<std::int64_t>(length, 0xFFFFFFFF)));
  } catch (...) {
    input.Reset();
    throw;
  }
  FFrames.Clear();
}

bool TTTAOut::DoOutput(bool Abort) {
  if (!CanOutput) return true;
  if (Abort || !FEncoder) return false;
  const std::uint32_t width = (bits_ + 7) / 8;
  const std::uint32_t frame_size = channels_ * width;
  std::uint8_t* data = nullptr;
  std::uint32_t bytes = frame_size * 1024;
  FInput.load()->GetData(data, bytes);
  if (data == nullptr || bytes == 0) return false;
  const std::uint32_t n = FFrames.Add(data, bytes, width, channels_);
  if (n == 0) return true;
  const std::int32_t* samples = FFrames.Samples();
  if (bits_ > 24) {
    // A non-zero 32-bit sample i becomes the float i / 2^31, 0 becomes 0.0.
    FFloats.resize(static_cast<std::size_t>(n) * channels_);
    for (std::size_t i = 0; i < FFloats.size(); ++i)
      FFloats[i].sample = samples[i] == 0 ? 0.0f : static_cast<float>(samples[i] / 2147483648.0);
    samples = reinterpret_cast<const std::int32_t*>(FFloats.data());
  }
  // A block that cannot be compressed or written raises (it does not end the run like the input's end).
  FEncoder->CompressBlock(samples, static_cast<std::int32_t>(n));
  return true;
}

std::string TTTAOut::WriteFailureMessage(const std::string& reason) const {
  return "Unable to compress block to TrueAudio-file! Error: \"" + reason + "\"";
}

void TTTAOut::Done() {
  std::string error;
  bool empty = false;
  if (FEncoder) {
    try {
      empty = FEncoder->Finish() == 0;
      if (!empty && !FId3v1Tags->Empty()) {
        AudioFileTagStream tags(*FStream);
        if (!FId3v1Tags->WriteToFile(&tags, false)) error = "Unable to write the ID3v1 tag to the TrueAudio file";
      }
      if (!empty && error.empty() && !FStreamAssigned) FStream->Flush();
    } catch (const std::exception& failure) {
      error = failure.what();
    }
    FEncoder.reset();
  }
  try {
    if (TAudioInput* input = FInput.load()) input->Flush();
  } catch (const std::exception& failure) {
    if (error.empty()) error = failure.what();
  }
  CloseOwnStream();
  if (empty && error.empty()) {
    // TrueAudio has no empty stream: other readers refuse a file of 0 samples, so none is left behind.
    if (created_) std::remove(FWideFileName.c_str());
    error = "Unable to create file for output! The input holds no samples";
  }
  created_ = false;
  if (!error.empty()) throw EAudioException(error);
}

}  // namespace sorvin

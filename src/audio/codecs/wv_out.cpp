#include "audio/codecs/wv_out.h"

#include <cstring>

#include "audio/codecs/wavpack_library.h"
#include "audio/tags/apev2_tags.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/property_value.h"
#include "audio/wave/wave_in.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin {
namespace {

constexpr std::uint32_t flags_for_compression_levels[] = {CONFIG_FAST_FLAG, CONFIG_HIGH_FLAG, CONFIG_VERY_HIGH_FLAG};
constexpr std::uint32_t kJointFlags = CONFIG_JOINT_STEREO | CONFIG_JOINT_OVERRIDE;  // 65,552
constexpr std::uint32_t kHybridFlags =
    CONFIG_HYBRID_FLAG | CONFIG_BITRATE_KBPS | CONFIG_CREATE_WVC | CONFIG_OPTIMIZE_WVC;  // 1,581,064
constexpr std::uint16_t kCorrectionCreateMode = 0xFF20;  // create, share read
constexpr std::uint32_t kFramesPerRound = 1024;

// The speakers of the input: an extensible WAV's own mask, else what the WavPack tools assume for the
// channel count (mono the centre, stereo left and right, wider inputs the first N speakers in WAV order).
// Without a mask decoders cannot place the channels (ffmpeg refuses the file).
std::uint32_t channel_mask_for(TAudioInput& input, unsigned channels) {
  if (auto* wave = dynamic_cast<TWaveIn*>(&input)) {
    const std::uint32_t mask = wave->ChannelMask();
    if (mask != 0 && static_cast<unsigned>(__builtin_popcount(mask)) == channels) return mask;
  }
  if (channels <= 2) return 5 - channels;
  return channels < 18 ? (1u << channels) - 1 : 0x3FFFFu;
}

// The hybrid bitrates WavPack's own tool offers (kbit/s); the library quietly raises or lowers any other.
constexpr double kMinHybridKbps = 24, kMaxHybridKbps = 9600;
constexpr const char* kBitrateRange = "24 to 9600 (kbit/s), or 0 without HybridMode";

std::string quoted_error(const std::string& prefix, const std::string& error) {
  return prefix + " (error: \"" + error + "\")";
}

}  // namespace

TWVOut::TWVOut() = default;

TWVOut::~TWVOut() { prepare_destruction(); }

void TWVOut::SetCorrectionsStream(TAudioFileStream* Value) {
  if (IsBusy() || Value == FCorrectionsStream) return;
  own_corrections_.reset();
  FCorrectionsStream = Value;
  FCorrectionsStreamAssigned = Value != nullptr;
}

std::uint32_t TWVOut::configuration_flags() const {
  std::uint32_t flags = flags_for_compression_levels[static_cast<std::size_t>(FCompressionLevel)];
  if (FJointStereo) flags |= kJointFlags;
  if (FHybridMode) flags |= kHybridFlags;
  return flags;
}

bool TWVOut::set_property(const std::string& name, const std::string& value) {
  if (name == "JointStereo") {
    JointStereo(property_bool(name, value));
  } else if (name == "CompressionLevel") {
    static constexpr const char* kLevels[] = {"wvclFast", "wvclHigh", "wvclVeryHigh"};
    bool found = false;
    for (std::size_t i = 0; i < 3; ++i) {
      if (SameText(value, kLevels[i])) {
        CompressionLevel(static_cast<TWVCompressionLevel>(i));
        found = true;
      }
    }
    if (!found) throw EAudioException("Invalid value '" + value + "' for " + name);
  } else if (name == "HybridMode") {
    HybridMode(property_bool(name, value));
  } else if (name == "Bitrate") {
    const double kbps = property_real_within(name, value, 0, kMaxHybridKbps, kBitrateRange);
    if (kbps > 0 && kbps < kMinHybridKbps) throw EAudioException(setting_out_of_range(name, kBitrateRange, value));
    Bitrate(static_cast<float>(kbps));
  } else if (name == "Cuesheet") {
    Cuesheet(value);
  } else {
    return TAudioTaggedFileOut::set_property(name, value);
  }
  return true;
}

void TWVOut::Prepare() {
  wavpack_api();
  if (!HasTarget()) throw EAudioException("File name is not assigned");
  // Before the file is made, so a refused bitrate leaves none.
  if (FHybridMode && !(FBitrate >= kMinHybridKbps && FBitrate <= kMaxHybridKbps)) {
    throw EAudioException(quoted_error(
        "Wavpack file Init failed",
        setting_out_of_range("Bitrate", "24 to 9600 (kbit/s) with HybridMode", number_words(FBitrate))));
  }
  CreateOwnStream();
  if (FHybridMode && !FCorrectionsStreamAssigned && !FWideFileName.empty()) {
    // A hybrid file without its correction file loses the lossless part: a correction file that cannot
    // be created is an error, not a silent lossy-only file.
    own_corrections_ = std::make_unique<TAudioFileStream>(ChangeFileExt(FWideFileName, ".wvc"), kCorrectionCreateMode);
    FCorrectionsStream = own_corrections_.get();
  }
  // Every round flushes a block of its 1,024 frames: the blocks reach the file gathered.
  FStream->WriteBehind(kWriteBehindBytes);
  if (FCorrectionsStream != nullptr) FCorrectionsStream->WriteBehind(kWriteBehindBytes);
  TAudioInput& input = *FInput.load();
  input.Init();
  channels_ = input.Channels();
  bits_ = input.BitsPerSample();
  const unsigned rate = input.SampleRate();
  FEncoder = std::make_unique<TWavpackEncoder>(FStream, FHybridMode ? FCorrectionsStream : nullptr);
  WavpackConfig& config = FEncoder->Config();
  config.bits_per_sample = static_cast<int>(bits_);
  config.num_channels = static_cast<int>(channels_);
  config.sample_rate = static_cast<std::int32_t>(rate);
  config.flags = static_cast<int>(configuration_flags());
  if (FHybridMode) config.bitrate = FBitrate;
  config.bytes_per_sample = static_cast<int>((bits_ + 7) / 8);
  config.channel_mask = static_cast<std::int32_t>(channel_mask_for(input, channels_));
  const std::int64_t size = input.Size();
  const std::int64_t frame_size = static_cast<std::int64_t>(channels_) * ((bits_ + 7) / 8);
  const std::int64_t total = size < 0 || frame_size == 0 ? -1 : size / frame_size;
  // The library refuses a count of zero ("invalid total sample count!"), and a file without blocks is no
  // WavPack file: an input without samples is refused, in words the user understands.
  if (total == 0) throw EAudioException(quoted_error("Wavpack file Init failed", "the input holds no samples"));
  if (channels_ == 0 || rate == 0 || bits_ == 0 || bits_ > 32 || !FEncoder->Init(total))
    throw EAudioException(quoted_error("Wavpack file Init failed", FEncoder->GetLastError()));
  FFrames.Clear();
}

bool TWVOut::DoOutput(bool Abort) {
  if (!CanOutput) return true;
  if (Abort || !FEncoder) return false;
  const std::uint32_t width = (bits_ + 7) / 8;
  const std::uint32_t frame_size = channels_ * width;
  std::uint8_t* data = nullptr;
  std::uint32_t bytes = frame_size * kFramesPerRound;
  FInput.load()->GetData(data, bytes);
  if (data == nullptr || bytes == 0) return false;
  const std::uint32_t n = FFrames.Add(data, bytes, width, channels_);
  if (n == 0) return true;
  // A block the library could not pack or write (a full disk, a stream that refuses bytes) must end the
  // run with an error, not like the end of the input.
  if (!FEncoder->PackSamples(FFrames.Samples(), n) || !FEncoder->FlushSamples())
    throw EAudioException(quoted_error("Wavpack packing failed", FEncoder->GetLastError()));
  return true;
}

std::string TWVOut::WriteFailureMessage(const std::string& reason) const {
  return quoted_error("Wavpack packing failed", reason);
}

void TWVOut::Done() {
  std::string error;
  if (FEncoder) {
    try {
      if (!FAPEv2Tags->Empty() || !FCuesheet.empty()) {
        for (int i = 0; i < FAPEv2Tags->IdCount(); ++i) {
          const std::string id = FAPEv2Tags->GetId(i);
          const TagValue value = FAPEv2Tags->GetValue(id);
          if (value.kind() != TagValueKind::Text8 && value.kind() != TagValueKind::WideText) continue;
          const std::string text = FAPEv2Tags->GetAsWideString(id);
          if (!text.empty()) FEncoder->SetTag(id, text);
        }
        if (!FCuesheet.empty()) FEncoder->SetTag("Cuesheet", FCuesheet);
        if (!FEncoder->WriteTags()) error = quoted_error("Wavpack tag writing failed", FEncoder->GetLastError());
      }
      try {
        FStream->CommitWrites();
        if (FCorrectionsStream != nullptr) FCorrectionsStream->CommitWrites();
      } catch (const EAudioException& failure) {
        if (error.empty()) error = quoted_error("Wavpack packing failed", failure.what());
      }
      // The first block announced the input's expected length (or none); it now gets the frames written.
      if (!FEncoder->UpdateSampleCount() && error.empty())
        error = quoted_error("Wavpack packing failed", "the sample count could not be written");
    } catch (const std::exception& failure) {
      if (error.empty()) error = failure.what();
    }
    FEncoder.reset();
  }
  try {
    if (TAudioInput* input = FInput.load()) input->Flush();
  } catch (const std::exception& failure) {
    if (error.empty()) error = failure.what();
  }
  CloseOwnStream();
  if (!FCorrectionsStreamAssigned) {
    if (own_corrections_) {
      try {
        own_corrections_->Close();
      } catch (const EAudioException& failure) {
        note_close_failure(failure.what());
      }
    }
    own_corrections_.reset();
    FCorrectionsStream = nullptr;
  }
  if (!error.empty()) throw EAudioException(error);
}

}  // namespace sorvin

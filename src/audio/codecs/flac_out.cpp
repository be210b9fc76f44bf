#include "audio/codecs/flac_out.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "audio/codecs/detail/pcm_frames.h"
#include "audio/codecs/flac_library.h"
#include "audio/codecs/vorbis_comment_fields.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/property_value.h"
#include "audio/tags/vorbis_tags.h"

namespace sorvin {
namespace {

TFLACOut& self(void* client_data) { return *static_cast<TFLACOut*>(client_data); }

// The fields of the comment block, in the order they are written.
constexpr const char* kCommentFields[] = {
    "title",      "artist",  "album",
    "date",       "genre",   "tracknumber",
    "discnumber", "replaygain_reference_loudness", "replaygain_track_gain",
    "replaygain_track_peak", "replaygain_album_gain", "replaygain_album_peak"};

// The smallest quantised-coefficient precision the FLAC format allows (RFC 9639, 9.2.6.3); 0 lets the
// encoder choose.
constexpr unsigned kMinQlpCoeffPrecision = 5;
// A metadata block's length field has 24 bits.
constexpr std::size_t kMaxMetadataLength = (1u << 24) - 1;

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The limits of libFLAC's encoder for the streams it writes by default (the FLAC subset, which every
// player reads): blocks of 16 to 4,608 frames (16,384 above 48 kHz), predictor orders up to 12 (32 above
// 48 kHz) and no longer than a block, coefficient precisions of 5 to 15 bits, Rice partition orders up
// to 8, presets 0 to 8, 1 to 8 channels. Beyond them it refuses to start, and clamps a preset or a
// partition order without a word; the writer refuses such settings itself, naming them.
constexpr unsigned kSubsetRateLimit = 48000;  // Hz; the larger blocks and orders are for higher rates
constexpr unsigned kMinBlockSize = 16;
constexpr unsigned kMaxBlockSize = 4608, kMaxBlockSizeHighRate = 16384;
constexpr unsigned kMaxLpcOrder = 12, kMaxLpcOrderHighRate = 32;
constexpr unsigned kMaxQlpCoeffPrecision = 15;
constexpr unsigned kMaxPartitionOrder = 8;
constexpr std::int32_t kMaxCompressionLevel = 8;
constexpr unsigned kMaxChannels = 8;
constexpr const char* kBlockSizeRange = "16 to 4608 (to 16384 above 48000 Hz)";
constexpr const char* kLpcOrderRange = "0 to 12 (to 32 above 48000 Hz) and at most BlockSize";
constexpr const char* kQlpRange = "0 (the encoder chooses) or 5 to 15";
// Levels above 8 are taken, as level 8; only a level that does not fit the field is refused.
constexpr const char* kLevelRange = "-2147483648 or more (below 0 the settings one by one, above 8 level 8)";

std::uint16_t property_u16(const std::string& name, const std::string& value, unsigned low, unsigned high,
                           const char* range = "") {
  return static_cast<std::uint16_t>(property_int_within(name, value, low, high, range));
}

// The stream rates the FLAC subset takes: 1 to 655,350 Hz, above 65,535 Hz multiples of 10.
bool subset_rate(unsigned rate) { return rate >= 1 && rate <= 655350 && (rate < 65536 || rate % 10 == 0); }

}  // namespace

void TFLACOut::EncoderDeleter::operator()(FLAC__StreamEncoder* encoder) const {
  if (encoder != nullptr && api != nullptr) api->encoder_delete(encoder);
}

TFLACOut::TFLACOut() : FTags(std::make_unique<TVorbisTags>()) {}

TFLACOut::~TFLACOut() { prepare_destruction(); }

void TFLACOut::BestModelSearch(bool value) {
  FBestModelSearch = value;
  if (value) {
    FEnableMidSideStereo = true;
    FEnableLooseMidSideStereo = false;
  }
}

void TFLACOut::EnableLooseMidSideStereo(bool value) {
  FEnableLooseMidSideStereo = value;
  if (value) FEnableMidSideStereo = true;
}

void TFLACOut::Tags(const TVorbisTags& value) { FTags->Assign(value); }

void TFLACOut::CompressionLevel(std::int32_t value) {
  asked_level_ = value;
  FCompressionLevel = std::min(value, kMaxCompressionLevel);
}

std::string TFLACOut::SettingsNote() const {
  if (asked_level_ == FCompressionLevel) return "";
  return "CompressionLevel " + std::to_string(asked_level_) + " uses level " + std::to_string(FCompressionLevel) +
         " (FLAC levels are 0 to 8)";
}

bool TFLACOut::set_property(const std::string& name, const std::string& value) {
  if (set_vorbis_tag_property(*FTags, name, value)) return true;
  if (name == "Verify") {
    Verify(property_bool(name, value));
  } else if (name == "BlockSize") {
    BlockSize(property_u16(name, value, kMinBlockSize, kMaxBlockSizeHighRate, kBlockSizeRange));
  } else if (name == "BestModelSearch") {
    BestModelSearch(property_bool(name, value));
  } else if (name == "EnableMidSideStereo") {
    EnableMidSideStereo(property_bool(name, value));
  } else if (name == "EnableLooseMidSideStereo") {
    EnableLooseMidSideStereo(property_bool(name, value));
  } else if (name == "MaxLPCOrder") {
    MaxLPCOrder(property_u16(name, value, 0, kMaxLpcOrderHighRate, kLpcOrderRange));
  } else if (name == "QLPCoeffPrecision") {
    const std::uint16_t precision = property_u16(name, value, 0, kMaxQlpCoeffPrecision, kQlpRange);
    if (precision != 0 && precision < kMinQlpCoeffPrecision)
      throw EAudioException(setting_out_of_range(name, kQlpRange, value));
    QLPCoeffPrecision(precision);
  } else if (name == "QLPCoeffPrecisionSearch") {
    QLPCoeffPrecisionSearch(property_bool(name, value));
  } else if (name == "MinResidualPartitionOrder") {
    MinResidualPartitionOrder(property_u16(name, value, 0, kMaxPartitionOrder));
  } else if (name == "MaxResidualPartitionOrder") {
    MaxResidualPartitionOrder(property_u16(name, value, 0, kMaxPartitionOrder));
  } else if (name == "CompressionLevel") {
    const std::int64_t level = property_int_within(name, value, std::numeric_limits<std::int32_t>::min(),
                                                   std::numeric_limits<std::int64_t>::max(), kLevelRange);
    CompressionLevel(static_cast<std::int32_t>(std::min<std::int64_t>(level, kMaxCompressionLevel)));
    asked_level_ = level;
  } else {
    return TAudioFileOut::set_property(name, value);
  }
  return true;
}

std::string TFLACOut::SettingsProblem(unsigned rate) const {
  const bool high_rate = rate > kSubsetRateLimit;
  if (bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32)
    return "FLAC is written from 8, 16, 24 or 32 bits per sample, not " + std::to_string(bits_);
  if (channels_ < 1 || channels_ > kMaxChannels)
    return "FLAC holds 1 to 8 channels, not " + std::to_string(channels_);
  if (!subset_rate(rate))
    return "FLAC takes sample rates of 1 to 655350 Hz (above 65535 Hz multiples of 10), not " + std::to_string(rate);
  if (FBlockSize < kMinBlockSize || FBlockSize > (high_rate ? kMaxBlockSizeHighRate : kMaxBlockSize))
    return setting_out_of_range("BlockSize", kBlockSizeRange, std::to_string(FBlockSize)) + " at " +
           std::to_string(rate) + " Hz";
  if (FCompressionLevel >= 0) return "";  // a preset: the settings one by one are not used
  if (FMaxLPCOrder > (high_rate ? kMaxLpcOrderHighRate : kMaxLpcOrder) || FMaxLPCOrder > FBlockSize)
    return setting_out_of_range("MaxLPCOrder", kLpcOrderRange, std::to_string(FMaxLPCOrder)) + " at " +
           std::to_string(rate) + " Hz";
  if (FQLPCoeffPrecision != 0 && (FQLPCoeffPrecision < kMinQlpCoeffPrecision || FQLPCoeffPrecision > kMaxQlpCoeffPrecision))
    return setting_out_of_range("QLPCoeffPrecision", kQlpRange, std::to_string(FQLPCoeffPrecision));
  if (FMaxResidualPartitionOrder > kMaxPartitionOrder)
    return setting_out_of_range("MaxResidualPartitionOrder", "0 to 8", std::to_string(FMaxResidualPartitionOrder));
  if (FMinResidualPartitionOrder > FMaxResidualPartitionOrder)
    return setting_out_of_range("MinResidualPartitionOrder",
                                "0 to MaxResidualPartitionOrder (" + std::to_string(FMaxResidualPartitionOrder) + ")",
                                std::to_string(FMinResidualPartitionOrder));
  return "";
}

void TFLACOut::Prepare() {
  const FlacApi& api = flac_api();
  // The input and the settings are looked at before the file is made, so a refusal leaves no file.
  TAudioInput& input = *FInput.load();
  input.Init();
  channels_ = input.Channels();
  bits_ = input.BitsPerSample();
  const unsigned rate = input.SampleRate();
  // The precision clamp keeps bits + precision within 31 (the library's limit for 32-bit arithmetic).
  // It applies only to a chosen precision: 0 means "let the encoder pick" and must stay 0, or 32-bit
  // input would get a negative precision and fail. A clamp below the format's minimum also hands the
  // choice to the encoder.
  if (FCompressionLevel < 0 && FQLPCoeffPrecision != 0 && bits_ + FQLPCoeffPrecision > 31) {
    const int clamped = 31 - static_cast<int>(bits_);
    FQLPCoeffPrecision = clamped >= static_cast<int>(kMinQlpCoeffPrecision) ? static_cast<std::uint16_t>(clamped) : 0;
  }
  if (const std::string problem = SettingsProblem(rate); !problem.empty()) {
    input.Flush();
    throw EAudioException("Failed to initialize FLAC encoder. " + problem + ".");
  }
  CreateOwnStream();
  EndOfInput = false;
  BolckInserted = false;
  encoder_initialized_ = false;
  _encoder = std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter>(api.encoder_new(), EncoderDeleter{&api});
  if (!_encoder) throw EAudioException("Failed to initialize FLAC encoder.");
  FLAC__StreamEncoder* encoder = _encoder.get();
  api.encoder_set_verify(encoder, FVerify);
  api.encoder_set_channels(encoder, channels_);
  api.encoder_set_bits_per_sample(encoder, bits_);
  api.encoder_set_sample_rate(encoder, rate);
  if (channels_ == 2) {
    api.encoder_set_do_mid_side_stereo(encoder, FEnableMidSideStereo);
    api.encoder_set_loose_mid_side_stereo(encoder, FEnableLooseMidSideStereo);
  }
  api.encoder_set_blocksize(encoder, FBlockSize);
  if (FCompressionLevel < 0) {
    api.encoder_set_max_lpc_order(encoder, FMaxLPCOrder);
    api.encoder_set_qlp_coeff_precision(encoder, FQLPCoeffPrecision);
    api.encoder_set_do_qlp_coeff_prec_search(encoder, FQLPCoeffPrecisionSearch);
    api.encoder_set_min_residual_partition_order(encoder, FMinResidualPartitionOrder);
    api.encoder_set_max_residual_partition_order(encoder, FMaxResidualPartitionOrder);
    api.encoder_set_do_exhaustive_model_search(encoder, FBestModelSearch);
  } else {
    api.encoder_set_compression_level(encoder, static_cast<unsigned>(FCompressionLevel));
  }
  const std::int64_t size = input.Size();
  if (size > 0) {
    api.encoder_set_total_samples_estimate(
        encoder, static_cast<FLAC__uint64>(std::llround(static_cast<double>(size) / (bits_ / 8) / channels_)));
  }
  const FLAC__StreamEncoderInitStatus status =
      api.encoder_init_stream(encoder, EncWriteCBFunc, EncSeekCBFunc, EncTellCBFunc, EncMetadataCBFunc, this);
  if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    input.Flush();
    throw EAudioException("Failed to initialize FLAC encoder. The FLAC library refused to start (its status " +
                          std::to_string(static_cast<int>(status)) + ").");
  }
  encoder_initialized_ = true;
  FBufSize = static_cast<std::int32_t>(bits_ / 8 * FBlockSize * channels_);
  Buffer.assign(static_cast<std::size_t>(FBufSize), 0);
  samples_.assign(static_cast<std::size_t>(FBlockSize) * channels_, 0);
}

bool TFLACOut::DoOutput(bool Abort) {
  if (!CanOutput) return true;
  if (Abort || EndOfInput) return false;
  bool end = false;
  const std::uint32_t bytes = FInput.load()->FillBuffer(Buffer.data(), static_cast<std::uint32_t>(FBufSize), end);
  if (end) EndOfInput = true;
  const std::uint32_t width = bits_ / 8;
  const std::uint32_t count = bytes / width / channels_ * channels_;  // whole frames only
  if (count == 0) return false;
  codecs::detail::WidenPcm(Buffer.data(), count, width, samples_.data());
  if (!flac_api().encoder_process_interleaved(_encoder.get(), samples_.data(), count / channels_))
    throw EAudioException("Failed to encode data.");
  return true;
}

std::string TFLACOut::WriteFailureMessage(const std::string& reason) const {
  return "Failed to encode data. (" + reason + ")";
}

void TFLACOut::Done() {
  bool finished = true;
  if (_encoder) {
    // finish writes the last block and rewrites the stream information; a failure there (a short write,
    // a verify mismatch) leaves a broken file and must not pass for success.
    if (encoder_initialized_) finished = flac_api().encoder_finish(_encoder.get());
    _encoder.reset();
    encoder_initialized_ = false;
  }
  Buffer.clear();
  samples_.clear();
  CloseOwnStream();
  if (TAudioInput* input = FInput.load()) input->Flush();
  if (!finished) throw EAudioException("Failed to encode data.");
}

std::vector<std::uint8_t> TFLACOut::BuildCommentsBlock(bool last_block) const {
  static const std::string kVendor = "VENDOR=Hacked";
  std::vector<std::uint8_t> body;
  put_le32(body, static_cast<std::uint32_t>(kVendor.size()));
  body.insert(body.end(), kVendor.begin(), kVendor.end());
  std::vector<std::string> entries;
  std::size_t length = body.size() + 4;
  for (const char* field : kCommentFields) {
    const std::string value = FTags->GetAsWideString(field);
    if (value.empty()) continue;
    std::string entry = std::string(field) + "=" + value;
    if (length + 4 + entry.size() > kMaxMetadataLength) break;  // what fits the block's 24-bit length
    length += 4 + entry.size();
    entries.push_back(std::move(entry));
  }
  put_le32(body, static_cast<std::uint32_t>(entries.size()));
  for (const std::string& entry : entries) {
    put_le32(body, static_cast<std::uint32_t>(entry.size()));
    body.insert(body.end(), entry.begin(), entry.end());
  }
  std::vector<std::uint8_t> block;
  block.reserve(body.size() + 4);
  block.push_back(static_cast<std::uint8_t>(FLAC__METADATA_TYPE_VORBIS_COMMENT | (last_block ? 0x80 : 0)));
  block.push_back(static_cast<std::uint8_t>(body.size() >> 16));
  block.push_back(static_cast<std::uint8_t>(body.size() >> 8));
  block.push_back(static_cast<std::uint8_t>(body.size()));
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// ---- encoder callbacks ---------------------------------------------------------------------------

FLAC__StreamEncoderWriteStatus TFLACOut::EncWriteCBFunc(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                        size_t bytes, uint32_t samples, uint32_t, void* client_data) {
  TFLACOut& writer = self(client_data);
  try {
    // The library writes each metadata block in one piece (samples 0); its own comment block is replaced.
    if (!writer.BolckInserted && samples == 0 && bytes > 0 && (buffer[0] & 0x7F) == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
      writer.BolckInserted = true;
      const std::vector<std::uint8_t> block = writer.BuildCommentsBlock((buffer[0] & 0x80) != 0);
      return writer.FStream->Write(block.data(), block.size()) == block.size()
                 ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                 : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return writer.FStream->Write(buffer, bytes) == bytes ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                         : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  } catch (const std::exception&) {
    return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
  }
}

FLAC__StreamEncoderSeekStatus TFLACOut::EncSeekCBFunc(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                      void* client_data) {
  try {
    self(client_data).FStream->Seek(static_cast<std::int64_t>(offset), SeekOrigin::soBeginning);
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  } catch (const std::exception&) {
    return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  }
}

FLAC__StreamEncoderTellStatus TFLACOut::EncTellCBFunc(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                      void* client_data) {
  try {
    *offset = static_cast<FLAC__uint64>(self(client_data).FStream->Position());
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  } catch (const std::exception&) {
    return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
  }
}

}  // namespace sorvin

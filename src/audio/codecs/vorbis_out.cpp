#include "audio/codecs/vorbis_out.h"

#include "audio/codecs/channel_order.h"

#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "audio/codecs/vorbis_comment_fields.h"
#include "audio/codecs/vorbis_library.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/property_value.h"
#include "audio/tags/vorbis_tags.h"
#include "platform/fs/file_stream.h"
#include "platform/text/text_rules.h"

#include <filesystem>

namespace sorvin {
namespace {

constexpr std::uint32_t kBlockBytes = 0x6000;  // 24,576 bytes of input per round
constexpr int kAnalysisFrames = 0x6000;        // frames asked of the analysis buffer per round
// The VBR qualities libvorbisenc has set-ups for: below them it refuses, above them (and for not a number)
// it quietly encodes at its highest quality.
constexpr double kLowestQuality = -0.1, kHighestQuality = 1.0;
constexpr unsigned kMaxChannels = 255;  // the channel count of a Vorbis stream is one byte
constexpr const char* kWriteError = "Error writing ogg file";

constexpr std::array<const char*, 18> kBitrateNames = {
    "brAutoSelect", "bitrate24",  "bitrate32",  "bitrate45",  "bitrate48",  "bitrate56",
    "bitrate64",    "bitrate80",  "bitrate96",  "bitrate112", "bitrate128", "bitrate144",
    "bitrate160",   "bitrate192", "bitrate224", "bitrate256", "bitrate320", "bitrate499"};
constexpr std::array<int, 18> kBitrateKbps = {-1,  24,  32,  45,  48,  56,  64,  80,  96,
                                              112, 128, 144, 160, 192, 224, 256, 320, 499};

TVorbisBitRate parse_bitrate(const std::string& name, const std::string& value) {
  for (std::size_t i = 0; i < kBitrateNames.size(); ++i) {
    if (SameText(value, kBitrateNames[i])) return static_cast<TVorbisBitRate>(i);
  }
  throw EAudioException("Invalid value '" + value + "' for " + name);
}

}  // namespace

int VorbisBitrateToInt(TVorbisBitRate value) {
  const int kbps = kBitrateKbps[static_cast<std::size_t>(value)];
  return kbps < 0 ? -1 : kbps * 1000;
}

struct TVorbisOut::LibraryState {
  ogg_stream_state OggSS{};
  ogg_page OggPg{};
  ogg_packet OggPk{};
  vorbis_info VInfo{};
  vorbis_comment VComm{};
  vorbis_dsp_state Vdsp{};
  vorbis_block VBlock{};
  bool info_ready = false;
  bool comment_ready = false;
  bool dsp_ready = false;
  bool block_ready = false;
  bool stream_ready = false;
};

TVorbisOut::TVorbisOut() : FComments(std::make_unique<TVorbisTags>()) {}

TVorbisOut::~TVorbisOut() {
  prepare_destruction();
  release_state();
}

void TVorbisOut::Comments(const TVorbisTags& value) { FComments->Assign(value); }

void TVorbisOut::DesiredNominalBitrate(TVorbisBitRate value) {
  FDesiredNominalBitrate = value;
  if (value < FMinimumBitrate) FMinimumBitrate = value;
  if (FDesiredMaximumBitrate < value) FDesiredMaximumBitrate = value;
  if (value == TVorbisBitRate::brAutoSelect) FDesiredMaximumBitrate = TVorbisBitRate::brAutoSelect;
}

void TVorbisOut::DesiredMaximumBitrate(TVorbisBitRate value) {
  if (FDesiredNominalBitrate == TVorbisBitRate::brAutoSelect) return;
  if (value == TVorbisBitRate::brAutoSelect || value >= FDesiredNominalBitrate) FDesiredMaximumBitrate = value;
}

void TVorbisOut::MinimumBitrate(TVorbisBitRate value) {
  if (value <= FDesiredNominalBitrate) FMinimumBitrate = value;
}

bool TVorbisOut::set_property(const std::string& name, const std::string& value) {
  if (set_vorbis_tag_property(*FComments, name, value)) return true;
  if (name == "Compression") {
    Compression(static_cast<float>(property_real_within(name, value, kLowestQuality, kHighestQuality)));
  } else if (name == "DesiredNominalBitrate") {
    DesiredNominalBitrate(parse_bitrate(name, value));
  } else if (name == "DesiredMaximumBitrate") {
    DesiredMaximumBitrate(parse_bitrate(name, value));
  } else if (name == "MinimumBitrate") {
    MinimumBitrate(parse_bitrate(name, value));
  } else if (name == "Serial") {
    Serial(static_cast<std::int32_t>(property_int_within(name, value, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max())));
  } else {
    return TAudioFileOut::set_property(name, value);
  }
  return true;
}

void TVorbisOut::write_page(const void* header, long header_len, const void* body, long body_len) {
  try {
    FStream->WriteBuffer(header, static_cast<std::size_t>(header_len));
    FStream->WriteBuffer(body, static_cast<std::size_t>(body_len));
  } catch (const std::exception&) {
    throw EAudioException(kWriteError);
  }
}

void TVorbisOut::Prepare() {
  const VorbisLibraries libs = vorbis_libraries();
  // Compared as reals so that not a number is refused too; before the file is made, so it stays as it was.
  const bool vbr = FDesiredNominalBitrate == TVorbisBitRate::brAutoSelect;
  if (vbr && !(FCompression >= static_cast<float>(kLowestQuality) && FCompression <= static_cast<float>(kHighestQuality))) {
    throw EAudioException("Vorbis codec setup with the requested quality failed. " +
                          setting_out_of_range("Compression", range_words(kLowestQuality, kHighestQuality),
                                               number_words(FCompression)) +
                          ".");
  }
  std::error_code exists_error;
  const bool append = FFileMode == TFileOutputMode::foAppend && !FStreamAssigned && !FWideFileName.empty() &&
                      std::filesystem::exists(FWideFileName, exists_error);
  appending_ = append;
  append_changed_ = false;
  stream_open_ = false;
  if (append) {
    OpenOwnStreamForAppend();
  } else {
    CreateOwnStream();
  }
  TAudioInput& input = *FInput.load();
  input.Init();
  if (append) append_from_ = FStream->Seek(0, SeekOrigin::soEnd);
  EndOfStream = false;
  input_ended_ = false;
  channels_ = input.Channels();
  bits_ = input.BitsPerSample();
  const unsigned rate = input.SampleRate();

  release_state();
  state_ = std::make_unique<LibraryState>();
  LibraryState& s = *state_;
  libs.codec.info_init(&s.VInfo);
  s.info_ready = true;
  if (channels_ == 0 || rate == 0 || (bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32))
    throw EAudioException("Vorbis codec setup with the requested quality failed.");
  if (channels_ > kMaxChannels) {
    throw EAudioException("Vorbis codec setup with the requested quality failed. Vorbis holds at most 255 channels, not " +
                          std::to_string(channels_) + ".");
  }
  if (FDesiredNominalBitrate != TVorbisBitRate::brAutoSelect) {
    const int nominal = VorbisBitrateToInt(FDesiredNominalBitrate);
    int minimum = VorbisBitrateToInt(FMinimumBitrate);
    if (minimum == -1) minimum = nominal;
    if (libs.enc.encode_init(&s.VInfo, static_cast<long>(channels_), static_cast<long>(rate),
                             VorbisBitrateToInt(FDesiredMaximumBitrate), nominal, minimum) != 0)
      throw EAudioException("Vorbis codec setup with the requested bitrate failed. Try a lower bitrate.");
  } else {
    // A refused set-up leaves the library records unusable (analysis on them would read unset tables),
    // so its results are examined.
    if (libs.enc.encode_setup_vbr(&s.VInfo, static_cast<long>(channels_), static_cast<long>(rate), FCompression) != 0 ||
        libs.enc.encode_setup_init(&s.VInfo) != 0)
      throw EAudioException("Vorbis codec setup with the requested quality failed.");
  }
  libs.codec.comment_init(&s.VComm);
  s.comment_ready = true;
  for (int i = 0; i < FComments->IdCount(); ++i) {
    const std::string id = FComments->GetId(i);
    const std::string value = FComments->GetAsWideString(id);
    if (!value.empty()) libs.codec.comment_add_tag(&s.VComm, id.c_str(), value.c_str());
  }
  if (libs.codec.analysis_init(&s.Vdsp, &s.VInfo) != 0)
    throw EAudioException("Vorbis codec setup with the requested quality failed.");
  s.dsp_ready = true;
  libs.codec.block_init(&s.Vdsp, &s.VBlock);
  s.block_ready = true;
  libs.ogg.stream_init(&s.OggSS, FSerial);
  s.stream_ready = true;

  ogg_packet header{};
  ogg_packet header_comm{};
  ogg_packet header_code{};
  if (libs.codec.analysis_headerout(&s.Vdsp, &s.VComm, &header, &header_comm, &header_code) != 0)
    throw EAudioException("Vorbis codec setup with the requested quality failed.");
  libs.ogg.stream_packetin(&s.OggSS, &header);
  libs.ogg.stream_packetin(&s.OggSS, &header_comm);
  libs.ogg.stream_packetin(&s.OggSS, &header_code);
  // From the first page on, an append that fails puts the file back.
  append_changed_ = appending_;
  try {
    while (libs.ogg.stream_flush(&s.OggSS, &s.OggPg) != 0)
      write_page(s.OggPg.header, s.OggPg.header_len, s.OggPg.body, s.OggPg.body_len);
  } catch (const std::exception& failure) {
    if (appending_) undo_append(with_write_reason(failure.what()));
    throw;
  }
  stream_open_ = true;
}

bool TVorbisOut::DoOutput(bool Abort) {
  if (!CanOutput) return true;
  if (Abort || !state_) return false;
  if (!append_changed_) return encode_round();
  // An append that fails (a write, the input, damage in it) puts the file back as it was; one the user
  // stops keeps what it added.
  try {
    const bool more = encode_round();
    if (!more) {
      if (const std::string damage = FInput.load()->Damage(); !damage.empty()) throw EAudioException(damage);
    }
    return more;
  } catch (const std::exception& failure) {
    undo_append(with_write_reason(failure.what()));
  }
}

bool TVorbisOut::encode_round() {
  if (EndOfStream || input_ended_) return false;
  const VorbisLibraries libs = vorbis_libraries();
  LibraryState& s = *state_;
  std::uint8_t* data = nullptr;
  std::uint32_t bytes = kBlockBytes;
  FInput.load()->GetData(data, bytes);
  if (data == nullptr) bytes = 0;
  const std::uint32_t width = bits_ / 8;
  const std::uint32_t frame_bytes = width * channels_;
  const std::uint32_t frames = bytes / frame_bytes;
  if (frames > 0) {
    float** channels = libs.codec.analysis_buffer(&s.Vdsp, kAnalysisFrames);
    // The pipeline's WAV order becomes the stream's Vorbis order: WAV channel ch is Vorbis channel
    // vorbis_of_wave[ch].
    std::vector<int> vorbis_of_wave = inverse_order(vorbis_to_wave_order(channels_));
    if (vorbis_of_wave.empty()) {
      vorbis_of_wave.resize(channels_);
      for (std::uint32_t ch = 0; ch < channels_; ++ch) vorbis_of_wave[ch] = static_cast<int>(ch);
    }
    for (std::uint32_t f = 0; f < frames; ++f) {
      const std::uint8_t* frame = data + static_cast<std::size_t>(f) * frame_bytes;
      for (std::uint32_t ch = 0; ch < channels_; ++ch) {
        const std::uint8_t* in = frame + ch * width;
        float value;
        switch (width) {
          case 1:
            value = (static_cast<int>(in[0]) - 128) / 128.0f;
            break;
          case 2:
            value = static_cast<std::int16_t>(in[0] | (in[1] << 8)) / 32768.0f;
            break;
          case 3:
            value = (static_cast<std::int16_t>(in[1] | (in[2] << 8)) * 256 + in[0]) / 8388608.0f;
            break;
          default: {
            // 32-bit samples are read as 32-bit: reading them by the 3-byte rule mixes up the channels.
            std::int32_t sample;
            std::memcpy(&sample, in, 4);
            value = static_cast<float>(static_cast<double>(sample) / 2147483648.0);
            break;
          }
        }
        channels[vorbis_of_wave[ch]][f] = value;
      }
    }
    libs.codec.analysis_wrote(&s.Vdsp, static_cast<int>(frames));
    write_ready_pages();
  } else {
    // The input ended: this marks the end of the stream, and the last pages follow in this round.
    end_stream();
  }
  return true;
}

void TVorbisOut::write_ready_pages() {
  const VorbisLibraries libs = vorbis_libraries();
  LibraryState& s = *state_;
  while (libs.codec.analysis_blockout(&s.Vdsp, &s.VBlock) == 1) {
    libs.codec.analysis(&s.VBlock, nullptr);
    libs.codec.bitrate_addblock(&s.VBlock);
    while (libs.codec.bitrate_flushpacket(&s.Vdsp, &s.OggPk) != 0) {
      libs.ogg.stream_packetin(&s.OggSS, &s.OggPk);
      while (!EndOfStream && libs.ogg.stream_pageout(&s.OggSS, &s.OggPg) != 0) {
        write_page(s.OggPg.header, s.OggPg.header_len, s.OggPg.body, s.OggPg.body_len);
        if (libs.ogg.page_eos(&s.OggPg) != 0) EndOfStream = true;
      }
    }
  }
}

void TVorbisOut::end_stream() {
  const VorbisLibraries libs = vorbis_libraries();
  LibraryState& s = *state_;
  if (!input_ended_) {
    libs.codec.analysis_wrote(&s.Vdsp, 0);
    input_ended_ = true;
  }
  write_ready_pages();
  // The packet marked last ends its page; a flush writes any page libogg still holds.
  while (!EndOfStream && libs.ogg.stream_flush(&s.OggSS, &s.OggPg) != 0) {
    write_page(s.OggPg.header, s.OggPg.header_len, s.OggPg.body, s.OggPg.body_len);
    if (libs.ogg.page_eos(&s.OggPg) != 0) EndOfStream = true;
  }
}

void TVorbisOut::release_state() {
  if (!state_) return;
  const VorbisLibraries libs = vorbis_libraries();
  LibraryState& s = *state_;
  if (s.stream_ready) libs.ogg.stream_clear(&s.OggSS);
  if (s.block_ready) libs.codec.block_clear(&s.VBlock);
  if (s.dsp_ready) libs.codec.dsp_clear(&s.Vdsp);
  if (s.comment_ready) libs.codec.comment_clear(&s.VComm);
  if (s.info_ready) libs.codec.info_clear(&s.VInfo);
  state_.reset();
}

std::string TVorbisOut::WriteFailureMessage(const std::string& reason) const {
  return std::string(kWriteError) + " (" + reason + ")";
}

void TVorbisOut::undo_append(const std::string& failure) {
  stream_open_ = false;
  append_changed_ = false;
  std::string text = failure;
  put_back_appended_file(text, [this](TAudioFileStream& file) {
    file.SetSize(append_from_);
    file.Flush();
  });
  throw EAudioException(text);
}

void TVorbisOut::Done() {
  // A stop ends the stream in order. A run that failed is not written to again: a new file is discarded,
  // and an append was put back when it failed (a damaged input that was stopped keeps what it added).
  const bool finishing = stream_open_ && (appending_ || ExceptionMessage().empty());
  stream_open_ = false;
  std::exception_ptr failure;
  try {
    if (finishing && !EndOfStream) end_stream();
    // An append changes the user's file itself (no part file is renamed over it): it is on the disk
    // before the run counts as done, and a disk that reports a failed write only at the close fails it.
    if (finishing && append_changed_) {
      try {
        FStream->Flush();
      } catch (const EAudioException&) {
        throw EAudioException(kWriteError);
      }
    }
    CloseOwnStream();
    // A close that fails leaves the appended file in a state nobody knows: it is put back too.
    if (append_changed_ && !close_failure_.empty())
      undo_append(WriteFailureMessage(std::exchange(close_failure_, {})));
  } catch (const std::exception& error) {
    failure = std::current_exception();
    if (append_changed_) {
      try {
        undo_append(with_write_reason(error.what()));
      } catch (...) {
        failure = std::current_exception();
      }
    }
  }
  CloseOwnStream();
  append_changed_ = false;
  if (TAudioInput* input = FInput.load()) input->Flush();
  // The comments serve one file.
  FComments->Clear();
  release_state();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace sorvin

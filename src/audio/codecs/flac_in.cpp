#include "audio/codecs/flac_in.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "audio/codecs/flac_library.h"
#include "audio/codecs/vorbis_comment_fields.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/pcm_limits.h"
#include "audio/pipeline/property_value.h"
#include "audio/tags/vorbis_tags.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin {
namespace {

TFLACIn& self(void* client_data) { return *static_cast<TFLACIn*>(client_data); }

bool all_zero(const FLAC__FrameHeader& header, const FLAC__int32* const buffer[]) {
  for (std::uint32_t ch = 0; ch < header.channels; ++ch) {
    for (std::uint32_t i = 0; i < header.blocksize; ++i) {
      if (buffer[ch][i] != 0) return false;
    }
  }
  return true;
}

// The comment fields the reader keeps, in the order they are looked up.
constexpr const char* kCommentFields[] = {
    "title",     "artist",     "album",
    "date",      "genre",      "tracknumber",
    "discnumber", "replaygain_reference_loudness", "replaygain_track_gain",
    "replaygain_track_peak", "replaygain_album_gain", "replaygain_album_peak"};

}  // namespace

void TFLACIn::DecoderDeleter::operator()(FLAC__StreamDecoder* decoder) const {
  if (decoder != nullptr && api != nullptr) api->decoder_delete(decoder);
}

TFLACIn::TFLACIn() : FComments(std::make_unique<TVorbisTags>()) {}

TFLACIn::~TFLACIn() {
  ReleaseOutputs();
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Closing in a destructor has no one to report to; the decoder and stream are released regardless.
  }
}

const TVorbisTags& TFLACIn::VorbisComments() {
  OpenFile();
  return *FComments;
}

bool TFLACIn::set_property(const std::string& name, const std::string& value) {
  if (name == "CheckMD5Signature") {
    CheckMD5Signature(property_bool(name, value));
    return true;
  }
  return TAudioTaggedFileIn::set_property(name, value);
}

void TFLACIn::OpenFile() {
  const FlacApi& api = flac_api();
  std::lock_guard lock(OpenCS);
  if (FOpened == 0) {
    FOpened = 1;
    if (!HasSource()) throw EAudioException("File name is not assigned");
    OpenOwnStream();
    FValid = true;
    FSize = 0;
    FChan = FSR = FBPS = stream_bits_ = 0;
    FTotalSamples = 0;
    FBlockSize = 0;
    BytesPerBlock = 0;
    decode_error_ = false;
    damaged_frame_ = false;
    seek_failed_at_ = -1;
    next_sample_ = 0;
    damage_at_ = -1;
    after_damage_ = false;
    stream_total_ = 0;
    read_failure_.clear();
    _decoder = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>(api.decoder_new(), DecoderDeleter{&api});
    if (!_decoder) throw EAudioException("Failed to initialize the FLAC decoder.");
    if (!api.decoder_set_md5_checking(_decoder.get(), FCheckMD5Signature))
      throw EAudioException("Internal error 113, please report to Sorvin developers");
    api.decoder_set_metadata_respond_all(_decoder.get());
    if (api.decoder_init_stream(_decoder.get(), DecReadCBFunc, DecSeekCBFunc, DecTellCBFunc, DecLengthCBFunc,
                                DecEOFCBFunc, DecWriteCBFunc, DecMetadataCBProc, DecErrorCBProc,
                                this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      throw EAudioException("Failed to set up the FLAC decoder.");
    FComments->Clear();
    EndOfMetadata = false;
    while (!EndOfMetadata && FValid) {
      if (!api.decoder_process_single(_decoder.get())) {
        FValid = false;
        break;
      }
      // A file that is not FLAC (or whose metadata stops early) moves the decoder past the metadata
      // states without a last block: it is not a FLAC file we can read.
      const FLAC__StreamDecoderState state = api.decoder_get_state(_decoder.get());
      if (!EndOfMetadata && state != FLAC__STREAM_DECODER_SEARCH_FOR_METADATA &&
          state != FLAC__STREAM_DECODER_READ_METADATA)
        FValid = false;
    }
    Buff.clear();
    BufStart = 1;
    BufEnd = 0;
    pending_block_ = false;
    // The stream information must come first; its fields must give a format we can deliver.
    if (FChan == 0 && FSR == 0) FValid = false;
    if (!FValid) return;
    FValid = false;
    CheckPcmFormat(FChan, FSR, 0);
    if (stream_bits_ < 4 || stream_bits_ > 32)
      throw EAudioException("the sample width " + std::to_string(stream_bits_) + " bits is outside 4 to 32 bits");
    FValid = true;
  }
  fill_common_tags(*FComments, *FCommonTags);
}

void TFLACIn::release_decoder() {
  if (!_decoder) return;
  FSignatureValid = flac_api().decoder_finish(_decoder.get());
  _decoder.reset();
}

void TFLACIn::CloseFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened <= 0) return;
  release_decoder();
  Buff.clear();
  Buff.shrink_to_fit();
  FOpened = 0;
  CloseOwnStream();
}

bool TFLACIn::decode_next_block() {
  const FlacApi& api = flac_api();
  block_arrived_ = false;
  // Metadata blocks (read again after a reset) come without audio: decode on until a block or the end.
  // Damaged frames are left out: libFLAC finds the next frame itself (its resynchronisation) and the
  // damage is recorded where the first sample went missing.
  while (!block_arrived_) {
    const bool ok = api.decoder_process_single(_decoder.get());
    const FLAC__StreamDecoderState state = api.decoder_get_state(_decoder.get());
    if (!ok) {
      if (state == FLAC__STREAM_DECODER_END_OF_STREAM) break;
      throw EAudioException(read_failure_.empty() ? std::string("Error reading FLAC file")
                                                  : "Error reading FLAC file: " + read_failure_);
    }
    if (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED) break;
  }
  if (block_arrived_) {
    BufStart = 1;
    BufEnd = BytesPerBlock;
    if (damage_at_ >= 0) record_damage();
  } else if (damage_at_ >= 0 && (stream_total_ == 0 || next_sample_ < stream_total_)) {
    // Undecodable bytes at the end: a file cut inside its last frames when it had more to come (bytes
    // behind a complete stream, such as a tag, lose nothing).
    if (stream_total_ > 0) {
      RecordEarlyEnd(stream_total_);
    } else {
      record_damage();
    }
  } else {
    RecordEarlyEnd(stream_total_);
  }
  return block_arrived_;
}

void TFLACIn::record_damage() {
  RecordDamage("Sinc lost or corrupt data: " + DamagedAtText(damage_at_));
  damage_at_ = -1;
}

void TFLACIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("The Stream is not opened");
  if (!_decoder || !FValid) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  // After a failed seek the decoder stands at the stream's start: delivering from there would be the
  // wrong samples.
  if (seek_failed_at_ >= 0)
    throw EAudioException("Seek failed: sample " + std::to_string(seek_failed_at_) + " of " +
                          ExtractFileName(FWideFileName) + " cannot be reached");
  if (BufEnd < BufStart && pending_block_) {
    // The block the seek delivered (the base may have emptied the indexes since, as Init does).
    pending_block_ = false;
    BufStart = 1;
    BufEnd = BytesPerBlock;
  } else if (BufEnd < BufStart) {
    BufStart = 1;
    BufEnd = 0;
    if (!decode_next_block()) {
      Buffer = nullptr;
      Bytes = 0;
      return;
    }
  }
  TakeFromBuffer(Buff.data(), Buffer, Bytes);
}

bool TFLACIn::SeekInternal(std::int64_t& SampleNum) {
  OpenFile();
  if (!_decoder || !FValid || SampleNum < 0) return false;
  const FlacApi& api = flac_api();
  // The library verifies the MD5 sum only over a whole, unseeked decode; later opens do not ask for it.
  FCheckMD5Signature = false;
  // libFLAC positions on the exact sample and delivers the block from there during the seek, so the
  // target is the sample itself: computing a block start from the last block's length goes wrong with
  // variable or short (last) blocks.
  BufStart = 1;
  BufEnd = 0;
  block_arrived_ = false;
  pending_block_ = false;
  decode_error_ = false;
  const bool ok = api.decoder_seek_absolute(_decoder.get(), static_cast<FLAC__uint64>(SampleNum));
  if (!ok || decode_error_) {
    decode_error_ = false;
    api.decoder_reset(_decoder.get());
    BufStart = 1;
    BufEnd = 0;
    if (Busy) seek_failed_at_ = SampleNum;
    return false;
  }
  // The decoder lands on a good block: what a search on the way met is not damage of the delivery.
  seek_failed_at_ = -1;
  damage_at_ = -1;
  after_damage_ = false;
  damaged_frame_ = false;
  pending_block_ = block_arrived_;
  // A reader that had reached its end delivers again from the new position.
  _EndOfStream = false;
  return true;
}

// ---- decoder callbacks ---------------------------------------------------------------------------

FLAC__StreamDecoderReadStatus TFLACIn::DecReadCBFunc(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                     size_t* bytes, void* client_data) {
  TFLACIn& reader = self(client_data);
  try {
    TAudioFileStream& stream = *reader.FStream;
    if (stream.Position() >= stream.Size()) {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    *bytes = stream.Read(buffer, *bytes);
    return *bytes != 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  } catch (const std::exception& failure) {
    // A read error is not the end of the stream: the decoding step that met it raises it.
    reader.read_failure_ = failure.what();
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
  }
}

FLAC__StreamDecoderSeekStatus TFLACIn::DecSeekCBFunc(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                     void* client_data) {
  TFLACIn& reader = self(client_data);
  if (!reader.FSeekable) return FLAC__STREAM_DECODER_SEEK_STATUS_UNSUPPORTED;
  try {
    TAudioFileStream& stream = *reader.FStream;
    if (offset > static_cast<FLAC__uint64>(stream.Size())) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    stream.Seek(static_cast<std::int64_t>(offset), SeekOrigin::soBeginning);
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
  } catch (const std::exception&) {
    return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  }
}

FLAC__StreamDecoderTellStatus TFLACIn::DecTellCBFunc(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                     void* client_data) {
  try {
    *offset = static_cast<FLAC__uint64>(self(client_data).FStream->Position());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  } catch (const std::exception&) {
    return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
  }
}

FLAC__StreamDecoderLengthStatus TFLACIn::DecLengthCBFunc(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                         void* client_data) {
  try {
    *length = static_cast<FLAC__uint64>(self(client_data).FStream->Size());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
  } catch (const std::exception&) {
    return FLAC__STREAM_DECODER_LENGTH_STATUS_ERROR;
  }
}

FLAC__bool TFLACIn::DecEOFCBFunc(const FLAC__StreamDecoder*, void* client_data) {
  try {
    TAudioFileStream& stream = *self(client_data).FStream;
    return stream.Position() >= stream.Size();
  } catch (const std::exception&) {
    return true;
  }
}

FLAC__StreamDecoderWriteStatus TFLACIn::DecWriteCBFunc(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                       const FLAC__int32* const buffer[], void* client_data) {
  TFLACIn& reader = self(client_data);
  const std::uint32_t frames = frame->header.blocksize;
  const std::uint32_t channels = reader.FChan;
  // A block that does not match the stream information cannot be delivered in the announced format: it
  // is damage, left out like a block that does not decode.
  if (channels == 0 || frame->header.channels != channels || frame->header.bits_per_sample != reader.stream_bits_) {
    if (reader.damage_at_ < 0) reader.damage_at_ = reader.next_sample_;
    reader.after_damage_ = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  const std::int64_t first_sample =
      frame->header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
          ? static_cast<std::int64_t>(frame->header.number.sample_number)
          : static_cast<std::int64_t>(frame->header.number.frame_number) * frame->header.blocksize;
  // After damage libFLAC keeps the stream's length: a frame whose CRC failed comes filled with zeros, and
  // frames it lost come as frames of zeros. That is silence in place of audio, so it is left out (the
  // damage is recorded already) until the first frame with real samples.
  if (reader.damaged_frame_ || (reader.after_damage_ && all_zero(frame->header, buffer))) {
    reader.damaged_frame_ = false;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  reader.after_damage_ = false;
  const std::uint32_t width = reader.FBPS / 8;
  const unsigned shift = reader.FBPS - reader.stream_bits_;  // left-justifies 12/20-bit (and other) widths
  reader.next_sample_ = first_sample + frames;
  reader.FBlockSize = static_cast<std::int32_t>(frames);
  reader.BytesPerBlock = frames * width * channels;
  if (reader.Buff.size() < reader.BytesPerBlock) reader.Buff.resize(reader.BytesPerBlock);
  std::uint8_t* out = reader.Buff.data();
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (std::uint32_t ch = 0; ch < channels; ++ch) {
      const std::uint32_t sample = static_cast<std::uint32_t>(buffer[ch][i]) << shift;
      switch (width) {
        case 1:
          *out++ = static_cast<std::uint8_t>(sample + 128);
          break;
        case 2:
          *out++ = static_cast<std::uint8_t>(sample);
          *out++ = static_cast<std::uint8_t>(sample >> 8);
          break;
        case 3:
          *out++ = static_cast<std::uint8_t>(sample);
          *out++ = static_cast<std::uint8_t>(sample >> 8);
          *out++ = static_cast<std::uint8_t>(sample >> 16);
          break;
        default:
          std::memcpy(out, &sample, 4);
          out += 4;
          break;
      }
    }
  }
  reader.block_arrived_ = true;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void TFLACIn::DecMetadataCBProc(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                                void* client_data) {
  TFLACIn& reader = self(client_data);
  if (block->type == FLAC__METADATA_TYPE_STREAMINFO) {
    const FLAC__StreamMetadata_StreamInfo& info = block->data.stream_info;
    reader.FSR = info.sample_rate;
    reader.FChan = info.channels;
    reader.stream_bits_ = info.bits_per_sample;
    reader.FBPS = (info.bits_per_sample + 7) / 8 * 8;
    reader.FTotalSamples = static_cast<std::int64_t>(info.total_samples);
    reader.stream_total_ = static_cast<std::int64_t>(info.total_samples);
    // 0 total samples means the encoder did not know the length: the size is unknown, not empty.
    reader.FSize = info.total_samples == 0
                       ? -1
                       : static_cast<std::int64_t>(info.total_samples) * (reader.FBPS / 8) * reader.FChan;
    reader.MinFrameSize = info.min_framesize;
  } else if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
    reader.read_comments(block->data.vorbis_comment);
  }
  reader.EndOfMetadata = block->is_last;
}

void TFLACIn::read_comments(const FLAC__StreamMetadata_VorbisComment& comment) {
  for (const char* field : kCommentFields) {
    std::string value;
    for (FLAC__uint32 i = 0; i < comment.num_comments; ++i) {
      const FLAC__StreamMetadata_VorbisComment_Entry& entry = comment.comments[i];
      if (entry.entry == nullptr) continue;
      const std::string text(reinterpret_cast<const char*>(entry.entry), entry.length);
      const std::size_t equals = text.find('=');
      if (equals == std::string::npos) continue;
      if (SameText(text.substr(0, equals), field)) {
        value = text.substr(equals + 1);
        break;
      }
    }
    FComments->SetValue(field, TagValue::WideText(value));
  }
}

void TFLACIn::DecErrorCBProc(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                             void* client_data) {
  TFLACIn& reader = self(client_data);
  reader.decode_error_ = true;
  // Before the first block a decoder error means the file cannot be read; during the data the samples
  // from the last block delivered on are damaged (known to be so once a good block follows).
  if (!reader.EndOfMetadata) {
    reader.FValid = false;
    return;
  }
  if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH) reader.damaged_frame_ = true;
  reader.after_damage_ = true;
  if (reader.damage_at_ < 0) reader.damage_at_ = reader.next_sample_;
}

}  // namespace sorvin

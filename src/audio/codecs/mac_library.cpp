/*
 * Implements the Monkey's Audio reader and writer on in-process parts: a file stream, an adapter
 * over it, a header reader, FFmpeg's ape decoder and an APE encoder. TAPEDecompress builds them in
 * that order, each resting on the one before, and turns every failure into EAPEException with the
 * library's code. Its GetData hands decoded frames out in caller-sized slices and keeps the rest
 * for the next call. TAPECompress returns codes instead of raising: Start, then AddData, then
 * Finish, then Close.
 */
#include "audio/codecs/mac_library.h"

#include <algorithm>
#include <limits>

#include "audio/codecs/media_stream_adapter.h"
#include "platform/media/ape_format.h"
#include "platform/media/ffmpeg_audio_file.h"

namespace sorvin {

std::string macErrorExplanation(int code) { return media::ape_error_text(code); }

// The reason is added in brackets only when it is not empty: code 1006 with reason R gives "MACDll
// error: <text of 1006> (R)".
EAPEException::EAPEException(int code, const std::string& reason)
    : std::runtime_error("MACDll error: " + macErrorExplanation(code) + (reason.empty() ? "" : " (" + reason + ")")),
      code_(code) {}

TAPEDecompress::TAPEDecompress(const std::string& Filename) : FFilename(Filename) {
  try {
    stream_ = std::make_unique<TAudioFileStream>(Filename, kReaderOpenMode);
  } catch (const std::exception& failure) {
    throw EAPEException(1000, failure.what());
  }
  adapter_ = std::make_unique<TAudioStream>(*stream_);
  try {
    header_ = std::make_unique<media::ApeHeader>(media::read_ape_header(*adapter_));
  } catch (const media::ApeError& error) {
    throw EAPEException(error.code(), error.reason());
  }
  decoder_ = media::FfmpegAudioFile::open(*adapter_, "ape", true);
  if (!decoder_ || decoder_->streams().empty() || !decoder_->select(0, header_->channels, header_->bits))
    throw EAPEException(1002);
  // The first frame the file does not hold to its end: a file cut inside it.
  const media::ApeHeader& h = *header_;
  // A damaged 64-bit frame data size can pass any file's end: the sum is held at the most an offset holds.
  const std::int64_t frames_start =
      h.start + h.descriptor_bytes + h.header_bytes + h.seek_table_bytes + h.wav_header_bytes;
  constexpr std::int64_t kMostOffset = std::numeric_limits<std::int64_t>::max();
  // Example: with frames_start 1000, a frame data size of 2^63 exceeds INT64_MAX - 1000, so
  // data_end is held at INT64_MAX instead of overflowing.
  const std::int64_t data_end = h.frame_data_bytes > static_cast<std::uint64_t>(kMostOffset - frames_start)
                                    ? kMostOffset
                                    : frames_start + static_cast<std::int64_t>(h.frame_data_bytes);
  for (std::size_t i = 0; i < h.seek_table.size(); ++i) {
    // Frame i ends where frame i+1 starts, the last one at data_end; a negative file_bytes skips
    // the check. Example: with 73728 blocks per frame, frame 3 being the first to pass the file's
    // end gives cut_block_ 221184.
    const std::int64_t end = i + 1 < h.seek_table.size() ? h.start + h.seek_table[i + 1] : data_end;
    if (h.file_bytes >= 0 && end > h.file_bytes) {
      cut_block_ = static_cast<std::int64_t>(i) * h.blocks_per_frame;
      break;
    }
  }
}

TAPEDecompress::~TAPEDecompress() = default;

void TAPEDecompress::GetData(std::uint8_t* Buffer, std::int32_t Blocks, std::int32_t& BlocksRetrieved) {
  BlocksRetrieved = 0;
  const std::size_t align = header_->block_align();
  std::size_t wanted = static_cast<std::size_t>(std::max(Blocks, 0)) * align;
  std::size_t got = 0;
  try {
    while (got < wanted) {
      if (pending_bytes_ == 0) {
        // Frames are decoded whole, so a damaged one gives nothing; the frame a cut ends inside gives its
        // intact first pieces.
        if (cut_block_ >= 0 && !in_pieces_ && decoder_->position() >= cut_block_) {
          decoder_->decode_in_pieces(true);
          in_pieces_ = true;
        }
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        if (!decoder_->decode(data, size)) break;
        // The decoded frame stays in pending_ across calls, so bytes beyond this request are
        // handed out first by the next GetData.
        pending_ = data;
        pending_bytes_ = size;
      }
      const std::size_t n = std::min(pending_bytes_, wanted - got);
      std::copy(pending_, pending_ + n, Buffer + got);
      pending_ += n;
      pending_bytes_ -= n;
      got += n;
    }
  } catch (const media::MediaDataError&) {
    // Only the decoder's data errors become code 1010; other exceptions, such as a read error of
    // the file stream, pass through unchanged.
    throw EAPEException(1010);
  }
  BlocksRetrieved = static_cast<std::int32_t>(got / align);
  current_block_ += BlocksRetrieved;
}

const media::MediaDamage& TAPEDecompress::Damage() const { return decoder_->damage(); }

bool TAPEDecompress::Seek(std::int64_t BlockOffset) {
  // Leftover decoded bytes belong to the old position and are dropped; pieces mode is left, so it
  // turns on again only when decoding reaches cut_block_ anew.
  pending_bytes_ = 0;
  if (in_pieces_) {
    decoder_->decode_in_pieces(false);
    in_pieces_ = false;
  }
  if (BlockOffset < 0 || BlockOffset > header_->total_blocks()) return false;
  if (!decoder_->seek_frame(BlockOffset)) return false;
  current_block_ = BlockOffset;
  return true;
}

std::int64_t TAPEDecompress::GetInfo(int Field, std::int64_t Param1, std::int64_t) {
  const std::int64_t rate = header_->sample_rate;
  switch (Field) {
    case 2000: return current_block_;
    // Example: block 88200 at 44100 Hz gives 2000 ms; a rate of 0 gives 0 instead of dividing by
    // zero.
    case 2001: return rate == 0 ? 0 : current_block_ * 1000 / rate;
    case 2002: return header_->total_blocks();
    case 2003: return media::ape_get_info(*header_, 1017);
    // Current and average bitrate both read field 1018 and so give the same value; other fields go
    // to the header's table with Param1, and Param2 is unused.
    case 2004:
    case 2005: return media::ape_get_info(*header_, 1018);
    default: return media::ape_get_info(*header_, Field, Param1);
  }
}

TAPECompress::TAPECompress() = default;
TAPECompress::~TAPECompress() = default;

int TAPECompress::Start(const std::string& OutputFilename, std::uint32_t SampleRate, std::uint16_t BitsPerSample,
                        std::uint16_t Channels, std::int64_t MaxAudioBytes, int CompressionLevel) {
  reason_.clear();
  // The format is checked before the file is created, so a refused width (1005), channel count
  // (1007) or zero rate (1006) leaves no file.
  if (BitsPerSample != 8 && BitsPerSample != 16 && BitsPerSample != 24) return 1005;
  if (Channels != 1 && Channels != 2) return 1007;
  if (SampleRate == 0) return 1006;
  try {
    stream_ = std::make_unique<TAudioFileStream>(OutputFilename, 0xFF00);
  } catch (const std::exception& failure) {
    reason_ = failure.what();
    return 1003;
  }
  adapter_ = std::make_unique<TAudioStream>(*stream_);
  try {
    encoder_ = std::make_unique<media::ApeEncoder>(*adapter_, SampleRate, BitsPerSample, Channels, CompressionLevel, MaxAudioBytes);
  } catch (const media::ApeError& error) {
    return error.code();
  } catch (const std::exception& failure) {
    reason_ = failure.what();
    return 1001;
  }
  return 0;
}

int TAPECompress::AddData(const std::uint8_t* Data, std::size_t Bytes) {
  // 1012 answers a call made before a successful Start or after Finish, since Finish drops the
  // encoder on every path.
  if (!encoder_) return 1012;
  try {
    encoder_->add(Data, Bytes);
  } catch (const media::ApeError& error) {
    return error.code();
  } catch (const std::exception& failure) {
    reason_ = failure.what();
    return 1001;
  }
  return 0;
}

int TAPECompress::Finish() {
  if (!encoder_) return 1012;
  try {
    blocks_ = encoder_->finish();
    if (blocks_ > 0) stream_->Flush();
  } catch (const media::ApeError& error) {
    encoder_.reset();
    return error.code();
  } catch (const std::exception& failure) {
    reason_ = failure.what();
    encoder_.reset();
    return 1001;
  }
  encoder_.reset();
  return 0;
}

std::string TAPECompress::Close() {
  // The encoder and adapter go before the stream they write through; a failing close comes back as
  // text, not raised, and the stream is released either way.
  encoder_.reset();
  adapter_.reset();
  std::string failure;
  if (stream_) {
    try {
      stream_->Close();
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }
  stream_.reset();
  return failure;
}

}  // namespace sorvin

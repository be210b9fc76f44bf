/*
 * Reads one audio file through FFmpeg and hands out the decoded samples of one stream as
 * interleaved integer PCM, pulling bytes from a MediaSource through custom AVIO callbacks. open
 * probes the bytes with the named demuxer and lists the usable audio streams; select opens that
 * stream's decoder and a libswresample converter. decode then alternates next_frame, which feeds
 * packets to the decoder, and receive, which converts a frame and drops what lies before a seek
 * target. The AVIO callbacks catch a source exception into State::source_failure, and
 * rethrow_source_failure raises it after each FFmpeg call that may read. After count_frames, seeks
 * restart from the stream's start so their samples match a full decode; before it they go by time
 * stamps.
 */
#include "platform/media/ffmpeg_audio_file.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "platform/media/detail/ffmpeg_api.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace sorvin::media {
namespace {

// The AVIO read buffer; once avio_alloc_context holds it, ~State frees it through io->buffer.
constexpr int kIoBufferBytes = 65536;
// What a decoder that hands out a frame in pieces (the ape decoder's "max_samples") hands out at a time:
// the whole frame when strict, so that its CRC is checked before any of its samples is out.
constexpr int kWholeFrame = 2147483647;
// The max_samples value set while decode_in_pieces(true) is on.
constexpr int kPiece = 4608;

// Sets FFmpeg's process-wide log level; call_once runs it once even when files are opened from
// several threads.
void quiet_ffmpeg() {
  static std::once_flag once;
  std::call_once(once, [] { detail::ffmpeg().av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

// Owns the FFmpeg objects of one file. The destructor frees the resampler, decoder, frame and
// packet, closes the input, then frees the custom AVIO context and its buffer itself, since a
// format opened with AVFMT_FLAG_CUSTOM_IO leaves pb to the caller. The IoContext behind io->opaque
// is not freed here.
struct FfmpegAudioFile::State {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* decoder = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream_index = -1;
  AVRational time_base{1, 1};
  std::uint32_t rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bits = 0;
  // Frames at the stream's rate, taken from the container, -1 unknown; data_ended compares the
  // frames handed out against it.
  std::int64_t duration_frames = -1;
  bool flushed = false;  // the end of the packets was sent to the decoder
  // Reused conversion buffer; the pointer decode returns points into it, so it holds only until
  // the next call.
  std::vector<std::uint8_t> out;
  // Set by the AVIO callbacks; cleared when raised.
  std::exception_ptr source_failure;

  ~State() {
    detail::ffmpeg().swr_free(&resampler);
    detail::ffmpeg().avcodec_free_context(&decoder);
    detail::ffmpeg().av_frame_free(&frame);
    detail::ffmpeg().av_packet_free(&packet);
    if (format != nullptr) detail::ffmpeg().avformat_close_input(&format);
    if (io != nullptr) {
      detail::ffmpeg().av_freep(&io->buffer);
      detail::ffmpeg().avio_context_free(&io);
    }
  }
};

namespace {

// The opaque of the AVIO callbacks: created in open, deleted by ~FfmpegAudioFile once State has
// freed the AVIO context that points to it.
struct IoContext {
  MediaSource* source;
  std::exception_ptr* failure;
};

// An empty read means the end of the source and is reported as AVERROR_EOF. An exception may not
// cross FFmpeg's C code, so it is stored and answered with EIO; rethrow_source_failure raises it
// after the call returns.
int read_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto* context = static_cast<IoContext*>(opaque);
  try {
    const std::size_t n = context->source->read(buffer, static_cast<std::size_t>(size));
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
  } catch (...) {
    *context->failure = std::current_exception();
    return AVERROR(EIO);
  }
}

// AVSEEK_SIZE asks only for the size, which may be -1 when unknown; AVSEEK_FORCE is masked off and
// ignored. SEEK_END fails when the size is unknown. Returns the new absolute position.
std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
  auto* context = static_cast<IoContext*>(opaque);
  try {
    MediaSource& source = *context->source;
    if ((whence & AVSEEK_SIZE) != 0) return source.size();
    std::int64_t target = offset;
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET:
        break;
      case SEEK_CUR:
        target += source.position();
        break;
      case SEEK_END: {
        const std::int64_t size = source.size();
        if (size < 0) return -1;
        target += size;
        break;
      }
      default:
        return -1;
    }
    if (target < 0 || !source.seek(target)) return -1;
    return target;
  } catch (...) {
    *context->failure = std::current_exception();
    return -1;
  }
}

}  // namespace

FfmpegAudioFile::FfmpegAudioFile() : state_(std::make_unique<State>()) {}

// io->opaque is read before State is destroyed, because ~State frees io; the IoContext goes last,
// since io points to it until then.
FfmpegAudioFile::~FfmpegAudioFile() {
  IoContext* context = state_->io != nullptr ? static_cast<IoContext*>(state_->io->opaque) : nullptr;
  state_.reset();
  delete context;
}

// Cleared before raising, so a failure is raised only once.
void FfmpegAudioFile::rethrow_source_failure() {
  if (state_->source_failure) {
    std::exception_ptr failure = state_->source_failure;
    state_->source_failure = nullptr;
    std::rethrow_exception(failure);
  }
}

// Any early nullptr return leaves the partly built file to its destructor, which frees whatever
// was allocated so far.
std::unique_ptr<FfmpegAudioFile> FfmpegAudioFile::open(MediaSource& source, const char* demuxer, bool strict) {
  quiet_ffmpeg();
  std::unique_ptr<FfmpegAudioFile> file(new FfmpegAudioFile());
  file->strict_ = strict;
  State& state = *file->state_;
  // The demuxer probes from the first byte.
  if (!source.seek(0)) return nullptr;
  const AVInputFormat* input_format = detail::ffmpeg().av_find_input_format(demuxer);
  if (input_format == nullptr) return nullptr;
  auto* buffer = static_cast<std::uint8_t*>(detail::ffmpeg().av_malloc(kIoBufferBytes));
  if (buffer == nullptr) return nullptr;
  auto* context = new IoContext{&source, &state.source_failure};
  state.io = detail::ffmpeg().avio_alloc_context(buffer, kIoBufferBytes, 0, context, read_packet, nullptr, seek_source);
  // Until avio_alloc_context succeeds, neither the buffer nor the context has an owner, so both
  // are freed here.
  if (state.io == nullptr) {
    detail::ffmpeg().av_free(buffer);
    delete context;
    return nullptr;
  }
  state.format = detail::ffmpeg().avformat_alloc_context();
  if (state.format == nullptr) return nullptr;
  state.format->pb = state.io;
  state.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (detail::ffmpeg().avformat_open_input(&state.format, "", input_format, nullptr) < 0) {
    state.format = nullptr;  // freed by avformat_open_input
    // A source exception that made probing fail is raised instead of being answered with nullptr.
    file->rethrow_source_failure();
    return nullptr;
  }
  if (detail::ffmpeg().avformat_find_stream_info(state.format, nullptr) < 0) {
    file->rethrow_source_failure();
    return nullptr;
  }
  // A read error that FFmpeg got past while finding stream info is still raised, even though both
  // calls succeeded.
  file->rethrow_source_failure();
  for (unsigned i = 0; i < state.format->nb_streams; ++i) {
    const AVStream* stream = state.format->streams[i];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    FfmpegAudioStream info;
    info.index = static_cast<int>(i);
    const AVCodecDescriptor* descriptor = detail::ffmpeg().avcodec_descriptor_get(parameters->codec_id);
    info.codec_name = descriptor != nullptr ? descriptor->name : "";
    info.channels = static_cast<std::uint32_t>(std::max(parameters->ch_layout.nb_channels, 0));
    info.sample_rate = static_cast<std::uint32_t>(std::max(parameters->sample_rate, 0));
    // The wider of the raw and coded widths. When both are zero, the sample format's width is
    // used: 4 bytes of float or s32 give 32.
    int bits = std::max(parameters->bits_per_raw_sample, parameters->bits_per_coded_sample);
    if (bits <= 0 && parameters->format >= 0)
      bits = detail::ffmpeg().av_get_bytes_per_sample(static_cast<AVSampleFormat>(parameters->format)) * 8;
    info.bits = static_cast<std::uint32_t>(std::max(bits, 0));
    // The container's duration, in the stream's time base, rescaled to frames: 5000 in 1/1000 at
    // 44100 Hz gives 220500.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && info.sample_rate > 0)
      info.duration_frames = detail::ffmpeg().av_rescale_q(stream->duration, stream->time_base, AVRational{1, parameters->sample_rate});
    // Streams without channels or a rate are left out. select's index therefore counts only the
    // streams kept, while info.index keeps the container's index.
    if (info.channels == 0 || info.sample_rate == 0) continue;
    file->streams_.push_back(info);
  }
  return file;
}

// Strict turns on CRC checks and AV_EF_EXPLODE, so a decoder reports a bad frame as an error, and
// asks for whole frames through max_samples. The options left after avcodec_open2 are freed
// whether or not it opened.
bool FfmpegAudioFile::open_decoder(const AVStream& stream) {
  State& state = *state_;
  const AVCodec* codec = detail::ffmpeg().avcodec_find_decoder(stream.codecpar->codec_id);
  if (codec == nullptr) return false;
  detail::ffmpeg().avcodec_free_context(&state.decoder);
  state.decoder = detail::ffmpeg().avcodec_alloc_context3(codec);
  if (state.decoder == nullptr || detail::ffmpeg().avcodec_parameters_to_context(state.decoder, stream.codecpar) < 0) return false;
  AVDictionary* options = nullptr;
  if (strict_) {
    state.decoder->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
    detail::ffmpeg().av_dict_set(&options, "max_samples", std::to_string(kWholeFrame).c_str(), 0);
  }
  const int opened = detail::ffmpeg().avcodec_open2(state.decoder, codec, &options);
  detail::ffmpeg().av_dict_free(&options);
  return opened >= 0;
}

bool FfmpegAudioFile::select(int stream, std::uint32_t channels, std::uint32_t bits) {
  State& state = *state_;
  if (stream < 0 || stream >= static_cast<int>(streams_.size()) || channels == 0) return false;
  const FfmpegAudioStream& info = streams_[static_cast<std::size_t>(stream)];
  const AVStream* av_stream = state.format->streams[info.index];
  detail::ffmpeg().swr_free(&state.resampler);
  if (!open_decoder(*av_stream)) return false;
  AVChannelLayout in_layout{};
  // A layout with unspecified order is replaced by the default layout for its channel count, so
  // the converter has a layout to mix from.
  if (state.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    detail::ffmpeg().av_channel_layout_default(&in_layout, state.decoder->ch_layout.nb_channels);
  else
    detail::ffmpeg().av_channel_layout_copy(&in_layout, &state.decoder->ch_layout);
  AVChannelLayout out_layout{};
  // The same count keeps the input layout, so channels pass through unmixed; another count gets
  // that count's default layout, and libswresample mixes into it.
  if (static_cast<std::uint32_t>(in_layout.nb_channels) == channels)
    detail::ffmpeg().av_channel_layout_copy(&out_layout, &in_layout);
  else
    detail::ffmpeg().av_channel_layout_default(&out_layout, static_cast<int>(channels));
  // 24-bit output is converted as S32 and packed to three bytes in receive; 20 bits also gives
  // S32.
  const AVSampleFormat out_format = bits <= 8 ? AV_SAMPLE_FMT_U8 : bits <= 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
  // The same rate in and out, so the converter changes only the sample format and channels. The
  // decoder's rate is preferred; the probed rate is used when the decoder reports none.
  const int rate = state.decoder->sample_rate > 0 ? state.decoder->sample_rate : static_cast<int>(info.sample_rate);
  const int result = detail::ffmpeg().swr_alloc_set_opts2(&state.resampler, &out_layout, out_format, rate, &in_layout,
                                         state.decoder->sample_fmt, rate, 0, nullptr);
  detail::ffmpeg().av_channel_layout_uninit(&in_layout);
  detail::ffmpeg().av_channel_layout_uninit(&out_layout);
  if (result < 0 || detail::ffmpeg().swr_init(state.resampler) < 0) return false;
  // The packet and frame are allocated once and reused by later selects.
  if (state.packet == nullptr) state.packet = detail::ffmpeg().av_packet_alloc();
  if (state.frame == nullptr) state.frame = detail::ffmpeg().av_frame_alloc();
  if (state.packet == nullptr || state.frame == nullptr) return false;
  state.stream_index = info.index;
  state.time_base = av_stream->time_base;
  state.rate = static_cast<std::uint32_t>(rate);
  state.channels = channels;
  // The width handed out, rounded up: 12 gives 16, 20 gives 24, 28 gives 32.
  state.bits = bits <= 8 ? 8 : bits <= 16 ? 16 : bits <= 24 ? 24 : 32;
  state.duration_frames = info.duration_frames;
  state.flushed = false;
  // The new stream starts at frame 0 and is uncounted, so seeks go by time stamps until
  // count_frames runs again.
  position_ = 0;
  next_frame_ = 0;
  drop_until_ = 0;
  damaged_at_ = -1;
  largest_frame_ = 0;
  counted_ = false;
  lead_known_ = false;
  return true;
}

// Converts state.frame and hands out the part at or after drop_until_. It returns false when
// nothing came out: the frame lay wholly before the target, the conversion failed when not strict,
// or the block was empty. decode then asks for the next frame.
bool FfmpegAudioFile::receive(const std::uint8_t*& data, std::size_t& size) {
  State& state = *state_;
  AVFrame* frame = state.frame;
  largest_frame_ = std::max<std::int64_t>(largest_frame_, frame->nb_samples);
  // Example: drop_until_ 10000, next_frame_ 8192 and 1024 samples give 9216, which does not pass
  // 10000, so the frame is dropped and next_frame_ becomes 9216.
  if (next_frame_ >= 0 && next_frame_ + frame->nb_samples <= drop_until_) {
    // Wholly before a seek's target: not converted.
    next_frame_ += frame->nb_samples;
    detail::ffmpeg().av_frame_unref(frame);
    return false;
  }
  // After a time-stamp seek, the first frame's position comes from its time stamp, taken relative
  // to the stream's start and rescaled to frames; a frame without a time stamp is taken to start
  // at the target.
  if (next_frame_ < 0) {
    const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    const AVStream* stream = state.format->streams[state.stream_index];
    if (pts != AV_NOPTS_VALUE) {
      const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
      next_frame_ = detail::ffmpeg().av_rescale_q(pts - start, state.time_base, AVRational{1, static_cast<int>(state.rate)});
    } else {
      next_frame_ = drop_until_;
    }
  }
  const int frames = frame->nb_samples;
  // 24-bit samples take 4-byte slots here because they are converted as S32.
  const int capacity = detail::ffmpeg().swr_get_out_samples(state.resampler, frames);
  const std::size_t wide = state.bits == 24 ? 4 : state.bits / 8;
  state.out.resize(static_cast<std::size_t>(std::max(capacity, 0)) * wide * state.channels);
  std::uint8_t* out = state.out.data();
  const int converted = detail::ffmpeg().swr_convert(state.resampler, &out, capacity, const_cast<const std::uint8_t**>(frame->extended_data), frames);
  // Freed at once so the frame can take the next decode.
  detail::ffmpeg().av_frame_unref(frame);
  if (converted < 0) {
    if (strict_) throw MediaDataError("the decoded samples cannot be converted");
    // When not strict, this frame's samples are simply left out.
    return false;
  }
  const std::int64_t first = next_frame_;
  next_frame_ += converted;
  // The part of this block that lies before the target. Example: first 9216, 1024 converted and
  // drop_until_ 10000 give 784 dropped, so 240 frames are handed out, starting 784 frames into the
  // buffer.
  const std::int64_t drop = std::clamp<std::int64_t>(drop_until_ - first, 0, converted);
  const std::size_t count = static_cast<std::size_t>(converted - drop) * state.channels;
  if (count == 0) return false;
  std::uint8_t* start = state.out.data() + static_cast<std::size_t>(drop) * state.channels * wide;
  if (state.bits == 24) {
    // The top three bytes of each 32-bit sample, packed in place (the write never passes the read).
    for (std::size_t i = 0; i < count; ++i) std::memmove(start + 3 * i, start + 4 * i + 1, 3);
  }
  data = start;
  // Bytes at the handed-out width: 240 frames of 2 channels at 24 bits give 1440.
  size = count * (state.bits / 8);
  // Strict: a pending damaged packet becomes damage only once a good block follows it, and only
  // the first is kept.
  if (pending_damage_ >= 0) {
    if (damage_.damaged_at < 0) damage_.damaged_at = pending_damage_;
    pending_damage_ = -1;
  }
  // Counts the frames handed out, not those dropped.
  position_ += converted - drop;
  return true;
}

// Receives first; EAGAIN means the decoder needs a packet, so one is read and sent. At the end of
// the packets, a null packet flushes the decoder once, and frames are drained until AVERROR_EOF.
// Any other receive error is counted as damage and skipped, except after the flush, where it ends
// the data.
bool FfmpegAudioFile::next_frame() {
  State& state = *state_;
  for (;;) {
    const int received = detail::ffmpeg().avcodec_receive_frame(state.decoder, state.frame);
    if (received == 0) return true;
    if (received == AVERROR_EOF) {
      data_ended();
      return false;
    }
    if (received != AVERROR(EAGAIN)) {
      packet_damaged();
      if (state.flushed) {
        data_ended();
        return false;
      }
      continue;
    }
    // Flushed and still asking for input: nothing more will come.
    if (state.flushed) {
      data_ended();
      return false;
    }
    const int read = detail::ffmpeg().av_read_frame(state.format, state.packet);
    // A source exception is raised before a negative result can be taken for the end.
    rethrow_source_failure();
    // Any read failure ends the packets.
    if (read < 0) {
      detail::ffmpeg().avcodec_send_packet(state.decoder, nullptr);
      state.flushed = true;
      continue;
    }
    // Packets of other streams are dropped.
    if (state.packet->stream_index != state.stream_index) {
      detail::ffmpeg().av_packet_unref(state.packet);
      continue;
    }
    on_packet();
    const int sent = detail::ffmpeg().avcodec_send_packet(state.decoder, state.packet);
    detail::ffmpeg().av_packet_unref(state.packet);
    // A refused packet is left out and counted as damage.
    if (sent < 0 && sent != AVERROR(EAGAIN)) packet_damaged();
  }
}

// Runs only when not strict, with a time stamp, a known position and at least one frame decoded,
// since the tolerance needs a frame's size. lead_ keeps the smallest lead seen; a lead beyond it
// by more than the tolerance is damage and becomes the new baseline. Example: a largest frame of
// 2048 at 44100 Hz gives 4096 + 882 = 4978, so with lead_ at 3000 a lead of 9000 is damage.
void FfmpegAudioFile::on_packet() {
  State& state = *state_;
  const AVPacket& packet = *state.packet;
  if (strict_ || packet.pts == AV_NOPTS_VALUE || next_frame_ < 0 || largest_frame_ == 0) return;
  // The time stamps run ahead of the samples decoded by a steady amount, give or take a frame or two of
  // the decoder's delay and a time base's rounding; a jump beyond that is data the demuxer lost.
  const AVStream* stream = state.format->streams[state.stream_index];
  const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  const std::int64_t stamped = detail::ffmpeg().av_rescale_q(packet.pts - start, state.time_base, AVRational{1, static_cast<int>(state.rate)});
  const std::int64_t lead = stamped - next_frame_;
  const std::int64_t tolerance = 2 * largest_frame_ + state.rate / 50;
  if (!lead_known_) {
    lead_known_ = true;
    lead_ = lead;
  } else if (lead > lead_ + tolerance) {
    note_damage();
    lead_ = lead;
  } else {
    lead_ = std::min(lead_, lead);
  }
}

// Keeps only the first damage. It records none while the position is unknown or still before a
// seek's target, where frames are dropped.
void FfmpegAudioFile::note_damage() {
  if (damaged_at_ >= 0 || next_frame_ < 0 || next_frame_ < drop_until_) return;
  damaged_at_ = next_frame_;
}

// Not strict: recorded at once, in decoded frames. Strict: the frames handed out so far are held
// as pending, the first only, until receive or data_ended decides what it was.
void FfmpegAudioFile::packet_damaged() {
  if (!strict_) {
    note_damage();
  } else if (pending_damage_ < 0) {
    pending_damage_ = position_;
  }
}

// Strict only. A known duration that was not reached is an early end at the frames handed out,
// e.g. 400000 of 441000; otherwise a pending damaged packet becomes damage. Either way the pending
// mark is cleared, so trailing refused packets before a known duration count as an early end.
void FfmpegAudioFile::data_ended() {
  if (!strict_) return;
  const std::int64_t duration = state_->duration_frames;
  if (duration > 0 && position_ < duration) {
    damage_.ended_early = true;
    damage_.ended_at = position_;
  } else if (pending_damage_ >= 0 && damage_.damaged_at < 0) {
    damage_.damaged_at = pending_damage_;
  }
  pending_damage_ = -1;
}

// Changes the open decoder's max_samples option. It does nothing before a decoder is open or when
// the decoder has no private options.
void FfmpegAudioFile::decode_in_pieces(bool pieces) {
  if (state_->decoder != nullptr && state_->decoder->priv_data != nullptr)
    detail::ffmpeg().av_opt_set_int(state_->decoder->priv_data, "max_samples", pieces ? kPiece : kWholeFrame, 0);
}

// Loops until a frame yields samples; false when no stream is selected or at the end.
bool FfmpegAudioFile::decode(const std::uint8_t*& data, std::size_t& size) {
  if (state_->decoder == nullptr) return false;
  for (;;) {
    if (!next_frame()) return false;
    if (receive(data, size)) return true;
  }
}

// Restarts with a fresh decoder and decodes every frame without converting it, summing the sizes
// into next_frame_, while on_packet and packet_damaged note damage. A second restart readies
// decoding from the start, and counted_ is set only if that restart succeeds. With no decoder, or
// when the first restart fails, frames stays -1.
FfmpegAudioFile::FrameCount FfmpegAudioFile::count_frames() {
  State& state = *state_;
  FrameCount count;
  if (state.decoder == nullptr || !restart()) return count;
  drop_until_ = 0;
  while (next_frame()) {
    largest_frame_ = std::max<std::int64_t>(largest_frame_, state.frame->nb_samples);
    next_frame_ += state.frame->nb_samples;
    detail::ffmpeg().av_frame_unref(state.frame);
  }
  count.frames = next_frame_;
  count.damaged_at = damaged_at_;
  count.largest_frame = largest_frame_;
  counted_ = restart();
  position_ = 0;
  return count;
}

// Seeks backward to the stream's start time in its time base, then opens a fresh decoder.
bool FfmpegAudioFile::restart() {
  State& state = *state_;
  const AVStream* stream = state.format->streams[state.stream_index];
  const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  const int result = detail::ffmpeg().av_seek_frame(state.format, state.stream_index, start, AVSEEK_FLAG_BACKWARD);
  rethrow_source_failure();
  if (result < 0) return false;
  // A new decoder, not a flushed one: some keep state a flush leaves (the noise generator of the WMA
  // decoders), and a decode from the start must give the samples of a first one.
  if (!open_decoder(*stream)) return false;
  state.flushed = false;
  next_frame_ = 0;
  damaged_at_ = -1;
  lead_known_ = false;
  return true;
}

// Before count_frames, seeks go by time stamps. After it, each seek decodes again from the start,
// and receive drops every frame before the target: a seek to 10000 decodes and drops the first
// 10000 frames.
bool FfmpegAudioFile::seek_frame(std::int64_t frame) {
  State& state = *state_;
  if (state.decoder == nullptr || frame < 0) return false;
  if (!counted_) return seek_by_time_stamp(frame);
  // Exact: a decode from the start, dropping what lies before the frame. Starting a few packets before
  // it would not do: the WMA decoders' noise generator runs on from the start.
  if (!restart()) return false;
  drop_until_ = frame;
  position_ = frame;
  pending_damage_ = -1;
  return true;
}

// The target is rescaled to the time base and offset by the start: frame 44100 at 44100 Hz in
// 1/1000 gives 1000. The container seeks to a keyframe at or before it, and the decoder is
// flushed. next_frame_ of -1 makes receive take the position from the first frame's time stamp.
bool FfmpegAudioFile::seek_by_time_stamp(std::int64_t frame) {
  State& state = *state_;
  const AVStream* stream = state.format->streams[state.stream_index];
  const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
  const std::int64_t ts = detail::ffmpeg().av_rescale_q(frame, AVRational{1, static_cast<int>(state.rate)}, state.time_base) + start;
  const int result = detail::ffmpeg().av_seek_frame(state.format, state.stream_index, ts, AVSEEK_FLAG_BACKWARD);
  rethrow_source_failure();
  if (result < 0) return false;
  detail::ffmpeg().avcodec_flush_buffers(state.decoder);
  state.flushed = false;
  next_frame_ = -1;
  drop_until_ = frame;
  position_ = frame;
  damaged_at_ = -1;
  pending_damage_ = -1;
  lead_known_ = false;
  return true;
}

}  // namespace sorvin::media

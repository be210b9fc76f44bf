/*
 * Encodes PCM to WMA through FFmpeg's wmav2/wmav1 encoders and ASF muxer, writing either to a
 * MediaSource sink or to an AsfStreamServer for network clients. The codec formats on offer are
 * found once, by trial-opening each encoder at every listed channel count, rate and bitrate.
 * lwma_writer_set_audio_properties picks one by target bitrate and input rate, and setup_encoder
 * builds the encoder, resampler, sample FIFO and muxer state. Calls go init, set_audio_properties,
 * set_tag, begin, write as often as needed, then free: input is converted, queued and cut into
 * encoder frames, and packets pass through write_packet to the sink or the clients. Sink
 * exceptions are caught inside FFmpeg's callbacks and raised again once the FFmpeg call returns.
 */
#include "platform/media/windows_media_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "platform/media/detail/ffmpeg_api.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace sorvin::media {
namespace {

// An FFmpeg encoder name, paired with the codec name that lwma_enumerate_codecs shows to callers.
struct CodecEntry {
  const char* encoder;
  const char* name;
};

constexpr CodecEntry kCodecs[] = {{"wmav2", "Windows Media Audio 2"}, {"wmav1", "Windows Media Audio 1"}};
// Candidates tried for each codec, channel count and rate; only those the encoder opens with
// appear in codec_formats.
constexpr std::uint32_t kBitrates[] = {24000, 32000, 40000, 48000, 64000, 80000, 96000, 128000, 160000, 192000, 256000, 320000};
constexpr std::uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

// Uses integer thousands, so 128000 bps at 44100 Hz stereo reads "128 kbps, 44 kHz, stereo CBR".
std::string describe(const WmaStreamConfig& config) {
  char text[64];
  std::snprintf(text, sizeof text, "%u kbps, %u kHz, %s CBR", config.bitrate / 1000, config.wave.sample_rate / 1000,
                config.wave.channels == 1 ? "mono" : "stereo");
  return text;
}

// Opens a throwaway context with the same settings setup_encoder uses, so each listed format is
// one the encoder opened with. The context is freed whether or not it opened.
bool encoder_accepts(const AVCodec* codec, std::uint32_t bitrate, std::uint32_t rate, std::uint32_t channels) {
  AVCodecContext* context = detail::ffmpeg().avcodec_alloc_context3(codec);
  if (context == nullptr) return false;
  context->bit_rate = bitrate;
  context->sample_rate = static_cast<int>(rate);
  detail::ffmpeg().av_channel_layout_default(&context->ch_layout, static_cast<int>(channels));
  context->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  context->time_base = AVRational{1, static_cast<int>(rate)};
  const bool ok = detail::ffmpeg().avcodec_open2(context, codec, nullptr) >= 0;
  detail::ffmpeg().avcodec_free_context(&context);
  return ok;
}

// The formats of each codec that FFmpeg really encodes, found once.
const std::vector<std::vector<WmaStreamConfig>>& codec_formats() {
  // A function-local static, built on first use and kept for the process. The quiet log level
  // keeps the many rejected trial opens from printing, and it stays in force for every later
  // FFmpeg call.
  static const std::vector<std::vector<WmaStreamConfig>> formats = [] {
    detail::ffmpeg().av_log_set_level(AV_LOG_QUIET);
    std::vector<std::vector<WmaStreamConfig>> all;
    for (const CodecEntry& entry : kCodecs) {
      const AVCodec* codec = detail::ffmpeg().avcodec_find_encoder_by_name(entry.encoder);
      if (codec == nullptr) continue;
      std::vector<WmaStreamConfig> list;
      // Each list runs mono then stereo, rates ascending, and bitrates ascending within a rate. A
      // config's format number is its position in its list, which the index-based calls below rely
      // on. Every entry takes 16-bit samples.
      for (std::uint32_t channels = 1; channels <= 2; ++channels) {
        for (const std::uint32_t rate : kRates) {
          for (const std::uint32_t bitrate : kBitrates) {
            if (!encoder_accepts(codec, bitrate, rate, channels)) continue;
            WmaStreamConfig config;
            config.codec = static_cast<int>(all.size());
            config.format = static_cast<int>(list.size());
            config.bitrate = bitrate;
            config.wave = {channels, rate, 16};
            list.push_back(config);
          }
        }
      }
      all.push_back(std::move(list));
    }
    return all;
  }();
  return formats;
}

std::vector<const CodecEntry*> available_codecs() {
  std::vector<const CodecEntry*> list;
  for (const CodecEntry& entry : kCodecs)
    if (detail::ffmpeg().avcodec_find_encoder_by_name(entry.encoder) != nullptr) list.push_back(&entry);
  return list;
}

// Absolute difference, used to rank bitrates and sample rates.
std::int64_t distance(std::int64_t a, std::int64_t b) { return std::llabs(a - b); }

}  // namespace

namespace detail {

// Everything one open encoder owns: setup_encoder fills it, lwma_writer_begin adds the I/O
// context, and destroying it releases all of it.
struct WmaEncoderState {
  const AVCodec* codec = nullptr;
  AVCodecContext* encoder = nullptr;
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  SwrContext* resampler = nullptr;
  AVAudioFifo* fifo = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  MediaSource* sink = nullptr;
  // The first sink exception caught inside an FFmpeg callback, held until rethrow.
  std::exception_ptr sink_failure;
  // The file sink's failure went to the record's OnError: nothing more is written, nothing is raised.
  std::function<void(std::uint32_t, const std::string&)> on_error;
  bool sink_failed = false;
  bool network = false;
  std::vector<std::uint8_t> stream_header;  // network form: the bytes written before the first packet
  std::shared_ptr<AsfStreamServer> server;
  WmaStreamConfig config;
  std::uint32_t in_channels = 0, in_bits = 0, in_rate = 0;
  std::int64_t next_pts = 0;  // samples at the encoder's rate
  bool header_written = false;
  bool audio_started = false;      // the first input frame came (and the leading silence went ahead of it)
  std::vector<std::uint8_t> wide;  // 24-bit input widened to 32 bits

  // avio_context_free does not free the context's buffer, so the buffer is released first through
  // io->buffer.
  ~WmaEncoderState() {
    detail::ffmpeg().av_audio_fifo_free(fifo);
    detail::ffmpeg().swr_free(&resampler);
    detail::ffmpeg().av_frame_free(&frame);
    detail::ffmpeg().av_packet_free(&packet);
    detail::ffmpeg().avcodec_free_context(&encoder);
    if (format != nullptr) detail::ffmpeg().avformat_free_context(format);
    if (io != nullptr) {
      detail::ffmpeg().av_freep(&io->buffer);
      detail::ffmpeg().avio_context_free(&io);
    }
  }

  // Clears the stored failure before raising it, so one sink exception is raised once even if
  // rethrow runs again.
  void rethrow() {
    if (sink_failure) {
      std::exception_ptr failure = sink_failure;
      sink_failure = nullptr;
      std::rethrow_exception(failure);
    }
  }
};

}  // namespace detail

namespace {

// FFmpeg calls this with the state as opaque. In network form, bytes written before the server
// exists (the ASF header, during avformat_write_header) collect in stream_header for clients that
// join later; after that, each buffer goes to every client.
int write_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto* state = static_cast<detail::WmaEncoderState*>(opaque);
  try {
    if (state->network) {
      if (state->server)
        state->server->broadcast(buffer, static_cast<std::size_t>(size));
      else
        state->stream_header.insert(state->stream_header.end(), buffer, buffer + size);
      return size;
    }
    // After a failure reported through on_error, every later write fails at once without touching
    // the sink.
    if (state->sink_failed) return AVERROR(EIO);
    state->sink->write(buffer, static_cast<std::size_t>(size));
    return size;
  } catch (const std::exception& failure) {
    if (state->on_error && !state->network) {
      state->sink_failed = true;
      state->on_error(kSinkWriteErrorStatus, failure.what());
    } else if (!state->sink_failure) {
      state->sink_failure = std::current_exception();
    }
    return AVERROR(EIO);
  }
}

// Used only in file form, since the network form passes no seek. AVSEEK_SIZE asks for the sink's
// size, AVSEEK_FORCE is masked off, and SEEK_SET takes the offset as the target. A negative target
// or a failed seek gives -1.
std::int64_t seek_sink(void* opaque, std::int64_t offset, int whence) {
  auto* state = static_cast<detail::WmaEncoderState*>(opaque);
  try {
    MediaSource& sink = *state->sink;
    if ((whence & AVSEEK_SIZE) != 0) return sink.size();
    std::int64_t target = offset;
    if ((whence & ~AVSEEK_FORCE) == SEEK_CUR) target += sink.position();
    if ((whence & ~AVSEEK_FORCE) == SEEK_END) target += sink.size();
    if (target < 0 || !sink.seek(target)) return -1;
    return target;
  } catch (...) {
    if (!state->sink_failure) state->sink_failure = std::current_exception();
    return -1;
  }
}

// Prints the 32-bit pattern as eight hex digits: AVERROR(EIO), which is -5, prints FFFFFFFB.
std::string hex_result(int result) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(result));
  return text;
}

int frame_size_of(const detail::WmaEncoderState& state) {
  // An encoder that reports no fixed frame size gets frames of 2048 samples.
  return state.encoder->frame_size > 0 ? state.encoder->frame_size : 2048;
}

// Queues `frames` frames of silence for the encoder.
void queue_silence(detail::WmaEncoderState& state, int frames) {
  std::uint8_t** silence = nullptr;
  // The silence is built in the encoder's own sample format and layout, because the FIFO holds
  // samples already converted.
  if (detail::ffmpeg().av_samples_alloc_array_and_samples(&silence, nullptr, state.encoder->ch_layout.nb_channels, frames,
                                                          state.encoder->sample_fmt, 0) < 0)
    throw WmaWriteError("Failed to write data: " + hex_result(AVERROR(ENOMEM)));
  detail::ffmpeg().av_samples_set_silence(silence, 0, frames, state.encoder->ch_layout.nb_channels, state.encoder->sample_fmt);
  const int written = detail::ffmpeg().av_audio_fifo_write(state.fifo, reinterpret_cast<void**>(silence), frames);
  detail::ffmpeg().av_freep(&silence[0]);
  detail::ffmpeg().av_freep(&silence);
  if (written < frames) throw WmaWriteError("Failed to write data: " + hex_result(AVERROR(ENOMEM)));
}

// Sends one frame (or the end, nullptr) and writes every packet the encoder gives back.
void encode(wma_writer& writer, AVFrame* frame) {
  detail::WmaEncoderState& state = *writer.writer;
  int result = detail::ffmpeg().avcodec_send_frame(state.encoder, frame);
  while (result >= 0) {
    result = detail::ffmpeg().avcodec_receive_packet(state.encoder, state.packet);
    // EAGAIN means the encoder wants more input and EOF means it is flushed; neither is an error.
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    if (result < 0) break;
    state.packet->stream_index = 0;
    // Packets carry times in 1/sample-rate units. The muxer's stream time base can differ once the
    // header is written, so timestamps are rescaled.
    detail::ffmpeg().av_packet_rescale_ts(state.packet, state.encoder->time_base, state.format->streams[0]->time_base);
    result = detail::ffmpeg().av_interleaved_write_frame(state.format, state.packet);
    // Raised after each write, so a sink exception surfaces before more packets go out.
    state.rethrow();
  }
  state.rethrow();
  // A sink failure already reported as the runtime's error status is not a second error.
  if (state.sink_failed) return;
  // At this point result is the failing send, receive or write code.
  if (result < 0 && result != AVERROR_EOF) throw WmaWriteError("Failed to write data: " + hex_result(result));
}

// Encodes whole frames from the queue; with `last`, also the rest, padded with silence to a whole frame.
void drain_fifo(wma_writer& writer, bool last) {
  detail::WmaEncoderState& state = *writer.writer;
  const int frame_size = frame_size_of(state);
  // With last set, a partial tail is still encoded; otherwise samples short of a frame wait in the
  // FIFO for the next write.
  while (detail::ffmpeg().av_audio_fifo_size(state.fifo) >= frame_size || (last && detail::ffmpeg().av_audio_fifo_size(state.fifo) > 0)) {
    AVFrame* frame = state.frame;
    detail::ffmpeg().av_frame_unref(frame);
    frame->nb_samples = frame_size;
    frame->format = state.encoder->sample_fmt;
    frame->sample_rate = state.encoder->sample_rate;
    detail::ffmpeg().av_channel_layout_copy(&frame->ch_layout, &state.encoder->ch_layout);
    if (detail::ffmpeg().av_frame_get_buffer(frame, 0) < 0) throw WmaWriteError("Failed to write data: " + hex_result(AVERROR(ENOMEM)));
    // Silenced before the read, so a short final read leaves the rest quiet: 500 samples left with
    // a 2048-sample frame give 1548 samples of silence.
    detail::ffmpeg().av_samples_set_silence(frame->extended_data, 0, frame_size, frame->ch_layout.nb_channels,
                           static_cast<AVSampleFormat>(frame->format));
    detail::ffmpeg().av_audio_fifo_read(state.fifo, reinterpret_cast<void**>(frame->extended_data), frame_size);
    // The time of the frame's first sample.
    frame->pts = state.next_pts;
    state.next_pts += frame_size;
    encode(writer, frame);
  }
}

void setup_encoder(wma_writer& writer, const WmaStreamConfig& config, std::uint32_t Channels, std::uint32_t BitsPerSample,
                   std::uint32_t SampleRate) {
  // Built in a unique_ptr and moved into the record only at the end, so any throw below frees what
  // was made and leaves the record's present encoder in place.
  auto state = std::make_unique<detail::WmaEncoderState>();
  state->sink = writer.sink;
  state->network = writer.network;
  state->on_error = writer.OnError;
  state->config = config;
  state->codec = detail::ffmpeg().avcodec_find_encoder_by_name(kCodecs[config.codec].encoder);
  if (state->codec == nullptr) throw std::runtime_error("Failed to init codec");
  state->encoder = detail::ffmpeg().avcodec_alloc_context3(state->codec);
  if (state->encoder == nullptr) throw std::runtime_error("Failed to init codec");
  AVCodecContext* encoder = state->encoder;
  encoder->bit_rate = config.bitrate;
  encoder->sample_rate = static_cast<int>(config.wave.sample_rate);
  detail::ffmpeg().av_channel_layout_default(&encoder->ch_layout, static_cast<int>(config.wave.channels));
  // Takes the codec's first listed sample format, falling back to planar float, as encoder_accepts
  // does.
  encoder->sample_fmt = state->codec->sample_fmts != nullptr ? state->codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
  encoder->time_base = AVRational{1, encoder->sample_rate};
  const AVOutputFormat* muxer = detail::ffmpeg().av_guess_format("asf", nullptr, nullptr);
  if (muxer == nullptr) throw std::runtime_error("fff");
  // A muxer that keeps codec setup in its header needs the encoder to produce it at open time, so
  // the flag is set before avcodec_open2.
  if ((muxer->flags & AVFMT_GLOBALHEADER) != 0) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (detail::ffmpeg().avcodec_open2(encoder, state->codec, nullptr) < 0) throw std::runtime_error("Failed to init codec");
  if (detail::ffmpeg().avformat_alloc_output_context2(&state->format, muxer, nullptr, nullptr) < 0 || state->format == nullptr)
    throw std::runtime_error("fff");
  AVStream* stream = detail::ffmpeg().avformat_new_stream(state->format, nullptr);
  if (stream == nullptr || detail::ffmpeg().avcodec_parameters_from_context(stream->codecpar, encoder) < 0) throw std::runtime_error("fff");
  stream->time_base = encoder->time_base;
  AVChannelLayout in_layout{};
  detail::ffmpeg().av_channel_layout_default(&in_layout, static_cast<int>(Channels));
  // Input of up to 8 bits is read as unsigned bytes, up to 16 bits as signed 16-bit, and anything
  // wider as signed 32-bit, which is why lwma_writer_write widens 24-bit input.
  const AVSampleFormat in_format = BitsPerSample <= 8 ? AV_SAMPLE_FMT_U8 : BitsPerSample <= 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
  const int result = detail::ffmpeg().swr_alloc_set_opts2(&state->resampler, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate,
                                         &in_layout, in_format, static_cast<int>(SampleRate), 0, nullptr);
  detail::ffmpeg().av_channel_layout_uninit(&in_layout);
  if (result < 0 || detail::ffmpeg().swr_init(state->resampler) < 0) throw std::runtime_error("Failed to init codec");
  // Holds converted samples at the encoder's rate until whole frames are available; 4096 is only
  // the starting size.
  state->fifo = detail::ffmpeg().av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 4096);
  state->frame = detail::ffmpeg().av_frame_alloc();
  state->packet = detail::ffmpeg().av_packet_alloc();
  if (state->fifo == nullptr || state->frame == nullptr || state->packet == nullptr) throw std::runtime_error("Failed to init codec");
  state->in_channels = Channels;
  state->in_bits = BitsPerSample;
  state->in_rate = SampleRate;
  writer.writer = std::move(state);
  writer.EncodedSampleRate = config.wave.sample_rate;
  // Input bytes per second: 16-bit stereo at 44100 Hz gives 4 x 44100 = 176400.
  const std::uint32_t block_align = BitsPerSample * Channels / 8;
  writer.BytesPerSecond = block_align * SampleRate;
  writer.input = 0;
}

}  // namespace

wma_writer::wma_writer() = default;
wma_writer::~wma_writer() = default;
wma_writer::wma_writer(wma_writer&&) noexcept = default;
wma_writer& wma_writer::operator=(wma_writer&&) noexcept = default;

void lwma_enumerate_codecs(std::vector<std::string>& List) {
  // Lists only codecs FFmpeg has an encoder for, in kCodecs order.
  for (const CodecEntry* entry : available_codecs()) List.emplace_back(entry->name);
}

void lwma_enumerate_codec_formats(int CodecIndex, bool VBR, std::vector<std::string>& List) {
  const auto& formats = codec_formats();
  // Variable-bitrate enumeration is not available for any codec here.
  if (CodecIndex < 0 || CodecIndex >= static_cast<int>(formats.size()) || VBR) return;
  for (const WmaStreamConfig& config : formats[static_cast<std::size_t>(CodecIndex)]) List.push_back(describe(config));
}

// Ranks every config by the distance of its bitrate from Target, taking one only when channels and
// bits equal Wanted's and its rate is no farther from Wanted's than the present pick's. Traced for
// 2 ch, 16 bit, 44100 Hz, Target 128000: mono never matches; stereo 24000 at 8 kHz is taken,
// bitrates climb to 128000 at 8 kHz, then 11025, 16000, 22050, 32000 and 44100 replace it on rate.
// 48000 Hz is farther, and the second codec only ties, so the first codec's 128 kbps at 44.1 kHz
// wins.
std::optional<WmaStreamConfig> SeletBestConfig(const WaveFormat& Wanted, std::int32_t Target, bool Lossless, bool VBR) {
  std::optional<WmaStreamConfig> best;
  // Starting from 0, a config is first taken only when its bitrate is nearer Target than 0 is.
  std::int64_t best_bitrate = 0;
  std::int64_t best_rate = 0;
  for (const auto& formats : codec_formats()) {
    // "_VBRENABLED" cannot be switched on for these codecs: a lossless or VBR request skips each one.
    if (Lossless || VBR) continue;
    for (const WmaStreamConfig& config : formats) {
      const std::int64_t r = config.bitrate;
      const std::int64_t bitrate_gap = distance(r, Target);
      const std::int64_t best_gap = distance(best_bitrate, Target);
      const std::int64_t rate_gap = distance(config.wave.sample_rate, Wanted.sample_rate);
      const std::int64_t best_rate_gap = distance(best_rate, Wanted.sample_rate);
      // A format at the best bitrate so far is also taken when its sample rate is strictly closer: the
      // codecs here offer every rate at every bitrate, so "strictly closer bitrate" alone would keep the
      // first rate listed (8 kHz for a 44.1 kHz input).
      const bool accepted = bitrate_gap < best_gap || (bitrate_gap == best_gap && best && rate_gap < best_rate_gap);
      if (!accepted) continue;
      if (config.wave.channels == Wanted.channels && config.wave.bits == Wanted.bits && rate_gap <= best_rate_gap) {
        best = config;
        best_bitrate = r;
        best_rate = config.wave.sample_rate;
      }
    }
  }
  return best;
}

// Gives "8000 to 48000 Hz", from the first and last entries of kRates.
std::string lwma_rate_range() {
  return std::to_string(std::begin(kRates)[0]) + " to " + std::to_string(std::end(kRates)[-1]) + " Hz";
}

// Checks in order for a lossless or VBR request, no encoder at all, no matching channel count and
// no matching width; only after these is the bitrate blamed.
std::string NoConfigReason(const WaveFormat& Wanted, std::int32_t Target, bool Lossless, bool VBR) {
  if (Lossless) return "no lossless WMA format is available (Lossless)";
  if (VBR) return "no variable-bitrate WMA format is available (VBR)";
  if (codec_formats().empty()) return "no WMA encoder is available";
  bool channels = false;
  bool bits = false;
  std::uint32_t lowest = UINT32_MAX;
  std::uint32_t highest = 0;
  for (const auto& formats : codec_formats()) {
    for (const WmaStreamConfig& config : formats) {
      channels = channels || config.wave.channels == Wanted.channels;
      bits = bits || config.wave.bits == Wanted.bits;
      lowest = std::min(lowest, config.bitrate);
      highest = std::max(highest, config.bitrate);
    }
  }
  if (!channels) return "the WMA formats hold 1 or 2 channels, not " + std::to_string(Wanted.channels);
  if (!bits) return "the WMA formats take 16-bit samples, not " + std::to_string(Wanted.bits) + "-bit";
  // A bitrate is chosen only when it is nearer the target than 0 is (which no format is for a target of 0).
  return "no WMA format has a bitrate near " + std::to_string(Target) + " bits per second (DesiredBitrate; the formats have " +
         std::to_string(lowest / 1000) + " to " + std::to_string(highest / 1000) + " kbit/s)";
}

void lwma_writer_init(wma_writer& writer, MediaSource& sink, void* Owner,
                      std::function<void(std::uint32_t status, const std::string& reason)> OnError) {
  // Resets the whole record, dropping any encoder, tags and handlers from an earlier use.
  writer = wma_writer{};
  writer.Owner = Owner;
  writer.sink = &sink;
  writer.OnError = std::move(OnError);
  writer.Initialized = true;
}

void lwma_network_writer_init(wma_writer& writer, std::uint16_t Port, std::uint32_t MaxClients, void* Owner,
                              std::function<void()> OnConnected, std::function<void()> OnDisconnected) {
  // The caller sets OnServing before this call, and it survives the reset.
  auto serving = std::move(writer.OnServing);
  writer = wma_writer{};
  writer.OnServing = std::move(serving);
  writer.Owner = Owner;
  writer.network = true;
  writer.port = Port;
  writer.max_clients = MaxClients;
  writer.OnConnected = std::move(OnConnected);
  writer.OnDisconnected = std::move(OnDisconnected);
  writer.Initialized = true;
}

std::string lwm_network_writer_get_url(const AsfStreamServer* server) { return server ? server->url() : std::string(); }

std::uint32_t lwma_network_writer_get_connections_count(const AsfStreamServer* server) {
  return server ? static_cast<std::uint32_t>(server->clients().size()) : 0;
}

AsfStreamClient lwma_network_writer_get_connection_info(const AsfStreamServer* server, std::uint32_t Index) {
  if (!server) return {};
  // Works on a snapshot copy; an index past it gives an empty record.
  const std::vector<AsfStreamClient> clients = server->clients();
  return Index < clients.size() ? clients[Index] : AsfStreamClient{};
}

void lwma_writer_set_audio_properties(wma_writer& writer, std::uint32_t Channels, std::uint32_t BitsPerSample,
                                      std::uint32_t SampleRate, bool Lossless, bool VBR, std::int32_t Target) {
  // A target below 1000 is read as kbit/s, so 128 becomes 128000. VBR targets are left as given.
  if (!VBR && Target < 1000) Target *= 1000;
  const WaveFormat wanted{Channels, SampleRate, BitsPerSample};
  const std::optional<WmaStreamConfig> config = SeletBestConfig(wanted, Target, Lossless, VBR);
  if (!config) throw std::runtime_error("Failed to init codec: " + NoConfigReason(wanted, Target, Lossless, VBR));
  setup_encoder(writer, *config, Channels, BitsPerSample, SampleRate);
}

void lwma_writer_set_audio_properties2(wma_writer& writer, std::uint32_t Channels, std::uint32_t BitsPerSample,
                                       std::uint32_t SampleRate, bool VBR, int CodecIndex, int FormatIndex) {
  const auto& formats = codec_formats();
  // A bad index or a VBR request returns without an encoder, so lwma_writer_begin then raises.
  if (CodecIndex < 0 || CodecIndex >= static_cast<int>(formats.size()) || VBR) return;
  const auto& list = formats[static_cast<std::size_t>(CodecIndex)];
  if (FormatIndex < 0 || FormatIndex >= static_cast<int>(list.size())) return;
  setup_encoder(writer, list[static_cast<std::size_t>(FormatIndex)], Channels, BitsPerSample, SampleRate);
}

void lwma_writer_set_tag(wma_writer& writer, const std::string& Name, const std::string& Value) {
  // Empty values are dropped. Tags reach the muxer only in lwma_writer_begin, so tags set after it
  // are not written.
  if (!Value.empty()) writer.tags.emplace_back(Name, Value);
}

void lwma_writer_begin(wma_writer& writer) {
  static const char* const kFailure = "Filed to set data writer, possible reason: required WMA codec not installed.";
  // No encoder means neither set_audio_properties call succeeded.
  if (!writer.writer) throw WmaWriteError(kFailure);
  detail::WmaEncoderState& state = *writer.writer;
  for (const auto& [name, value] : writer.tags) detail::ffmpeg().av_dict_set(&state.format->metadata, name.c_str(), value.c_str(), 0);
  // The network form writes whole ASF packets (3,200 bytes, the muxer's packet size) per call, so a client
  // that joins receives the header and then whole packets.
  const int kBufferBytes = state.network ? 3200 : 65536;
  auto* buffer = static_cast<std::uint8_t*>(detail::ffmpeg().av_malloc(kBufferBytes));
  if (buffer == nullptr) throw WmaWriteError(kFailure);
  // The write flag is set and the state is the opaque value for both callbacks. The network form
  // gets no seek callback, so the muxer cannot go back to patch the header.
  state.io = detail::ffmpeg().avio_alloc_context(buffer, kBufferBytes, 1, &state, nullptr, write_packet, state.network ? nullptr : seek_sink);
  if (state.io == nullptr) {
    detail::ffmpeg().av_free(buffer);
    throw WmaWriteError(kFailure);
  }
  state.format->pb = state.io;
  state.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  // Makes the muxer's packets match the 3200-byte buffer.
  if (state.network) detail::ffmpeg().av_dict_set(&options, "packet_size", "3200", 0);
  const int result = detail::ffmpeg().avformat_write_header(state.format, &options);
  detail::ffmpeg().av_dict_free(&options);
  // A sink exception from writing the header is raised ahead of FFmpeg's code; a failure already
  // reported through OnError raises nothing.
  state.rethrow();
  if (result < 0 && !state.sink_failed) throw WmaWriteError(kFailure);
  if (state.network) {
    // Flushed so that the complete header sits in stream_header before the server copies it.
    detail::ffmpeg().avio_flush(state.io);
    try {
      state.server = std::make_shared<AsfStreamServer>(writer.port, writer.max_clients, state.stream_header,
                                                       writer.OnConnected, writer.OnDisconnected);
    } catch (const std::exception& failure) {
      throw std::runtime_error(std::string("Cannot create file ") + failure.what());
    }
    // Hands the server to the caller's handler; lwma_writer_free later hands it nullptr.
    if (writer.OnServing) writer.OnServing(state.server);
  }
  state.header_written = true;
  writer.TotalTime = 0;
}

void lwma_writer_write(wma_writer& writer, const std::uint8_t* Buffer, std::uint32_t Len) {
  // Writing needs a successful lwma_writer_begin first.
  if (!writer.writer || !writer.writer->header_written) throw WmaWriteError("Failed to write data: " + hex_result(AVERROR(EINVAL)));
  detail::WmaEncoderState& state = *writer.writer;
  // Bytes per sample are rounded up, so 24-bit input takes 3 and 12-bit input takes 2.
  const std::uint32_t width = (state.in_bits + 7) / 8;
  const std::uint32_t frame = width * state.in_channels;
  const int frames = static_cast<int>(Len / frame);
  // TotalTime grows in 100-ns units from the byte count: 176400 bytes at 176400 bytes per second
  // add 10,000,000.
  if (writer.BytesPerSecond > 0)
    writer.TotalTime += static_cast<std::int64_t>(std::nearbyint(static_cast<double>(Len) / writer.BytesPerSecond * 1e7));
  if (frames == 0) return;
  if (!state.audio_started) {
    // A WMA decoder's first frame gives only the second half of the first transform: one frame of silence
    // ahead of the audio is what is lost, so the input is heard from its first sample. An input without a
    // sample gets none: its file holds no audio.
    state.audio_started = true;
    queue_silence(state, frame_size_of(state));
  }
  const std::uint8_t* input = Buffer;
  // Each 3-byte sample goes to the top three bytes of a 4-byte slot with a zero lowest byte. On a
  // little-endian machine that is the sample times 256, full scale for the S32 input the resampler
  // was set up for.
  if (width == 3) {
    state.wide.resize(static_cast<std::size_t>(frames) * state.in_channels * 4);
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * state.in_channels; ++i) {
      state.wide[4 * i] = 0;
      std::memcpy(&state.wide[4 * i + 1], Buffer + 3 * i, 3);
    }
    input = state.wide.data();
  }
  // An upper bound on the output for this input plus what the resampler still holds back.
  const int capacity = detail::ffmpeg().swr_get_out_samples(state.resampler, frames);
  std::uint8_t** converted = nullptr;
  if (detail::ffmpeg().av_samples_alloc_array_and_samples(&converted, nullptr, state.encoder->ch_layout.nb_channels, capacity,
                                         state.encoder->sample_fmt, 0) < 0)
    throw WmaWriteError("Failed to write data: " + hex_result(AVERROR(ENOMEM)));
  const int count = detail::ffmpeg().swr_convert(state.resampler, converted, capacity, &input, frames);
  if (count > 0) detail::ffmpeg().av_audio_fifo_write(state.fifo, reinterpret_cast<void**>(converted), count);
  detail::ffmpeg().av_freep(&converted[0]);
  detail::ffmpeg().av_freep(&converted);
  if (count < 0) throw WmaWriteError("Failed to write data: " + hex_result(count));
  // Only whole frames are encoded here; the remainder waits for the next write or for
  // lwma_writer_free.
  drain_fifo(writer, false);
}

void lwma_writer_free(wma_writer& writer, bool finish) {
  // The state leaves the record first, so the record has no encoder whatever happens below.
  // Without finish or a written header, the local owner simply frees the state and no trailer is
  // written.
  std::unique_ptr<detail::WmaEncoderState> state = std::move(writer.writer);
  writer.Initialized = false;
  // Whatever happens below, the server stops with this record: the other threads' copy goes now.
  struct ServingEnd {
    wma_writer& writer;
    bool serving;
    ~ServingEnd() {
      if (serving && writer.OnServing) writer.OnServing(nullptr);
    }
  } serving_end{writer, state && state->server != nullptr};
  if (!state || !state->header_written || !finish) return;
  // Put back because encode and drain_fifo reach the state through the record.
  writer.writer = std::move(state);
  try {
    // The resampler's tail, the last (padded) frame, the encoder's tail, then the index and header sizes.
    const int capacity = detail::ffmpeg().swr_get_out_samples(writer.writer->resampler, 0);
    if (capacity > 0) {
      std::uint8_t** converted = nullptr;
      if (detail::ffmpeg().av_samples_alloc_array_and_samples(&converted, nullptr, writer.writer->encoder->ch_layout.nb_channels, capacity,
                                             writer.writer->encoder->sample_fmt, 0) >= 0) {
        // A null input with a count of 0 flushes the samples the resampler has held back.
        const int count = detail::ffmpeg().swr_convert(writer.writer->resampler, converted, capacity, nullptr, 0);
        if (count > 0) detail::ffmpeg().av_audio_fifo_write(writer.writer->fifo, reinterpret_cast<void**>(converted), count);
        detail::ffmpeg().av_freep(&converted[0]);
        detail::ffmpeg().av_freep(&converted);
      }
    }
    // The last frame of input decodes whole only with the transform after it: a frame of silence follows
    // the input's last (padded) frame.
    if (writer.writer->audio_started) {
      drain_fifo(writer, true);
      queue_silence(*writer.writer, frame_size_of(*writer.writer));
      drain_fifo(writer, true);
    }
    // A null frame flushes the encoder's buffered packets before the trailer is written.
    encode(writer, nullptr);
    const int result = detail::ffmpeg().av_write_trailer(writer.writer->format);
    writer.writer->rethrow();
    if (result < 0 && !writer.writer->sink_failed) throw WmaWriteError("Failed to write data: " + hex_result(result));
  } catch (...) {
    // The state is freed before the exception leaves, so the record never keeps a half-closed
    // encoder.
    writer.writer.reset();
    throw;
  }
  writer.writer.reset();
}

}  // namespace sorvin::media

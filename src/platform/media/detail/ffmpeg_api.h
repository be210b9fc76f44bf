// ffmpeg_api.h: FFmpeg (libavformat, libavcodec, libswresample, libavutil) bound at run time, the first
// time the media layer decodes or encodes through it. Linking FFmpeg would make every program of ours load
// it and its long tail of dependencies (over a hundred libraries) at start-up, which costs more CPU time
// than copying a 200 MB file; the tools and tests that never touch these formats should not pay for it.
// The headers give the types (decltype of each entry point), as platform/libs binds the codec libraries.
// Ownership: the libraries stay loaded for the life of the process. Thread: any; the first call loads under
// the process-wide library lock.
// Failure: ffmpeg() raises std::runtime_error "<soname> library could not be loaded." when a library or an
// entry point is missing (and tries again at the next call).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace sorvin::media::detail {

#define SORVIN_FFMPEG_ENTRY_POINTS(X) \
  X(av_audio_fifo_alloc) \
  X(av_audio_fifo_free) \
  X(av_audio_fifo_read) \
  X(av_audio_fifo_size) \
  X(av_audio_fifo_write) \
  X(av_channel_layout_copy) \
  X(av_channel_layout_default) \
  X(av_channel_layout_from_mask) \
  X(av_channel_layout_uninit) \
  X(av_dict_free) \
  X(av_dict_set) \
  X(av_find_input_format) \
  X(av_frame_alloc) \
  X(av_frame_free) \
  X(av_frame_get_buffer) \
  X(av_frame_unref) \
  X(av_free) \
  X(av_freep) \
  X(av_get_bytes_per_sample) \
  X(av_guess_format) \
  X(av_interleaved_write_frame) \
  X(av_log_set_level) \
  X(av_opt_set_int) \
  X(av_malloc) \
  X(av_packet_alloc) \
  X(av_packet_free) \
  X(av_packet_rescale_ts) \
  X(av_packet_unref) \
  X(av_read_frame) \
  X(av_rescale_q) \
  X(av_samples_alloc_array_and_samples) \
  X(av_samples_set_silence) \
  X(av_seek_frame) \
  X(av_write_trailer) \
  X(avcodec_alloc_context3) \
  X(avcodec_descriptor_get) \
  X(avcodec_find_decoder) \
  X(avcodec_find_encoder_by_name) \
  X(avcodec_flush_buffers) \
  X(avcodec_free_context) \
  X(avcodec_open2) \
  X(avcodec_parameters_from_context) \
  X(avcodec_parameters_to_context) \
  X(avcodec_receive_frame) \
  X(avcodec_receive_packet) \
  X(avcodec_send_frame) \
  X(avcodec_send_packet) \
  X(avformat_alloc_context) \
  X(avformat_alloc_output_context2) \
  X(avformat_close_input) \
  X(avformat_find_stream_info) \
  X(avformat_free_context) \
  X(avformat_new_stream) \
  X(avformat_open_input) \
  X(avformat_write_header) \
  X(avio_alloc_context) \
  X(avio_context_free) \
  X(avio_flush) \
  X(swr_alloc_set_opts2) \
  X(swr_convert) \
  X(swr_free) \
  X(swr_get_out_samples) \
  X(swr_init)

struct FfmpegApi {
#define SORVIN_FFMPEG_POINTER(name) decltype(&::name) name = nullptr;
  SORVIN_FFMPEG_ENTRY_POINTS(SORVIN_FFMPEG_POINTER)
#undef SORVIN_FFMPEG_POINTER
};

// The bound entry points (loads FFmpeg on the first call).
const FfmpegApi& ffmpeg();

}  // namespace sorvin::media::detail

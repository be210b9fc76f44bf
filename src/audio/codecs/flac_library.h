// flac_library.h: the run-time binding of libFLAC (soname libFLAC.so.12), stream decoder and encoder.
// The library is loaded on first use under LoadLibCS and never unloaded; a failed load is retried at the
// next call. flac_api() returns the bound entry points or raises EAudioException
// "libFLAC.so.12 library could not be loaded." (also when an entry point the components call is missing).
// Thread: any; the returned table never changes once filled.
#pragma once

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

namespace sorvin {

class CodecLibrary;

inline constexpr const char* kFlacLibraryName = "libFLAC.so.12";

struct FlacApi {
  decltype(&FLAC__stream_decoder_new) decoder_new = nullptr;
  decltype(&FLAC__stream_decoder_set_md5_checking) decoder_set_md5_checking = nullptr;
  decltype(&FLAC__stream_decoder_set_metadata_respond_all) decoder_set_metadata_respond_all = nullptr;
  decltype(&FLAC__stream_decoder_init_stream) decoder_init_stream = nullptr;
  decltype(&FLAC__stream_decoder_process_single) decoder_process_single = nullptr;
  decltype(&FLAC__stream_decoder_get_state) decoder_get_state = nullptr;
  decltype(&FLAC__stream_decoder_seek_absolute) decoder_seek_absolute = nullptr;
  decltype(&FLAC__stream_decoder_reset) decoder_reset = nullptr;
  decltype(&FLAC__stream_decoder_flush) decoder_flush = nullptr;
  decltype(&FLAC__stream_decoder_finish) decoder_finish = nullptr;
  decltype(&FLAC__stream_decoder_delete) decoder_delete = nullptr;

  decltype(&FLAC__stream_encoder_new) encoder_new = nullptr;
  decltype(&FLAC__stream_encoder_set_verify) encoder_set_verify = nullptr;
  decltype(&FLAC__stream_encoder_set_channels) encoder_set_channels = nullptr;
  decltype(&FLAC__stream_encoder_set_bits_per_sample) encoder_set_bits_per_sample = nullptr;
  decltype(&FLAC__stream_encoder_set_sample_rate) encoder_set_sample_rate = nullptr;
  decltype(&FLAC__stream_encoder_set_do_mid_side_stereo) encoder_set_do_mid_side_stereo = nullptr;
  decltype(&FLAC__stream_encoder_set_loose_mid_side_stereo) encoder_set_loose_mid_side_stereo = nullptr;
  decltype(&FLAC__stream_encoder_set_blocksize) encoder_set_blocksize = nullptr;
  decltype(&FLAC__stream_encoder_set_max_lpc_order) encoder_set_max_lpc_order = nullptr;
  decltype(&FLAC__stream_encoder_set_qlp_coeff_precision) encoder_set_qlp_coeff_precision = nullptr;
  decltype(&FLAC__stream_encoder_set_do_qlp_coeff_prec_search) encoder_set_do_qlp_coeff_prec_search = nullptr;
  decltype(&FLAC__stream_encoder_set_min_residual_partition_order) encoder_set_min_residual_partition_order =
      nullptr;
  decltype(&FLAC__stream_encoder_set_max_residual_partition_order) encoder_set_max_residual_partition_order =
      nullptr;
  decltype(&FLAC__stream_encoder_set_do_exhaustive_model_search) encoder_set_do_exhaustive_model_search =
      nullptr;
  decltype(&FLAC__stream_encoder_set_compression_level) encoder_set_compression_level = nullptr;
  decltype(&FLAC__stream_encoder_set_total_samples_estimate) encoder_set_total_samples_estimate = nullptr;
  decltype(&FLAC__stream_encoder_init_stream) encoder_init_stream = nullptr;
  decltype(&FLAC__stream_encoder_process_interleaved) encoder_process_interleaved = nullptr;
  decltype(&FLAC__stream_encoder_finish) encoder_finish = nullptr;
  decltype(&FLAC__stream_encoder_delete) encoder_delete = nullptr;
};

// Loads the library when needed; the bound table, or EAudioException with the "could not be loaded" text.
const FlacApi& flac_api();

// Tests only: the library object, for set_file_name_for_tests (simulating a missing library).
CodecLibrary& flac_codec_library();

}  // namespace sorvin

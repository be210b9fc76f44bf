/*
 * Binds libFLAC's stream decoder and encoder entry points by name into a single FlacApi table. A
 * lazily built LibraryBinding holds that table: flac_api() asks it for the table, and
 * flac_codec_library() hands out its library object. bind_all is the binder given to that binding
 * and reports whether every name was found.
 */
#include "audio/codecs/flac_library.h"

#include "audio/codecs/library_binding.h"
#include "platform/libs/codec_library.h"

namespace sorvin {
namespace {

// Every name is tried even after one fails, so one pass binds all the names that are present; the
// result is false if any single name is missing.
bool bind_all(const CodecLibrary& library, FlacApi& api) {
  bool ok = true;
  // ok stays on the right of && so that bind still runs once ok is false; written as ok && bind,
  // the first missing name would skip every later one.
  auto bind = [&](auto& target, const char* name) { ok = library.bind(target, name) && ok; };
  bind(api.decoder_new, "FLAC__stream_decoder_new");
  bind(api.decoder_set_md5_checking, "FLAC__stream_decoder_set_md5_checking");
  bind(api.decoder_set_metadata_respond_all, "FLAC__stream_decoder_set_metadata_respond_all");
  bind(api.decoder_init_stream, "FLAC__stream_decoder_init_stream");
  bind(api.decoder_process_single, "FLAC__stream_decoder_process_single");
  bind(api.decoder_get_state, "FLAC__stream_decoder_get_state");
  bind(api.decoder_seek_absolute, "FLAC__stream_decoder_seek_absolute");
  bind(api.decoder_reset, "FLAC__stream_decoder_reset");
  bind(api.decoder_flush, "FLAC__stream_decoder_flush");
  bind(api.decoder_finish, "FLAC__stream_decoder_finish");
  bind(api.decoder_delete, "FLAC__stream_decoder_delete");
  bind(api.encoder_new, "FLAC__stream_encoder_new");
  bind(api.encoder_set_verify, "FLAC__stream_encoder_set_verify");
  bind(api.encoder_set_channels, "FLAC__stream_encoder_set_channels");
  bind(api.encoder_set_bits_per_sample, "FLAC__stream_encoder_set_bits_per_sample");
  bind(api.encoder_set_sample_rate, "FLAC__stream_encoder_set_sample_rate");
  bind(api.encoder_set_do_mid_side_stereo, "FLAC__stream_encoder_set_do_mid_side_stereo");
  bind(api.encoder_set_loose_mid_side_stereo, "FLAC__stream_encoder_set_loose_mid_side_stereo");
  bind(api.encoder_set_blocksize, "FLAC__stream_encoder_set_blocksize");
  bind(api.encoder_set_max_lpc_order, "FLAC__stream_encoder_set_max_lpc_order");
  bind(api.encoder_set_qlp_coeff_precision, "FLAC__stream_encoder_set_qlp_coeff_precision");
  bind(api.encoder_set_do_qlp_coeff_prec_search, "FLAC__stream_encoder_set_do_qlp_coeff_prec_search");
  bind(api.encoder_set_min_residual_partition_order, "FLAC__stream_encoder_set_min_residual_partition_order");
  bind(api.encoder_set_max_residual_partition_order, "FLAC__stream_encoder_set_max_residual_partition_order");
  bind(api.encoder_set_do_exhaustive_model_search, "FLAC__stream_encoder_set_do_exhaustive_model_search");
  bind(api.encoder_set_compression_level, "FLAC__stream_encoder_set_compression_level");
  bind(api.encoder_set_total_samples_estimate, "FLAC__stream_encoder_set_total_samples_estimate");
  bind(api.encoder_init_stream, "FLAC__stream_encoder_init_stream");
  bind(api.encoder_process_interleaved, "FLAC__stream_encoder_process_interleaved");
  bind(api.encoder_finish, "FLAC__stream_encoder_finish");
  bind(api.encoder_delete, "FLAC__stream_encoder_delete");
  return ok;
}

LibraryBinding<FlacApi>& binding() {
  // A function-local static is built once, on the first call, even when threads race (C++11). Both
  // functions below share it.
  static LibraryBinding<FlacApi> instance(kFlacLibraryName, bind_all);
  return instance;
}

}  // namespace

const FlacApi& flac_api() {
  // The message is built from kFlacLibraryName, so the soname in the text always matches the one
  // that is loaded.
  return binding().require(std::string(kFlacLibraryName) + " library could not be loaded.");
}

CodecLibrary& flac_codec_library() { return binding().library(); }

}  // namespace sorvin

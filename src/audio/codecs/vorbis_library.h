// vorbis_library.h: the run-time binding of the four Ogg Vorbis libraries: libogg.so.0, libvorbis.so.0,
// libvorbisfile.so.3 and libvorbisenc.so.2. The reader and the writer need all four; vorbis_libraries()
// loads each on first use (under LoadLibCS, never unloaded, retried while missing) and raises
// EAudioException "<soname> library could not be loaded." for the first one missing, in that order.
// Thread: any; the tables never change once filled.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS  // the header's stdio callbacks are not used: we read our own streams
#endif
#include <vorbis/vorbisfile.h>

namespace sorvin {

class CodecLibrary;

struct OggApi {
  decltype(&ogg_stream_init) stream_init = nullptr;
  decltype(&ogg_stream_packetin) stream_packetin = nullptr;
  decltype(&ogg_stream_flush) stream_flush = nullptr;
  decltype(&ogg_stream_pageout) stream_pageout = nullptr;
  decltype(&ogg_page_eos) page_eos = nullptr;
  decltype(&ogg_stream_clear) stream_clear = nullptr;
};

struct VorbisCodecApi {
  decltype(&vorbis_info_init) info_init = nullptr;
  decltype(&vorbis_info_clear) info_clear = nullptr;
  decltype(&vorbis_comment_init) comment_init = nullptr;
  decltype(&vorbis_comment_add_tag) comment_add_tag = nullptr;
  decltype(&vorbis_comment_clear) comment_clear = nullptr;
  decltype(&vorbis_analysis_init) analysis_init = nullptr;
  decltype(&vorbis_block_init) block_init = nullptr;
  decltype(&vorbis_block_clear) block_clear = nullptr;
  decltype(&vorbis_dsp_clear) dsp_clear = nullptr;
  decltype(&vorbis_analysis_headerout) analysis_headerout = nullptr;
  decltype(&vorbis_analysis_buffer) analysis_buffer = nullptr;
  decltype(&vorbis_analysis_wrote) analysis_wrote = nullptr;
  decltype(&vorbis_analysis_blockout) analysis_blockout = nullptr;
  decltype(&vorbis_analysis) analysis = nullptr;
  decltype(&vorbis_bitrate_addblock) bitrate_addblock = nullptr;
  decltype(&vorbis_bitrate_flushpacket) bitrate_flushpacket = nullptr;
};

struct VorbisFileApi {
  decltype(&ov_test_callbacks) test_callbacks = nullptr;
  decltype(&ov_test_open) test_open = nullptr;
  decltype(&ov_comment) comment = nullptr;
  decltype(&ov_info) info = nullptr;
  decltype(&ov_pcm_total) pcm_total = nullptr;
  decltype(&ov_read) read = nullptr;
  decltype(&ov_pcm_seek) pcm_seek = nullptr;
  decltype(&ov_clear) clear = nullptr;
  decltype(&ov_seekable) seekable = nullptr;
  decltype(&ov_streams) streams = nullptr;
  decltype(&ov_bitrate_instant) bitrate_instant = nullptr;
};

struct VorbisEncApi {
  decltype(&vorbis_encode_init) encode_init = nullptr;
  decltype(&vorbis_encode_setup_vbr) encode_setup_vbr = nullptr;
  decltype(&vorbis_encode_setup_init) encode_setup_init = nullptr;
};

struct VorbisLibraries {
  const OggApi& ogg;
  const VorbisCodecApi& codec;
  const VorbisFileApi& file;
  const VorbisEncApi& enc;
};

// Loads the four libraries when needed, or raises the first one's "could not be loaded" text.
VorbisLibraries vorbis_libraries();

enum class VorbisLibraryId { Ogg, Vorbis, VorbisFile, VorbisEnc };
// Tests only: one library object, for set_file_name_for_tests (simulating a missing library).
CodecLibrary& vorbis_codec_library(VorbisLibraryId id);

}  // namespace sorvin

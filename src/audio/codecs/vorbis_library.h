// vorbis_library.h: the run-time binding of the four Ogg Vorbis libraries: libogg.so.0, libvorbis.so.0,
// libvorbisfile.so.3 and libvorbisenc.so.2. The reader and the writer need all four; vorbis_libraries()
// loads each on first use (under LoadLibCS, never unloaded, retried while missing) and raises
// EAudioException "<soname> library could not be loaded." for the first one missing, in that order.
// The signal chain's Ogg components need only libogg, libvorbis and libvorbisenc: vorbis_chain_binding()
// binds those three through the same tables and reports what is missing instead of raising, so that the
// chain can raise its own error class.
// Thread: any; the tables never change once filled.
#pragma once

#include <string>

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
  decltype(&ogg_stream_pagein) stream_pagein = nullptr;
  decltype(&ogg_stream_packetout) stream_packetout = nullptr;
  decltype(&ogg_stream_reset) stream_reset = nullptr;
  decltype(&ogg_stream_reset_serialno) stream_reset_serialno = nullptr;
  decltype(&ogg_page_serialno) page_serialno = nullptr;
  decltype(&ogg_page_bos) page_bos = nullptr;
  decltype(&ogg_page_granulepos) page_granulepos = nullptr;
  decltype(&ogg_sync_init) sync_init = nullptr;
  decltype(&ogg_sync_clear) sync_clear = nullptr;
  decltype(&ogg_sync_buffer) sync_buffer = nullptr;
  decltype(&ogg_sync_wrote) sync_wrote = nullptr;
  decltype(&ogg_sync_pageout) sync_pageout = nullptr;
  decltype(&ogg_sync_reset) sync_reset = nullptr;
  const char* first_missing = nullptr;  // the first entry point the library lacked, when one did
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
  decltype(&vorbis_synthesis_headerin) synthesis_headerin = nullptr;
  decltype(&vorbis_synthesis_init) synthesis_init = nullptr;
  decltype(&vorbis_synthesis) synthesis = nullptr;
  decltype(&vorbis_synthesis_blockin) synthesis_blockin = nullptr;
  decltype(&vorbis_synthesis_pcmout) synthesis_pcmout = nullptr;
  decltype(&vorbis_synthesis_read) synthesis_read = nullptr;
  const char* first_missing = nullptr;
};

struct VorbisFileApi {
  decltype(&ov_test_callbacks) test_callbacks = nullptr;
  decltype(&ov_test_open) test_open = nullptr;
  decltype(&ov_comment) comment = nullptr;
  decltype(&ov_info) info = nullptr;
  decltype(&ov_pcm_total) pcm_total = nullptr;
  decltype(&ov_read) read = nullptr;
  decltype(&ov_pcm_seek) pcm_seek = nullptr;
  decltype(&ov_pcm_tell) pcm_tell = nullptr;
  decltype(&ov_clear) clear = nullptr;
  decltype(&ov_seekable) seekable = nullptr;
  decltype(&ov_streams) streams = nullptr;
  decltype(&ov_bitrate_instant) bitrate_instant = nullptr;
  const char* first_missing = nullptr;
};

struct VorbisEncApi {
  decltype(&vorbis_encode_init) encode_init = nullptr;
  decltype(&vorbis_encode_setup_vbr) encode_setup_vbr = nullptr;
  decltype(&vorbis_encode_setup_init) encode_setup_init = nullptr;
  decltype(&vorbis_encode_init_vbr) encode_init_vbr = nullptr;
  const char* first_missing = nullptr;
};

struct VorbisLibraries {
  const OggApi& ogg;
  const VorbisCodecApi& codec;
  const VorbisFileApi& file;
  const VorbisEncApi& enc;
};

// Loads the four libraries when needed, or raises the first one's "could not be loaded" text.
VorbisLibraries vorbis_libraries();

// The three libraries of the signal chain. When `failure` is empty all three tables are bound; otherwise it
// holds "Can't load <soname>" for the first library missing (libogg, libvorbis, libvorbisenc in that order;
// a later call tries the load again) or "Can't get <name>" for the first entry point missing.
struct VorbisChainBinding {
  const OggApi* ogg = nullptr;
  const VorbisCodecApi* codec = nullptr;
  const VorbisEncApi* enc = nullptr;
  std::string failure;
};
VorbisChainBinding vorbis_chain_binding();

enum class VorbisLibraryId { Ogg, Vorbis, VorbisFile, VorbisEnc };
// Tests only: one library object, for set_file_name_for_tests (simulating a missing library).
CodecLibrary& vorbis_codec_library(VorbisLibraryId id);

}  // namespace sorvin

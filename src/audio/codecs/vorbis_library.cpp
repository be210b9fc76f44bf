/*
 * Binds the four Ogg Vorbis libraries at run time. Each library has one function-local static
 * LibraryBinding, built on first use from its soname and a bind function that fills its
 * entry-point table name by name. vorbis_libraries() requires all four in a fixed order and raises
 * the "could not be loaded." text of the first one missing. vorbis_chain_binding() looks only at
 * libogg, libvorbis and libvorbisenc and returns a failure text instead of raising.
 * vorbis_codec_library() hands out the library object behind one binding.
 */
#include "audio/codecs/vorbis_library.h"

#include <string>

#include "audio/codecs/library_binding.h"
#include "platform/libs/codec_library.h"

namespace sorvin {
namespace {

// Binds one entry point per call. ok stays true only while every name so far was found.
// first_missing is set only while ok is still true, so it keeps the first name that failed: with
// names 3 and 5 missing, it holds name 3.
template <class Api>
struct Binder {
  const CodecLibrary& library;
  Api& api;
  bool ok = true;
  template <class Fn>
  void operator()(Fn& target, const char* name) {
    const bool found = library.bind(target, name);
    if (!found && ok) api.first_missing = name;
    ok = found && ok;
  }
};

// Every name is tried even after one fails, since Binder never stops early. The result is false
// when any name was missing, and first_missing says which one came first.
bool bind_ogg(const CodecLibrary& library, OggApi& api) {
  Binder<OggApi> bind{library, api};
  bind(api.stream_init, "ogg_stream_init");
  bind(api.stream_packetin, "ogg_stream_packetin");
  bind(api.stream_flush, "ogg_stream_flush");
  bind(api.stream_pageout, "ogg_stream_pageout");
  bind(api.page_eos, "ogg_page_eos");
  bind(api.stream_clear, "ogg_stream_clear");
  bind(api.stream_pagein, "ogg_stream_pagein");
  bind(api.stream_packetout, "ogg_stream_packetout");
  bind(api.stream_reset, "ogg_stream_reset");
  bind(api.stream_reset_serialno, "ogg_stream_reset_serialno");
  bind(api.page_serialno, "ogg_page_serialno");
  bind(api.page_bos, "ogg_page_bos");
  bind(api.page_granulepos, "ogg_page_granulepos");
  bind(api.sync_init, "ogg_sync_init");
  bind(api.sync_clear, "ogg_sync_clear");
  bind(api.sync_buffer, "ogg_sync_buffer");
  bind(api.sync_wrote, "ogg_sync_wrote");
  bind(api.sync_pageout, "ogg_sync_pageout");
  bind(api.sync_reset, "ogg_sync_reset");
  return bind.ok;
}

bool bind_codec(const CodecLibrary& library, VorbisCodecApi& api) {
  Binder<VorbisCodecApi> bind{library, api};
  bind(api.info_init, "vorbis_info_init");
  bind(api.info_clear, "vorbis_info_clear");
  bind(api.comment_init, "vorbis_comment_init");
  bind(api.comment_add_tag, "vorbis_comment_add_tag");
  bind(api.comment_clear, "vorbis_comment_clear");
  bind(api.analysis_init, "vorbis_analysis_init");
  bind(api.block_init, "vorbis_block_init");
  bind(api.block_clear, "vorbis_block_clear");
  bind(api.dsp_clear, "vorbis_dsp_clear");
  bind(api.analysis_headerout, "vorbis_analysis_headerout");
  bind(api.analysis_buffer, "vorbis_analysis_buffer");
  bind(api.analysis_wrote, "vorbis_analysis_wrote");
  bind(api.analysis_blockout, "vorbis_analysis_blockout");
  bind(api.analysis, "vorbis_analysis");
  bind(api.bitrate_addblock, "vorbis_bitrate_addblock");
  bind(api.bitrate_flushpacket, "vorbis_bitrate_flushpacket");
  bind(api.synthesis_headerin, "vorbis_synthesis_headerin");
  bind(api.synthesis_init, "vorbis_synthesis_init");
  bind(api.synthesis, "vorbis_synthesis");
  bind(api.synthesis_blockin, "vorbis_synthesis_blockin");
  bind(api.synthesis_pcmout, "vorbis_synthesis_pcmout");
  bind(api.synthesis_read, "vorbis_synthesis_read");
  return bind.ok;
}

bool bind_file(const CodecLibrary& library, VorbisFileApi& api) {
  Binder<VorbisFileApi> bind{library, api};
  bind(api.test_callbacks, "ov_test_callbacks");
  bind(api.test_open, "ov_test_open");
  bind(api.comment, "ov_comment");
  bind(api.info, "ov_info");
  bind(api.pcm_total, "ov_pcm_total");
  bind(api.read, "ov_read");
  bind(api.pcm_seek, "ov_pcm_seek");
  bind(api.pcm_tell, "ov_pcm_tell");
  bind(api.clear, "ov_clear");
  bind(api.seekable, "ov_seekable");
  bind(api.streams, "ov_streams");
  bind(api.bitrate_instant, "ov_bitrate_instant");
  return bind.ok;
}

bool bind_enc(const CodecLibrary& library, VorbisEncApi& api) {
  Binder<VorbisEncApi> bind{library, api};
  bind(api.encode_init, "vorbis_encode_init");
  bind(api.encode_setup_vbr, "vorbis_encode_setup_vbr");
  bind(api.encode_setup_init, "vorbis_encode_setup_init");
  bind(api.encode_init_vbr, "vorbis_encode_init_vbr");
  return bind.ok;
}

// Each binding is a function-local static, built once on the first call with its soname and bind
// function; every later caller shares that object and its table.
LibraryBinding<OggApi>& ogg_binding() {
  static LibraryBinding<OggApi> instance("libogg.so.0", bind_ogg);
  return instance;
}
LibraryBinding<VorbisCodecApi>& codec_binding() {
  static LibraryBinding<VorbisCodecApi> instance("libvorbis.so.0", bind_codec);
  return instance;
}
LibraryBinding<VorbisFileApi>& file_binding() {
  static LibraryBinding<VorbisFileApi> instance("libvorbisfile.so.3", bind_file);
  return instance;
}
LibraryBinding<VorbisEncApi>& enc_binding() {
  static LibraryBinding<VorbisEncApi> instance("libvorbisenc.so.2", bind_enc);
  return instance;
}

// The text that require raises, so each missing library names its own soname.
std::string missing(const char* soname) { return std::string(soname) + " library could not be loaded."; }

}  // namespace

// The order of these calls decides which library is named when several are missing: libogg, then
// libvorbis, libvorbisfile and libvorbisenc.
VorbisLibraries vorbis_libraries() {
  const OggApi& ogg = ogg_binding().require(missing("libogg.so.0"));
  const VorbisCodecApi& codec = codec_binding().require(missing("libvorbis.so.0"));
  const VorbisFileApi& file = file_binding().require(missing("libvorbisfile.so.3"));
  const VorbisEncApi& enc = enc_binding().require(missing("libvorbisenc.so.2"));
  return VorbisLibraries{ogg, codec, file, enc};
}

namespace {

// Fills `slot` with the bound table, or `failure` with what is missing; false when something is.
template <class Api>
bool chain_require(LibraryBinding<Api>& binding, const char* soname, const Api*& slot, std::string& failure) {
  // require is reached only after available() reported the table bound, so the text passed to it
  // is not the one a caller would see.
  if (binding.available()) {
    slot = &binding.require("");
    return true;
  }
  const Api& partial = binding.partial();
  // Separates a library that did not load, reported as "Can't load <soname>", from a loaded one
  // that lacks an entry point, reported as "Can't get" plus the first name Binder recorded, or an
  // empty name when none was recorded.
  if (!binding.library().loaded()) {
    failure = std::string("Can't load ") + soname;
  } else {
    failure = std::string("Can't get ") + (partial.first_missing != nullptr ? partial.first_missing : "");
  }
  return false;
}

}  // namespace

VorbisChainBinding vorbis_chain_binding() {
  VorbisChainBinding result;
  // The && chain stops at the first failure, so failure names the first missing library in the
  // order libogg, libvorbis, libvorbisenc. libvorbisfile is never asked for here.
  if (chain_require(ogg_binding(), "libogg.so.0", result.ogg, result.failure) &&
      chain_require(codec_binding(), "libvorbis.so.0", result.codec, result.failure) &&
      chain_require(enc_binding(), "libvorbisenc.so.2", result.enc, result.failure)) {
    return result;
  }
  // Tables bound before the failing one are dropped too, so a caller sees either all three
  // pointers or none of them.
  result.ogg = nullptr;
  result.codec = nullptr;
  result.enc = nullptr;
  return result;
}

CodecLibrary& vorbis_codec_library(VorbisLibraryId id) {
  switch (id) {
    case VorbisLibraryId::Ogg:
      return ogg_binding().library();
    case VorbisLibraryId::Vorbis:
      return codec_binding().library();
    case VorbisLibraryId::VorbisFile:
      return file_binding().library();
    case VorbisLibraryId::VorbisEnc:
      // VorbisEnc breaks out to the return after the switch, which also serves any id outside the
      // enum's four values.
      break;
  }
  return enc_binding().library();
}

}  // namespace sorvin

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer reads this list at start-up. For a 6-channel encoder at 44.1 or 48 kHz (its 5.1 set-up),
// vorbis_encode_setup_init of libvorbisenc 1.3.7 makes four residue records of 2,848 bytes and keeps only
// three, which vorbis_info_clear frees; the fourth is lost however the caller clears its records. Only
// memory allocated inside that call is passed over: a record of ours left uncleared is still reported
// through what vorbis_info_init, vorbis_analysis_init and vorbis_block_init allocated.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_encode_setup_init\n"; }
// No list of what was passed over at exit: a program's output stays its own.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

// vorbis_chain_library.h: the Ogg Vorbis entry points of the signal chain (libogg.so.0, libvorbis.so.0 and
// libvorbisenc.so.2, through the codecs' run-time binding, so no library is bound twice) and our allocators
// for the libraries' state records.
// vorbis_chain() binds on first use; while a library is missing each call tries again and raises
// EDspDLLLoadError "Can't load <soname>"; a missing entry point raises "Can't get <name>".
// The allocators give zero-filled records of the real sizes of this build (sizeof), owned by the caller,
// who gives them back with DLL_FreeStruct (or holds them in a ChainRecord).
// Thread: any.
#pragma once

#include <memory>

#include "audio/codecs/vorbis_library.h"

namespace sorvin {

struct VorbisChainApi {
  const OggApi& ogg;
  const VorbisCodecApi& codec;
  const VorbisEncApi& enc;
};

// The bound tables, or EDspDLLLoadError.
VorbisChainApi vorbis_chain();

vorbis_dsp_state* DLL_GetDSPStateStruct();
vorbis_block* DLL_GetVorbisBlockStruct();
ogg_stream_state* DLL_GetOggStreamStateStruct();
ogg_packet* DLL_Getogg_packetStruct();
ogg_sync_state* DLL_Getogg_sync_stateStruct();
ogg_page* DLL_Getogg_pageStruct();
vorbis_info* DLL_GetVorbisInfoStruct();
vorbis_comment* DLL_GetVorbisCommentStruct();
// Frees a record made by one of the allocators above (only the record: clear its contents first). nullptr: nothing.
void DLL_FreeStruct(void* record);

struct ChainRecordFree {
  void operator()(void* record) const { DLL_FreeStruct(record); }
};
template <class Record>
using ChainRecord = std::unique_ptr<Record, ChainRecordFree>;

}  // namespace sorvin

/*
 * Allocates the libraries' state records with calloc, sized by each record type, so every record
 * starts zero-filled. A failed allocation throws std::bad_alloc rather than returning nullptr.
 * DLL_FreeStruct gives the memory back with free, which matches calloc.
 */
#include <cstdlib>
#include <new>

#include "audio/chain/vorbis_chain_library.h"

namespace sorvin {
namespace {

// Zero-filled, as the libraries' init functions expect to find a record they may fill in full.
template <class Record>
Record* new_record() {
  // Zero-filling comes from calloc itself; a record obtained any other way would start with
  // arbitrary bytes.
  void* memory = std::calloc(1, sizeof(Record));
  if (memory == nullptr) throw std::bad_alloc();
  return static_cast<Record*>(memory);
}

}  // namespace

vorbis_dsp_state* DLL_GetDSPStateStruct() { return new_record<vorbis_dsp_state>(); }
vorbis_block* DLL_GetVorbisBlockStruct() { return new_record<vorbis_block>(); }
ogg_stream_state* DLL_GetOggStreamStateStruct() { return new_record<ogg_stream_state>(); }
ogg_packet* DLL_Getogg_packetStruct() { return new_record<ogg_packet>(); }
ogg_sync_state* DLL_Getogg_sync_stateStruct() { return new_record<ogg_sync_state>(); }
ogg_page* DLL_Getogg_pageStruct() { return new_record<ogg_page>(); }
vorbis_info* DLL_GetVorbisInfoStruct() { return new_record<vorbis_info>(); }
vorbis_comment* DLL_GetVorbisCommentStruct() { return new_record<vorbis_comment>(); }
void DLL_FreeStruct(void* record) { std::free(record); }

}  // namespace sorvin

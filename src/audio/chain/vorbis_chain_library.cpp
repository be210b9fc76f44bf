/*
 * Turns the shared binding into the three bound tables, or raises EDspDLLLoadError with the
 * binding's failure text.
 */
#include "audio/chain/vorbis_chain_library.h"

#include "platform/pack/pack_exceptions.h"

namespace sorvin {

VorbisChainApi vorbis_chain() {
  const VorbisChainBinding binding = vorbis_chain_binding();
  if (!binding.failure.empty()) throw EDspDLLLoadError(binding.failure);
  return VorbisChainApi{*binding.ogg, *binding.codec, *binding.enc};
}

}  // namespace sorvin

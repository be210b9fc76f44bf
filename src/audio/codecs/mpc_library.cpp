#include "audio/codecs/mpc_library.h"

#include <string>

#include "audio/codecs/library_binding.h"
#include "platform/libs/codec_library.h"

namespace sorvin {
namespace {

// Every entry point is bound by name; missing ones stay null and are reported where they are called.
bool bind_all(const CodecLibrary& library, MpcApi& api) {
  library.bind(api.demux_init, "mpc_demux_init");
  library.bind(api.demux_exit, "mpc_demux_exit");
  library.bind(api.demux_get_info, "mpc_demux_get_info");
  library.bind(api.demux_decode, "mpc_demux_decode");
  library.bind(api.demux_seek_sample, "mpc_demux_seek_sample");
  library.bind(api.streaminfo_get_length_samples, "mpc_streaminfo_get_length_samples");
  return true;
}

LibraryBinding<MpcApi>& binding() {
  static LibraryBinding<MpcApi> instance(kMpcLibraryName, bind_all);
  return instance;
}

}  // namespace

const MpcApi& mpc_api() { return binding().require(std::string(kMpcLibraryName) + " library could not be loaded."); }

CodecLibrary& mpc_codec_library() { return binding().library(); }

}  // namespace sorvin

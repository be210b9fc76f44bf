// mpc_library.h: the run-time binding of libmpcdec r495 (soname libmpcdec.so.6): the reader record and the
// demuxer calls, which read Musepack SV7 and SV8 streams. Loaded on first use under LoadLibCS, never
// unloaded; a failed load is retried at the next call. The entry points are checked one by one where they
// are called (mpc_decoder.h), so a missing one is reported by its name.
// Thread: any; the table never changes once filled.
#pragma once

#include <mpc/mpcdec.h>

namespace sorvin {

class CodecLibrary;

inline constexpr const char* kMpcLibraryName = "libmpcdec.so.6";

struct MpcApi {
  decltype(&mpc_demux_init) demux_init = nullptr;
  decltype(&mpc_demux_exit) demux_exit = nullptr;
  decltype(&mpc_demux_get_info) demux_get_info = nullptr;
  decltype(&mpc_demux_decode) demux_decode = nullptr;
  decltype(&mpc_demux_seek_sample) demux_seek_sample = nullptr;
  decltype(&mpc_streaminfo_get_length_samples) streaminfo_get_length_samples = nullptr;
};

// Loads the library when needed; the table, or EAudioException "libmpcdec.so.6 library could not be
// loaded." while the library is missing. Entry points may be null (see above).
const MpcApi& mpc_api();

// Tests only: the library object, for set_file_name_for_tests (simulating a missing library).
CodecLibrary& mpc_codec_library();

}  // namespace sorvin

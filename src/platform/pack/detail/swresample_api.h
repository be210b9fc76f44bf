// swresample_api.h: libswresample (and the two libavutil calls it needs) bound at run time, when the first
// mixer input resamples. Linking it would make every start load it with libavutil's tail of hardware
// libraries (VA-API, VDPAU, OpenCL, ...) that no start needs. The headers give the types (decltype of each
// entry point), as platform/libs binds the codec libraries.
// Ownership: the libraries stay loaded for the life of the process. Thread: any; the first call loads under
// the process-wide library lock.
// Failure: swresample() raises EDspDLLLoadError "<soname> library could not be loaded." while a library or
// an entry point is missing (and tries again at the next call).
#pragma once

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace sorvin::detail {

#define SORVIN_SWRESAMPLE_ENTRY_POINTS(X) \
  X(av_channel_layout_default) \
  X(av_channel_layout_uninit) \
  X(swr_alloc_set_opts2) \
  X(swr_convert) \
  X(swr_free) \
  X(swr_get_out_samples) \
  X(swr_init)

struct SwresampleApi {
#define SORVIN_SWRESAMPLE_POINTER(name) decltype(&::name) name = nullptr;
  SORVIN_SWRESAMPLE_ENTRY_POINTS(SORVIN_SWRESAMPLE_POINTER)
#undef SORVIN_SWRESAMPLE_POINTER
};

const SwresampleApi& swresample();

}  // namespace sorvin::detail

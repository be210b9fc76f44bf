/*
 * Binds the libswresample entry points once per process. An atomic flag is checked before and
 * after taking the mutex, so calls after a successful bind return the filled table without
 * locking, and a failed bind leaves the flag clear so the next call tries again.
 */
#include "platform/pack/detail/swresample_api.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/libs/codec_library.h"
#include "platform/pack/pack_exceptions.h"

namespace sorvin::detail {

const SwresampleApi& swresample() {
  // FFmpeg 5.1's sonames; each entry point is looked up in both.
  static std::array<CodecLibrary, 2> libraries{CodecLibrary("libavutil.so.57"), CodecLibrary("libswresample.so.4")};
  static SwresampleApi api;
  static std::atomic<bool> bound{false};
  static std::mutex binding;
  if (bound.load(std::memory_order_acquire)) return api;
  std::lock_guard lock(binding);
  if (bound.load(std::memory_order_relaxed)) return api;
  for (CodecLibrary& library : libraries) {
    if (!library.load()) throw EDspDLLLoadError(library.not_loaded_message());
  }
  // Binds into a local table and copies it into api only after every entry point resolved, so a
  // failed attempt leaves api as it was.
  SwresampleApi fresh;
  bool complete = true;
// Each name is tried in libavutil first, then libswresample; a name neither exports clears
// complete, but binding goes on for the remaining names.
#define SORVIN_SWRESAMPLE_BIND(name) \
  complete = (libraries[0].bind(fresh.name, #name) || libraries[1].bind(fresh.name, #name)) && complete;
  SORVIN_SWRESAMPLE_ENTRY_POINTS(SORVIN_SWRESAMPLE_BIND)
#undef SORVIN_SWRESAMPLE_BIND
  if (!complete) throw EDspDLLLoadError(libraries[1].not_loaded_message());
  api = fresh;
  // The release store pairs with the acquire load at the top, so a caller that sees bound set also
  // sees the filled table.
  bound.store(true, std::memory_order_release);
  return api;
}

}  // namespace sorvin::detail

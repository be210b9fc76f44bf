/*
 * Loads FluidSynth once per process and binds its entry points. The first caller does the work
 * under a mutex: it fills a local table and copies it out only when every entry point bound. A
 * failed attempt leaves nothing published, so the next call tries again.
 */
#include "platform/midi/detail/fluid_api.h"

#include <atomic>
#include <mutex>

#include "platform/libs/codec_library.h"

namespace sorvin::midi::detail {

const FluidApi* fluid() {
  static CodecLibrary library(kFluidSynthSoname);
  static FluidApi api;
  static std::atomic<bool> bound{false};
  static std::mutex binding;
  if (bound.load(std::memory_order_acquire)) return &api;
  std::lock_guard lock(binding);
  // Checked again under the lock, because another thread may have finished binding while this one
  // waited.
  if (bound.load(std::memory_order_relaxed)) return &api;
  if (!library.load()) return nullptr;
  FluidApi fresh;
  bool complete = true;
// The bind comes before the && so that every entry point is tried, even after one has failed.
#define SORVIN_FLUID_BIND(name) complete = library.bind(fresh.name, #name) && complete;
  SORVIN_FLUID_ENTRY_POINTS(SORVIN_FLUID_BIND)
#undef SORVIN_FLUID_BIND
  if (!complete) return nullptr;
  // The OpenMP runtime comes with FluidSynth; its setting applies to the calling thread.
  if (auto* one_thread = library.symbol<void(int)>("omp_set_num_threads")) one_thread(1);
  api = fresh;
  // This release store pairs with the acquire load above. A thread that sees true therefore also
  // sees the filled table.
  bound.store(true, std::memory_order_release);
  return &api;
}

}  // namespace sorvin::midi::detail

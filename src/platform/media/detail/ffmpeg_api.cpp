/*
 * Binds the FFmpeg entry points the first time they are needed. It loads all four libraries, looks
 * up each entry point in whichever library exports it, and publishes the filled table only once
 * every entry point is found. An atomic flag read with acquire ordering lets later calls skip the
 * mutex. A failure throws before the flag is set, so the next call tries again.
 */
#include "platform/media/detail/ffmpeg_api.h"

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "platform/libs/codec_library.h"

namespace sorvin::media::detail {
namespace {

// FFmpeg 5.1's sonames; each entry point is looked up in all four.
CodecLibrary& library(int index) {
  static std::array<CodecLibrary, 4> libraries{
      CodecLibrary("libavutil.so.57"), CodecLibrary("libswresample.so.4"), CodecLibrary("libavcodec.so.59"),
      CodecLibrary("libavformat.so.59")};
  return libraries[static_cast<std::size_t>(index)];
}

template <class FnPtr>
bool bind_anywhere(FnPtr& target, const char* name) {
  for (int i = 0; i < 4; ++i) {
    if (library(i).bind(target, name)) return true;
  }
  return false;
}

}  // namespace

const FfmpegApi& ffmpeg() {
  static FfmpegApi api;
  static std::atomic<bool> bound{false};
  static std::mutex binding;
  if (bound.load(std::memory_order_acquire)) return api;
  std::lock_guard lock(binding);
  if (bound.load(std::memory_order_relaxed)) return api;
  for (int i = 0; i < 4; ++i) {
    if (!library(i).load()) throw std::runtime_error(library(i).not_loaded_message());
  }
  FfmpegApi fresh;
  bool complete = true;
// The bind call comes before `&& complete`, so every entry point is still looked up after one
// fails.
#define SORVIN_FFMPEG_BIND(name) complete = bind_anywhere(fresh.name, #name) && complete;
  SORVIN_FFMPEG_ENTRY_POINTS(SORVIN_FFMPEG_BIND)
#undef SORVIN_FFMPEG_BIND
  if (!complete) throw std::runtime_error(library(3).not_loaded_message());
  // The table is filled in a local copy first; the release store pairs with the acquire load
  // above, so a caller that sees the flag sees every pointer.
  api = fresh;
  bound.store(true, std::memory_order_release);
  return api;
}

}  // namespace sorvin::media::detail

// library_binding.h: one codec library and the table of its entry points, bound on first use.
// require() loads the library (CodecLibrary::load, under LoadLibCS, retried while it fails), fills the table
// once, on the load that succeeds, and returns it; while the library is missing or lacks an entry point the
// components call, it raises EAudioException with the caller's text. The table is written only inside that
// first load (under LoadLibCS, before loaded() turns true) and is read-only afterwards.
// Thread: any.
#pragma once

#include <atomic>
#include <string>

#include "audio/pipeline/audio_exception.h"
#include "platform/libs/codec_library.h"

namespace sorvin {

template <class Api>
class LibraryBinding {
 public:
  using BindFunction = bool (*)(const CodecLibrary&, Api&);

  LibraryBinding(const char* file_name, BindFunction bind_all) : library_(file_name), bind_all_(bind_all) {}

  const Api& require(const std::string& missing_message) {
    library_.load([this](CodecLibrary& library) { complete_ = bind_all_(library, api_); });
    if (!library_.loaded() || !complete_.load(std::memory_order_acquire)) throw EAudioException(missing_message);
    return api_;
  }
  // Loads when needed; whether the whole table is bound. Never raises.
  bool available() {
    library_.load([this](CodecLibrary& library) { complete_ = bind_all_(library, api_); });
    return library_.loaded() && complete_.load(std::memory_order_acquire);
  }

  CodecLibrary& library() { return library_; }
  // The table as the first load left it, complete or not (for naming what is missing). Read-only after that load.
  const Api& partial() const { return api_; }

 private:
  CodecLibrary library_;
  BindFunction bind_all_;
  Api api_{};
  std::atomic<bool> complete_{false};
};

}  // namespace sorvin

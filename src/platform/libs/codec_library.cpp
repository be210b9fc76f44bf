#include "platform/libs/codec_library.h"

#include <dlfcn.h>

namespace sorvin {

std::mutex& LoadLibCS() {
  // Created on first use, before any binding unit can load; lives until the process ends.
  static std::mutex load_lock;
  return load_lock;
}

bool CodecLibrary::load() { return load({}); }

bool CodecLibrary::load(const std::function<void(CodecLibrary&)>& on_first_load) {
  std::lock_guard lock(LoadLibCS());
  if (handle_.load(std::memory_order_relaxed) != nullptr) return true;
  // The bare soname: dlopen then searches the system's library path, as the program expects.
  void* handle = dlopen(file_name_.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    last_error_ = error != nullptr ? error : "";
    return false;
  }
  last_error_.clear();
  // symbol() already works for on_first_load; loaded() turns true only after the entry points are filled.
  loading_handle_.store(handle, std::memory_order_release);
  if (on_first_load) on_first_load(*this);
  handle_.store(handle, std::memory_order_release);
  return true;
}

void* CodecLibrary::raw_symbol(const char* name) const {
  void* handle = handle_.load(std::memory_order_acquire);
  if (handle == nullptr) handle = loading_handle_.load(std::memory_order_acquire);
  if (handle == nullptr || name == nullptr) return nullptr;
  return dlsym(handle, name);
}

std::string CodecLibrary::last_error() const {
  std::lock_guard lock(LoadLibCS());
  return last_error_;
}

void CodecLibrary::set_file_name_for_tests(std::string file_name) {
  std::lock_guard lock(LoadLibCS());
  file_name_ = std::move(file_name);
}

}  // namespace sorvin

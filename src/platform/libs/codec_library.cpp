#include "platform/libs/codec_library.h"

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <system_error>

namespace sorvin {

namespace {

bool in_search_path(const std::string& soname) {
  void* program = dlopen(nullptr, RTLD_LAZY);
  if (program == nullptr) return false;
  Dl_serinfo size{};
  bool found = false;
  if (dlinfo(program, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    // dlinfo fills a header and, after it, the strings its entries point to, in one block of dls_size bytes.
    auto block = std::make_unique<std::max_align_t[]>(size.dls_size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<Dl_serinfo*>(block.get());
    if (dlinfo(program, RTLD_DI_SERINFOSIZE, info) == 0 && dlinfo(program, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt && !found; ++i) {
        std::error_code error;
        found = std::filesystem::is_regular_file(std::filesystem::path(info->dls_serpath[i].dls_name) / soname, error);
      }
    }
  }
  dlclose(program);
  return found;
}

}  // namespace

bool library_found(const std::string& soname) {
  if (soname.empty() || soname.find('/') != std::string::npos) return false;
  if (void* loaded = dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) {
    dlclose(loaded);
    return true;
  }
  if (in_search_path(soname)) return true;
  void* handle = dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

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

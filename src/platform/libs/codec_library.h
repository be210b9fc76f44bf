// codec_library.h: run-time binding of an outside codec library by its soname ("libFLAC.so.12").
// The pattern: a binding unit holds one static CodecLibrary plus a struct of typed entry points
// (decltype(&FLAC__stream_decoder_new) and so on). Its load routine calls load() at every open; load() runs
// under the process-wide LoadLibCS, calls dlopen with the bare soname (the system's search order) only while
// the library is not loaded yet, and never unloads it. A failed load is retried at the next call, so a
// library installed later is found. Callers raise not_loaded_message() (or their own text) when loaded()
// stays false.
// Thread: any. symbol() is safe once loaded() is true (the handle never changes afterwards).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace sorvin {

// The one global lock of every library load routine.
std::mutex& LoadLibCS();

// Whether the dynamic loader would find the library `soname` ("libFLAC.so.12"), answered without loading
// it where possible: a library already loaded, or a file of that name in a folder of the loader's search
// path (LD_LIBRARY_PATH, the program's own run path, the system's folders). Only when neither answers is
// the loader asked (a library its cache lists from another folder), and the library unloaded again.
// Thread: any.
bool library_found(const std::string& soname);

class CodecLibrary {
 public:
  explicit CodecLibrary(std::string file_name) : file_name_(std::move(file_name)) {}
  CodecLibrary(const CodecLibrary&) = delete;
  CodecLibrary& operator=(const CodecLibrary&) = delete;
  // The library stays loaded for the life of the process: the destructor does not unload it.
  ~CodecLibrary() = default;

  // Takes LoadLibCS; when not loaded, dlopen(file_name()). Returns loaded().
  bool load();
  // As load(); on the call that loads the library, on_first_load runs still under LoadLibCS, so the caller
  // can fill its entry points before any other thread sees loaded() true.
  bool load(const std::function<void(CodecLibrary&)>& on_first_load);
  bool loaded() const { return handle_.load(std::memory_order_acquire) != nullptr; }

  // The entry point `name` as a typed pointer, nullptr when missing or not loaded.
  template <class Fn>
  Fn* symbol(const char* name) const {
    return reinterpret_cast<Fn*>(raw_symbol(name));
  }
  void* raw_symbol(const char* name) const;
  // Fills a typed pointer (decltype(&FLAC__stream_decoder_new)) by name; returns whether it was found.
  template <class FnPtr>
  bool bind(FnPtr& target, const char* name) const {
    target = reinterpret_cast<FnPtr>(raw_symbol(name));
    return target != nullptr;
  }

  const std::string& file_name() const { return file_name_; }
  // "<file name> library could not be loaded."
  std::string not_loaded_message() const { return file_name_ + " library could not be loaded."; }
  // dlerror() text of the last failed load ("" when none).
  std::string last_error() const;

  // Tests only: the name used by the next load (while not loaded), to simulate a missing library.
  void set_file_name_for_tests(std::string file_name);

 private:
  std::string file_name_;   // guarded by LoadLibCS while not loaded
  std::string last_error_;  // guarded by LoadLibCS
  std::atomic<void*> handle_{nullptr};          // set once loaded and bound; never cleared
  std::atomic<void*> loading_handle_{nullptr};  // the opened handle, already during on_first_load
};

}  // namespace sorvin

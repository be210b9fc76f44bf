#include "platform/libs/codec_library.h"

#include <FLAC/stream_decoder.h>
#include <dlfcn.h>
#include <link.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace sorvin {
namespace {

constexpr const char* kFlac = "libFLAC.so.12";

// Where the system keeps a library (found through the dynamic loader itself).
std::string installed_path(const char* soname) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {};
  link_map* map = nullptr;
  dlinfo(handle, RTLD_DI_LINKMAP, &map);
  std::string path = map != nullptr ? map->l_name : "";
  dlclose(handle);
  return path;
}

// A binding unit as the codec readers write it: one library, a struct of typed entry points.
struct FlacEntryPoints {
  decltype(&FLAC__stream_decoder_new) stream_decoder_new = nullptr;
  decltype(&FLAC__stream_decoder_delete) stream_decoder_delete = nullptr;
};

TEST(CodecLibrary, LoadsAnInstalledLibraryByItsSonameWithTypedEntryPoints) {
  CodecLibrary library(kFlac);
  FlacEntryPoints flac;
  int first_loads = 0;
  const auto bind = [&](CodecLibrary& lib) {
    ++first_loads;
    EXPECT_TRUE(lib.bind(flac.stream_decoder_new, "FLAC__stream_decoder_new"));
    EXPECT_TRUE(lib.bind(flac.stream_decoder_delete, "FLAC__stream_decoder_delete"));
  };
  EXPECT_FALSE(library.loaded());
  ASSERT_TRUE(library.load(bind));
  EXPECT_TRUE(library.load(bind));
  EXPECT_EQ(first_loads, 1) << "entry points are bound once";
  ASSERT_NE(flac.stream_decoder_new, nullptr);
  ASSERT_NE(flac.stream_decoder_delete, nullptr);
  FLAC__StreamDecoder* decoder = flac.stream_decoder_new();  // the real library answers
  ASSERT_NE(decoder, nullptr);
  flac.stream_decoder_delete(decoder);
  EXPECT_EQ(library.symbol<void()>("no_such_entry_point"), nullptr);
  decltype(&FLAC__stream_decoder_new) missing = flac.stream_decoder_new;
  EXPECT_FALSE(library.bind(missing, "no_such_entry_point"));
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(library.file_name(), kFlac);
}

TEST(CodecLibrary, MissingLibraryFailsAtEveryLoadWithItsMessage) {
  CodecLibrary library("libsorvin-missing.so.1");
  EXPECT_FALSE(library.load());
  EXPECT_FALSE(library.load());
  EXPECT_FALSE(library.loaded());
  EXPECT_EQ(library.symbol<void()>("anything"), nullptr);
  EXPECT_EQ(library.not_loaded_message(), "libsorvin-missing.so.1 library could not be loaded.");
  EXPECT_NE(library.last_error().find("libsorvin-missing.so.1"), std::string::npos);
}

// The library appears in a folder of the loader's search path (LD_LIBRARY_PATH, read at process start) while
// the test runs. The test runs itself again as a child with that path set, so that it does not depend on
// how the test was started (sanitizer run-times also intercept dlopen, hiding the executable's run path).
TEST(CodecLibrary, FailsWhileAbsentThenSucceedsOnceTheFileIsPresent) {
  const char* child_flag = std::getenv("SORVIN_PROBE_CHILD");
  if (child_flag == nullptr) {
    const std::string filter = "--gtest_filter=CodecLibrary.FailsWhileAbsentThenSucceedsOnceTheFileIsPresent";
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("SORVIN_PROBE_CHILD", "1", 1);
      ::setenv("LD_LIBRARY_PATH", SORVIN_PROBE_LIB_DIR, 1);
      ::execl("/proc/self/exe", "codec_library_test", filter.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child run failed (its output is above)";
    return;
  }
  const std::string name = "libsorvinprobe" + std::to_string(::getpid()) + ".so.1";
  const std::filesystem::path placed = std::filesystem::path(SORVIN_PROBE_LIB_DIR) / name;
  std::filesystem::remove(placed);
  CodecLibrary library(name);
  EXPECT_FALSE(library.load());
  EXPECT_FALSE(library.load());
  std::filesystem::copy_file(installed_path(kFlac), placed);
  EXPECT_TRUE(library.load()) << library.last_error();
  std::filesystem::remove(placed);
  EXPECT_TRUE(library.load()) << "never unloaded";
  EXPECT_NE(library.symbol<void()>("FLAC__stream_decoder_new"), nullptr);
}

TEST(CodecLibrary, TestHookRenamesUntilLoaded) {
  CodecLibrary library(kFlac);
  library.set_file_name_for_tests("libsorvin-absent.so.9");
  EXPECT_FALSE(library.load());
  EXPECT_EQ(library.not_loaded_message(), "libsorvin-absent.so.9 library could not be loaded.");
  library.set_file_name_for_tests(kFlac);
  EXPECT_TRUE(library.load());
}

TEST(CodecLibrary, ConcurrentLoadsBindOnceUnderLoadLibCS) {
  CodecLibrary library(kFlac);
  std::atomic<int> binds{0};
  std::atomic<int> ready_without_entry{0};
  std::atomic<void*> entry{nullptr};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        library.load([&](CodecLibrary& lib) {
          binds.fetch_add(1);
          entry.store(lib.raw_symbol("FLAC__stream_decoder_new"));
        });
        if (library.loaded() && entry.load() == nullptr) ready_without_entry.fetch_add(1);
      });
    }
  }
  EXPECT_EQ(binds.load(), 1);
  EXPECT_EQ(ready_without_entry.load(), 0);
  // The lock is free again for the next binding unit.
  EXPECT_TRUE(LoadLibCS().try_lock());
  LoadLibCS().unlock();
}

}  // namespace
}  // namespace sorvin

// reader_fuzz_support.h: drives one codec reader's open and read path over fuzz input. The bytes go into
// one temporary file per process (the readers read files through their own streams); each input is
// opened, checked for validity and read for a bounded number of bytes, so an iteration stays fast.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/pipeline/audio_input.h"

namespace sorvin::fuzz {

inline const std::string& scratch_file(const char* extension) {
  static const std::string path = [extension] {
    std::string pattern = "/tmp/sorvin-codec-fuzz-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    std::remove(pattern.c_str());
    return pattern + extension;
  }();
  return path;
}

inline void write_scratch(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    if (wrote <= 0) std::abort();
    done += static_cast<std::size_t>(wrote);
  }
  ::close(fd);
}

// Opens and reads at most 512 KiB; a delivery beyond a known Size is a bug.
inline void exercise(TAudioFileIn& reader, const std::string& path) {
  reader.FileName(path);
  try {
    if (!reader.Valid()) return;
    (void)reader.TotalTime();
    reader.Init();
    std::int64_t delivered = 0;
    for (int call = 0; call < 64 && delivered < (512 << 10); ++call) {
      std::uint8_t* buffer = nullptr;
      std::uint32_t bytes = 8192;
      reader.GetData(buffer, bytes);
      if (buffer == nullptr || bytes == 0) break;
      delivered += bytes;
      if (reader.Size() >= 0 && delivered > reader.Size()) __builtin_trap();
    }
    if (reader.Seekable()) reader.Seek(1);
    reader.Flush();
  } catch (const std::exception&) {
    reader.Reset();
  }
  reader.FileName("");
}

}  // namespace sorvin::fuzz

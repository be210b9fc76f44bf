// reader_fuzz_support.h: runs a file reader over fuzz bytes. The readers open their files by name, so the
// bytes go to a file of this process in the temporary folder first; the open, the first reads and a seek
// are bounded, and every failure the reader reports is accepted.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"

namespace sorvin::fuzz {

inline std::string fuzz_file(const char* extension, const std::uint8_t* data, std::size_t size) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("sorvin-fuzz-" + std::to_string(getpid()) + extension)).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                static_cast<std::streamsize>(size));
  return path;
}

// Opens, reads at most `limit` bytes and seeks; exceptions of the pipeline's class are fine.
inline void exercise(TAudioFileIn& reader, const std::string& path, std::size_t limit) {
  reader.FileName(path);
  if (!reader.Valid()) return;
  try {
    reader.Init();
    std::size_t total = 0;
    for (int round = 0; round < 4096 && total < limit; ++round) {
      std::uint8_t* buffer = nullptr;
      std::uint32_t bytes = 8192;
      reader.GetData(buffer, bytes);
      if (buffer == nullptr || bytes == 0) break;
      total += bytes;
      if (round == 3) reader.Seek(reader.TotalSamples() / 2);
    }
  } catch (const EAudioException&) {
  }
  reader.Flush();
}

}  // namespace sorvin::fuzz

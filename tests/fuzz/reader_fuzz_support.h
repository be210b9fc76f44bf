// reader_fuzz_support.h: runs a pipeline file reader over fuzz bytes the way the window runs its readers:
// one reader object for the whole run, given one file after another, each the process's in-memory file
// (memory_file.h).
// Each input is opened, checked, read for a bounded number of blocks, moved to its middle and read again;
// a refusal of the reader (an exception with its message) is an answer, delivering past a known Size is a
// fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "audio/pipeline/audio_input.h"
#include "fuzz/memory_file.h"

namespace sorvin::fuzz {

// The one reader of a kind for the whole run (the window, too, keeps its readers for its whole life).
template <typename Reader>
Reader& run_reader() {
  static Reader reader;
  return reader;
}

// Reads at most `blocks` blocks; false when the reader says it has ended.
inline bool read_blocks(TAudioFileIn& reader, int blocks) {
  for (int call = 0; call < blocks; ++call) {
    std::uint8_t* buffer = nullptr;
    std::uint32_t bytes = 8192;
    reader.GetData(buffer, bytes);
    if (buffer == nullptr || bytes == 0) return false;
  }
  return true;
}

inline void exercise(TAudioFileIn& reader, const std::string& path) {
  reader.FileName(path);
  try {
    if (reader.Valid()) {
      (void)reader.TotalTime();
      reader.Init();
      read_blocks(reader, 16);
      if (reader.Size() >= 0 && reader.Position() > reader.Size()) {
        std::fprintf(stderr, "delivered %lld bytes of the %lld announced\n", static_cast<long long>(reader.Position()),
                     static_cast<long long>(reader.Size()));
        __builtin_trap();
      }
      if (reader.Seekable() && reader.Seek(reader.TotalSamples() / 2)) read_blocks(reader, 4);
      reader.Flush();
    }
  } catch (const std::exception&) {
    reader.Reset();
  }
  reader.FileName("");
}

}  // namespace sorvin::fuzz

// wave_repair.h: makes the sizes in the header of a PCM WAV file that was being written when its
// program died say what the file holds, so every whole frame in it can be read.
// Any thread; the file must not be open for writing elsewhere. Raises EAudioException with the system's
// text when the file cannot be opened or written.
#pragma once

#include <cstdint>
#include <string>

namespace sorvin {

struct WaveRepair {
  bool is_wave = false;        // a RIFF WAVE header with a "data" chunk was found
  std::int64_t frames = 0;     // whole frames in the data chunk afterwards
  bool changed = false;        // a size field was rewritten or a partial frame cut off
};

// Sets the "data" size to the whole frames between its first byte and the end of the file, cuts a
// partial frame at the end and sets the RIFF size to match (a pad byte after an odd data size
// included). A file that is not a PCM WAV file is left as it is (is_wave false).
WaveRepair repair_wave_sizes(const std::string& path);

}  // namespace sorvin

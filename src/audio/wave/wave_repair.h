// wave_repair.h: makes the sizes in the header of a WAV file that was being written when its program
// died say what the file holds, so every whole frame in it can be read.
// Any thread; the file must not be open for writing elsewhere. Raises EAudioException with the system's
// text when the file cannot be opened or written.
#pragma once

#include <cstdint>
#include <string>

namespace sorvin {

struct WaveRepair {
  bool is_wave = false;          // a RIFF WAVE header of PCM or IMA ADPCM with a "data" chunk was found
  std::int64_t frames = 0;       // whole frames in the data chunk afterwards
  std::uint32_t sample_rate = 0;  // as the header gives it
  bool changed = false;          // a size field was rewritten or a partial frame cut off
};

// Sets the "data" size to the whole frames (IMA ADPCM: whole blocks, and the "fact" frame count to
// theirs) between its first byte and the end of the file, cuts a partial frame at the end and sets the
// RIFF size to match (a pad byte after an odd data size included). A data size the bytes behind it show
// to be the writer's own stands: whole chunks (LIST, id3, ...) there stay chunks. `trailing`: the chunks
// an append took off the end of the file (wave_write_note.h), which go back behind the audio; bytes
// behind the data size that begin them are not audio. A file that is neither PCM nor IMA ADPCM WAV is
// left as it is (is_wave false).
WaveRepair repair_wave_sizes(const std::string& path, const std::string& trailing = {});

}  // namespace sorvin

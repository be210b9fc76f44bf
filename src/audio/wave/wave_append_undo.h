// wave_append_undo.h: what an append changes in a WAV file, read before it changes it, so that an append
// that fails can put the file back byte for byte: the header in front of the audio (the RIFF and data
// sizes, the IMA ADPCM fact count), where the old audio ended and the pad byte behind it. The chunks that
// followed the audio are the writer's own copy (TWaveOut holds them while the audio grows) and are given
// to restore. One thread at a time (the writer's worker); raises EAudioException with the system's text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "audio/pipeline/audio_file_stream.h"

namespace sorvin {

class WaveAppendUndo {
public:
    // Reads bytes [0, data_offset) of `file`, and the pad byte at data_end when `padded` and the file has it.
    void keep(TAudioFileStream& file, std::int64_t data_offset, std::int64_t data_end, bool padded);
    // Cuts `file` at the old audio end, puts the pad byte and `trailing` behind it and the old header in
    // front, and syncs it: the file then holds exactly what it held at keep.
    void restore(TAudioFileStream& file, const std::vector<std::uint8_t>& trailing) const;

private:
    std::vector<std::uint8_t> header_;
    std::int64_t data_end_ = 0;
    std::optional<std::uint8_t> pad_;
};

}  // namespace sorvin

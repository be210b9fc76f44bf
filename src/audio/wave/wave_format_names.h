// wave_format_names.h: the words for a WAV file's encoding that the reader cannot decode, so that it is
// refused naming what it holds ("GSM 6.10 (format tag 0x0031)") rather than as an invalid file.
// Pure functions; any thread; nothing raises.
#pragma once

#include <string>

#include "audio/wave/riff_chunks.h"

namespace sorvin {

// The refusal text of a header whose "fmt " chunk names an encoding the reader does not decode
// ("unsupported WAV encoding: ..."); empty for every other header (one that decodes, or one that fails for
// another reason).
std::string unsupported_wave_encoding(const WaveHeader& header);

}  // namespace sorvin

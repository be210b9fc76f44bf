// conversion_writers.h: the writers of the eight conversion formats with the settings a conversion gives
// them (the window's WaveOut1 ... WMAOut1), so that every driver of a conversion (the window, sorvin-pipe)
// writes the same files; the recording's converters take the FLAC, Monkey's Audio and Musepack settings too.
// Any thread; the caller owns the writer returned.
#pragma once

#include <memory>

#include "audio/pipeline/audio_output.h"

namespace sorvin {

class TFLACOut;
class TMACOut;
class TMPCOut;

// In the order of the rip and record format table (the format combo's index).
enum class ConversionFormat { Wave, TrueAudio, OggVorbis, Flac, MonkeysAudio, Musepack, Wavpack, WMA };
inline constexpr int kConversionFormatCount = 8;

// The writer of `format` with its conversion settings and share mode 0.
std::unique_ptr<TAudioFileOut> make_conversion_writer(ConversionFormat format);

// The conversion settings of the writers whose settings are not their own defaults alone.
void apply_conversion_settings(TFLACOut& writer);
void apply_conversion_settings(TMACOut& writer);
void apply_conversion_settings(TMPCOut& writer);

}  // namespace sorvin

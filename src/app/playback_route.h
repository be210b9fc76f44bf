// playback_route.h: the route by which the main window plays a playlist entry, from its drive field and
// the lower-case extension of its path, and the panel texts of an entry's length.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace sorvin::app {

enum class PlaybackRoute : std::uint8_t {
  Cd,          // CDIn1 -> DSAudioOut
  DirectShow,  // SigDSAudioPlayer -> SigAudioSwitch -> mixer channel 0 -> equaliser -> SigAudioOut
  Ogg,         // SigOggPlayer1 -> SigVorbisDecompressor1 -> SigOggSwitch -> mixer channel 1 -> ...
  Decode,      // a reader -> WaveOutPConv -> the decoded play file, then the DirectShow route
  Midi,        // the MIDI library
  Unknown,     // no reader: the decode route refuses it with "Invalid file format."
};

// A drive field other than "None" is a CD track whatever the extension.
PlaybackRoute playback_route(const std::string& drive_field, const std::string& lower_extension);

// " Length: 3:07" for 187 seconds.
std::string file_length_text(std::uint32_t seconds);
// The same for a file its reader or player could open; " Length: " alone for one it could not (an empty
// or unreadable file has no length, and must not show the previous entry's).
std::string file_length_text(bool readable, std::uint32_t seconds);
// " Length: 03:07" for a song of 187,000 ms (minutes within the hour, as a time of day).
std::string midi_length_text(std::int32_t milliseconds);

}  // namespace sorvin::app

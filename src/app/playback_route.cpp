/*
 * Picks a playlist entry's playback route by comparing its drive field and lower-case extension
 * against fixed lists, and formats the length texts shown in the panel.
 */
#include "app/playback_route.h"

#include <cstdio>

namespace sorvin::app {

PlaybackRoute playback_route(const std::string& drive_field, const std::string& lower_extension) {
  // Checked before any extension, so a CD entry ignores whatever name its path has.
  if (drive_field != "None") return PlaybackRoute::Cd;
  const std::string& e = lower_extension;
  if (e == ".wav" || e == ".wave" || e == ".wma" || e == ".mp3") return PlaybackRoute::DirectShow;
  if (e == ".ogg") return PlaybackRoute::Ogg;
  if (e == ".tta" || e == ".flac" || e == ".ape" || e == ".mpc" || e == ".wv" || e == ".m4a" || e == ".mp4" ||
      e == ".aac") {
    return PlaybackRoute::Decode;
  }
  if (e == ".mid" || e == ".midi" || e == ".kar") return PlaybackRoute::Midi;
  return PlaybackRoute::Unknown;
}

std::string file_length_text(std::uint32_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, " Length: %u:%02u", seconds / 60, seconds % 60);
  return text;
}

std::string file_length_text(bool readable, std::uint32_t seconds) {
  return readable ? file_length_text(seconds) : " Length: ";
}

std::string midi_length_text(std::int32_t milliseconds) {
  // Negative values count as zero.
  const std::int64_t ms = milliseconds < 0 ? 0 : milliseconds;
  const std::int64_t seconds = ms / 1000;
  char text[32];
  // Minutes are taken modulo 60, so 3,725,000 ms (62 minutes 5 seconds) shows " Length: 02:05".
  std::snprintf(text, sizeof text, " Length: %02d:%02d", static_cast<int>((seconds / 60) % 60),
                static_cast<int>(seconds % 60));
  return text;
}

}  // namespace sorvin::app

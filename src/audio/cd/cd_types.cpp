/*
 * Converts between frame counts and minute:second:frame positions at 75 frames a second, and
 * formats a position as minutes and seconds.
 */
#include "audio/cd/cd_types.h"

namespace sorvin {

std::string MSFToStr(const TCDMSF& MSF) {
  unsigned minutes = MSF.Minute;
  unsigned seconds = MSF.Second;
  // Frame 38 of 75 is past half a second, so 0:59 frame 40 shows as "1:00".
  if (MSF.Frame >= 38) {
    ++seconds;
    if (seconds >= 60) {
      seconds = 0;
      ++minutes;
    }
  }
  return std::to_string(minutes) + (seconds < 10 ? ":0" : ":") + std::to_string(seconds);
}

TCDMSF Frames2MSF(std::uint32_t Frames) {
  return {static_cast<std::uint8_t>(Frames / 4500), static_cast<std::uint8_t>(Frames / 75 % 60),
          static_cast<std::uint8_t>(Frames % 75)};
}

std::uint32_t MSF2Frames(const TCDMSF& MSF) { return MSF.Minute * 4500u + MSF.Second * 75u + MSF.Frame; }

}  // namespace sorvin

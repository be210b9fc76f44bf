// cd_types.h: positions and track descriptions shared by the CD reader (TCDIn) and the CD player
// (TCDPlayer), and the MSF helpers the window formats track lengths with. 75 frames (sectors) a second.
#pragma once

#include <cstdint>
#include <string>

namespace sorvin {

struct TCDMSF {
  std::uint8_t Minute = 0;
  std::uint8_t Second = 0;
  std::uint8_t Frame = 0;
  bool operator==(const TCDMSF&) const = default;
};

// A track and an offset into it.
struct TCDPosition {
  std::int32_t Track = 0;
  TCDMSF MSF;
  bool operator==(const TCDPosition&) const = default;
};

enum class TTrackType : std::uint8_t { ttAudio, ttData };

struct TCDTrackInfo {
  TCDMSF TrackLength;
  TTrackType TrackType = TTrackType::ttAudio;
};

enum class TCDStatus : std::uint8_t { cdsNotReady, cdsReady, cdsPlaying, cdsPaused };
enum class TCDInfo : std::uint8_t { cdiNoDisc, cdiDiscAudio, cdiDiscData, cdiDiscMixed, cdiUnknown };

// Track 100 at 0:00:00: the end of the disc.
inline constexpr TCDPosition EndOfDisc{100, {0, 0, 0}};

// Minutes, colon, two-digit seconds; the seconds round up from frame 38 on ("3:08" for 3:07 frame 40).
std::string MSFToStr(const TCDMSF& MSF);
// Minutes are not wrapped: 61:02:10 stays 61 minutes. Minutes beyond 255 are cut to the byte.
TCDMSF Frames2MSF(std::uint32_t Frames);
std::uint32_t MSF2Frames(const TCDMSF& MSF);

}  // namespace sorvin

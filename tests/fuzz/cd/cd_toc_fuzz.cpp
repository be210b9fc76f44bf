// A disc's table of contents as a drive or an image may report it through libcdio: any start sectors,
// control flags and track numbers, the lead-out entry last. Every track's length and type and the kind of
// disc are read from it as the CD reader and the CD player read them: a length is the distance to the next
// entry (none when that lies before), a track is data exactly when its flags carry 4, and the disc is audio,
// data or mixed as its tracks are. Input: six bytes per entry (start sector, flags, track number).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/cd/cd_toc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvin;
  std::vector<drives::CdTocEntry> toc;
  for (std::size_t at = 0; at + 6 <= size && toc.size() < 100; at += 6) {
    const std::uint32_t start = data[at] | data[at + 1] << 8 | data[at + 2] << 16 | std::uint32_t{data[at + 3]} << 24;
    toc.push_back({start, data[at + 4], data[at + 5]});
  }
  if (toc.size() < 2) return 0;
  bool audio = false, other = false;
  for (int track = 1; track < static_cast<int>(toc.size()); ++track) {
    const TCDTrackInfo info = TrackInfoOfToc(toc, track);
    const auto& entry = toc[static_cast<std::size_t>(track - 1)];
    const std::uint32_t next = toc[static_cast<std::size_t>(track)].start_sector;
    const std::uint32_t frames = MSF2Frames(info.TrackLength);
    if (info.TrackLength.Second >= 60 || info.TrackLength.Frame >= 75) __builtin_trap();
    if (next <= entry.start_sector && frames != 0) __builtin_trap();  // a length out of a backwards table
    if (next > entry.start_sector && next - entry.start_sector < 256 * 4500 && frames != next - entry.start_sector)
      __builtin_trap();
    const bool data_track = (entry.flags & 4) != 0;
    if ((info.TrackType == TTrackType::ttData) != data_track) __builtin_trap();
    (data_track ? other : audio) = true;
    (void)MSFToStr(info.TrackLength);
  }
  const TCDInfo expected = audio && other ? TCDInfo::cdiDiscMixed : audio ? TCDInfo::cdiDiscAudio : TCDInfo::cdiDiscData;
  if (DiscInfoOfToc(toc) != expected) __builtin_trap();
  return 0;
}

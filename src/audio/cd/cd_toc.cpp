#include "audio/cd/cd_toc.h"

namespace sorvin {

TCDTrackInfo TrackInfoOfToc(const std::vector<drives::CdTocEntry>& toc, int Index) {
  const auto& entry = toc[static_cast<std::size_t>(Index - 1)];
  const std::uint32_t next = toc[static_cast<std::size_t>(Index)].start_sector;
  TCDTrackInfo info;
  // A damaged table whose next entry starts before this one gives the track no length (not one that wrapped
  // round the 32-bit sector count).
  info.TrackLength = Frames2MSF(next > entry.start_sector ? next - entry.start_sector : 0);
  info.TrackType = (entry.flags & 4) ? TTrackType::ttData : TTrackType::ttAudio;
  return info;
}

TCDInfo DiscInfoOfToc(const std::vector<drives::CdTocEntry>& toc) {
  TCDInfo info = TCDInfo::cdiUnknown;
  for (std::size_t i = 0; i + 1 < toc.size(); ++i) {
    const bool data = toc[i].flags & 4;
    const TCDInfo same = data ? TCDInfo::cdiDiscData : TCDInfo::cdiDiscAudio;
    const TCDInfo other = data ? TCDInfo::cdiDiscAudio : TCDInfo::cdiDiscData;
    if (info == TCDInfo::cdiUnknown) info = same;
    else if (info == other) info = TCDInfo::cdiDiscMixed;
  }
  return info;
}

}  // namespace sorvin

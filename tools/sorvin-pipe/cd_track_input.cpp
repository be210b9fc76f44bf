/*
 * Recognizes the CD track names the drive registry can serve and opens a CD reader limited to one
 * such track. open_cd_track reads the drive letter and the two track digits straight from fixed
 * positions, so it may only be given names that passed is_cd_track_name. Each failure writes one
 * line to err and returns nullptr.
 */
#include "cd_track_input.h"

#include <cctype>

#include "platform/drives/cd_audio_disc.h"
#include "platform/drives/drive_registry.h"
#include "platform/text/text_rules.h"

namespace sorvin::pipe {

bool is_cd_track_name(const std::string& path) {
  // Exactly 14 characters, as in "D:\Track07.cda": letter, colon, separator, "Track" at 3..7, two
  // digits at 8..9, ".cda" from 10.
  return path.size() == 14 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/') && SameText(path.substr(3, 5), "Track") &&
         std::isdigit(static_cast<unsigned char>(path[8])) && std::isdigit(static_cast<unsigned char>(path[9])) &&
         SameText(path.substr(10), ".cda");
}

std::unique_ptr<TCDIn> open_cd_track(const std::string& path, std::ostream& err) {
  const auto drive = drives::drive_registry().index_of_letter(path[0]);
  if (!drive) {
    err << path << ": there is no drive " << static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])))
        << ":\n";
    return nullptr;
  }
  auto reader = std::make_unique<TCDIn>();
  reader->CurrentDrive(static_cast<std::int32_t>(*drive));
  // An empty cue-sheet problem leaves the message at "The drive is not ready".
  if (reader->Status() != TCDStatus::cdsReady) {
    const std::string problem =
        drives::CdAudioDisc::cue_sheet_problem(drives::drive_registry().cd_audio_source(*drive));
    err << path << ": The drive is not ready" << (problem.empty() ? "" : ": " + problem) << "\n";
    return nullptr;
  }
  // "Track07" gives 0*10+7 = 7; "Track00" gives 0 and fails the range check below.
  const int track = (path[8] - '0') * 10 + (path[9] - '0');
  if (track < 1 || track > reader->TracksCount()) {
    err << path << ": Track out of range.\n";
    return nullptr;
  }
  if (reader->Tracks(track).TrackType != TTrackType::ttAudio) {
    err << path << ": track " << track << " is a data track, not audio\n";
    return nullptr;
  }
  // Start and end on the same track, so the reader delivers only that one track.
  reader->StartTrack(track);
  reader->EndTrack(track);
  return reader;
}

}  // namespace sorvin::pipe

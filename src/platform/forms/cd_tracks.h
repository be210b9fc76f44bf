// cd_tracks.h: the audio-CD tracks the open dialog offers as "X:\TrackNN.cda" entries, the way the
// Windows dialog shows an audio CD. Linux has no such files, so the dialog asks the installed
// CdTrackSource (filled by the drive layer) which drives exist and how many tracks each disc holds.
// Without a source (or without drives) no entries are listed.
// Threads: main thread only. The source is borrowed.
#pragma once

#include <string>
#include <vector>

namespace sorvin::forms {

struct CdDriveTracks {
  char letter;      // 'D', 'E', ... as the drive registry names the drives
  int track_count;  // tracks on the disc in the drive; 0 for an empty drive
};

class CdTrackSource {
 public:
  virtual ~CdTrackSource() = default;
  virtual std::vector<CdDriveTracks> drives() const = 0;
};

void install_cd_track_source(const CdTrackSource* source);  // nullptr uninstalls

// Every track entry of every drive, drive order then track order: "D:\Track01.cda", ...
std::vector<std::string> cd_track_entries();
// "X:\TrackNN.cda" (case-insensitive extension) with X a listed drive and NN a track on its disc.
bool is_listed_cd_track(const std::string& path);
// The entry name of one track: letter, ":\Track", two digits, ".cda".
std::string cd_track_entry(char letter, int track_number);

}  // namespace sorvin::forms

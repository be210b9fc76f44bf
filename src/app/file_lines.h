#pragma once
// file_lines.h: the checks and conversions of the lines of the program's own text files, the playlist
// (".slist") and the settings file, apart from the window so that they can be tried alone (fuzzing).
// Pure functions; any thread; they never throw for any lines.

#include <climits>
#include <string>
#include <vector>

#include "platform/text/string_list.h"

namespace sorvin::app {

// One playlist entry as the four lists of the window hold it.
struct PlaylistRow {
  std::string display;  // file name, or "Drive D - Track05" for a CD track
  std::string path;     // full path, or "D:\Track05.cda"
  std::string drive;    // "None", or the optical drive's index
  std::string track;    // two-digit CD track, "0" for a file
};

// For N entries a playlist holds 2N lines: the N paths, then the N drive fields. Every line of the second
// half must be a drive field; an odd line count leaves the last line checked but not loaded. A ".cda"
// path must be long enough for the track digits (a shorter one marks a damaged file, refused as a whole).
bool valid_playlist_lines(const std::vector<std::string>& lines);
// What a playlist file may hold: a line is a path (PATH_MAX bytes at most) or a drive field; up to 500,000
// entries.
inline constexpr TextFileLimits kPlaylistFileLimits{64 << 20, 1'000'000, PATH_MAX};
// The entries of lines that valid_playlist_lines accepts (for other lines: the entries it can make).
std::vector<PlaylistRow> playlist_rows(const std::vector<std::string>& lines);

inline constexpr const char* kSettingsMagic = "Sorvin4PropFile";
inline constexpr int kSettingsLineCount = 34;
// A settings file is 34 short lines (the longest, the burner's volume label, holds at most 31 characters).
inline constexpr TextFileLimits kSettingsFileLimits{64 << 10, kSettingsLineCount, 1024};
// A settings file is valid with exactly 34 lines, the magic first line, and a whole number in every line
// read as a number: a bad file is refused before anything is applied.
bool valid_settings_lines(const std::vector<std::string>& lines);

}  // namespace sorvin::app

/*
 * Lists and recognises audio-CD track entries made of a drive letter and a two-digit track number.
 * Drives and track counts come from one borrowed CdTrackSource kept in a file-level pointer.
 * install_cd_track_source sets or clears that pointer. cd_track_entries builds names through
 * cd_track_entry, and is_listed_cd_track parses a path back and checks it against the same source,
 * so both answer nothing while no source is installed.
 */
#include "platform/forms/cd_tracks.h"

#include <cctype>

namespace sorvin::forms {

namespace {

const CdTrackSource* g_source = nullptr;

// Compares text from position at against expected without regard to case; expected must be lower
// case, and running past the end of text counts as a mismatch.
bool same_letters(const std::string& text, std::size_t at, const char* expected) {
  for (std::size_t i = 0; expected[i] != '\0'; ++i) {
    if (at + i >= text.size() ||
        std::tolower(static_cast<unsigned char>(text[at + i])) != static_cast<unsigned char>(expected[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

void install_cd_track_source(const CdTrackSource* source) { g_source = source; }

// Pads to two digits: ('D', 3) gives D:\Track03.cda and ('D', 12) gives D:\Track12.cda.
std::string cd_track_entry(char letter, int track_number) {
  std::string digits = std::to_string(track_number);
  if (digits.size() < 2) {
    digits.insert(0, 1, '0');
  }
  return std::string(1, letter) + ":\\Track" + digits + ".cda";
}

std::vector<std::string> cd_track_entries() {
  std::vector<std::string> entries;
  if (g_source == nullptr) {
    return entries;
  }
  for (const CdDriveTracks& drive : g_source->drives()) {
    // A drive with track_count 0 adds no entries.
    for (int track = 1; track <= drive.track_count; ++track) {
      entries.push_back(cd_track_entry(drive.letter, track));
    }
  }
  return entries;
}

bool is_listed_cd_track(const std::string& path) {
  // "X:\TrackNN.cda": 14 characters.
  if (g_source == nullptr || path.size() != 14 || path[1] != ':' || path[2] != '\\' ||
      !same_letters(path, 3, "track") || !same_letters(path, 10, ".cda") ||
      !std::isdigit(static_cast<unsigned char>(path[8])) || !std::isdigit(static_cast<unsigned char>(path[9]))) {
    return false;
  }
  // Fixed positions: 0 letter, 1 colon, 2 backslash, 3-7 track, 8-9 digits, 10-13 .cda;
  // e:\TRACK07.cda yields track 7 on drive E.
  const int track = (path[8] - '0') * 10 + (path[9] - '0');
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  for (const CdDriveTracks& drive : g_source->drives()) {
    // Letters match regardless of case; the first drive with that letter decides, and track 00
    // fails the range check.
    if (std::toupper(static_cast<unsigned char>(drive.letter)) == letter) {
      return track >= 1 && track <= drive.track_count;
    }
  }
  return false;
}

}  // namespace sorvin::forms

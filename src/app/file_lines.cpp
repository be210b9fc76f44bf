#include "app/file_lines.h"

#include <array>
#include <cstdint>

#include "platform/text/number_text.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::app {
namespace {

// Characters 8 and 9 of "X:\TrackNN.cda" are the track digits.
constexpr std::size_t kCdaTrackDigits = 8;

// Lines read with the strict integer conversion.
constexpr std::array<int, 25> kNumericLines = {1,  2,  3,  4,  7,  8,  9,  14, 15, 16, 17, 18, 19,
                                               20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// Exact match only: "None" or "0" through "10"; "03" or " 3" are refused.
bool is_drive_field(const std::string& line) {
  static constexpr const char* kFields[] = {"None", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  for (const char* field : kFields) {
    if (line == field) return true;
  }
  return false;
}

// The extension is lower-cased first, so "TRACK01.CDA" counts too.
bool is_cd_track(const std::string& path) { return LowerCase(ExtractFileExt(path)) == ".cda"; }

}  // namespace

bool valid_playlist_lines(const std::vector<std::string>& lines) {
  const std::size_t half = lines.size() / 2;
  for (std::size_t i = half; i < lines.size(); ++i) {
    if (!is_drive_field(lines[i])) return false;
  }
  for (std::size_t i = 0; i < half; ++i) {
    if (is_cd_track(lines[i]) && lines[i].size() < kCdaTrackDigits + 2) return false;
  }
  return true;
}

std::vector<PlaylistRow> playlist_rows(const std::vector<std::string>& lines) {
  const std::size_t half = lines.size() / 2;
  std::vector<PlaylistRow> rows;
  rows.reserve(half);
  for (std::size_t i = 0; i < half; ++i) {
    const std::string& path = lines[i];
    if (!is_cd_track(path)) {
      rows.push_back({ExtractFileName(path), path, lines[half + i], "0"});
    } else if (path.size() >= kCdaTrackDigits + 2) {
      // For "D:\Track05.cda" (14 characters) this takes "05", giving the display "Drive D -
      // Track05"; a shorter .cda path makes no row.
      const std::string track = path.substr(kCdaTrackDigits, 2);
      rows.push_back({"Drive " + path.substr(0, 1) + " - Track" + track, path, lines[half + i], track});
    }
  }
  return rows;
}

bool valid_settings_lines(const std::vector<std::string>& lines) {
  if (lines.size() != static_cast<std::size_t>(kSettingsLineCount) || lines[0] != kSettingsMagic) return false;
  std::int64_t value = 0;
  for (int line : kNumericLines) {
    if (!TryStrToInt64(lines[static_cast<std::size_t>(line)], value) || value < INT32_MIN || value > INT32_MAX)
      return false;
  }
  return true;
}

}  // namespace sorvin::app

#pragma once
// cue_sheet.h: the tracks of a CD image described by a BINARY cue sheet ("disc.cue" beside "disc.bin").
// Only what a single-file audio or data CD needs: FILE ... BINARY, TRACK nn AUDIO|MODE1/2352|MODE1/2048,
// INDEX 01 mm:ss:ff; keywords in any case, a UTF-8 byte order mark, and the lines editors add (REM,
// CATALOG, PREGAP, POSTGAP, ...) are accepted. Parsing throws CueSheetError naming the line for anything it
// cannot use (load_cue_sheet puts the file's path in front). This is the one reader of a virtual drive's
// cue sheet: the emulated recorder and the CD audio reader both take their track layout from it.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvin::scsi {

class CueSheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class CueTrackMode : uint8_t { Audio, Mode1Raw, Mode1Cooked };

struct CueTrack {
    int number = 0;                 // 1..99
    CueTrackMode mode = CueTrackMode::Audio;
    uint32_t start_lba = 0;         // INDEX 01 as a sector address (75 sectors a second)
    uint32_t length_sectors = 0;
    uint64_t file_offset = 0;       // byte offset of the first sector in the image file

    uint32_t sector_bytes() const { return mode == CueTrackMode::Mode1Cooked ? 2048 : 2352; }
    bool is_audio() const { return mode == CueTrackMode::Audio; }
};

struct CueSheet {
    std::filesystem::path image_file;
    std::vector<CueTrack> tracks;
    uint32_t leadout_lba = 0;       // first sector after the last track

    // The track holding the sector, nullptr outside every track.
    const CueTrack* track_at(uint32_t lba) const;
};

// Parses the cue sheet text; image_folder is where the FILE names are looked up, and the image's size
// gives the last track's length.
CueSheet parse_cue_sheet(const std::string& text, const std::filesystem::path& image_folder);
CueSheet load_cue_sheet(const std::filesystem::path& cue_file);

}  // namespace sorvin::scsi

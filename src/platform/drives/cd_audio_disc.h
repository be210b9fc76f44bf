#pragma once
// cd_audio_disc.h: the audio CD in a drive, read through libcdio (a real drive, or a virtual drive's
// BIN/CUE image through libcdio's image driver, so both take the same path): its table of contents and
// extraction of sector ranges, plain or with cdparanoia's jitter correction and error repair.
// One thread at a time per object. open() returns nullptr when no disc can be read from the source (for a
// virtual drive whose "disc.cue" is wrong, cue_sheet_problem() names the file and line); reads throw
// CdReadError naming the sector (a read error never becomes silence).

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace sorvin::drives {

class CdReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CdTocEntry {
    uint32_t start_sector = 0;  // logical sector of the track start (lead-out for the last entry)
    uint8_t flags = 0;          // control flags; 4 marks a data track
    uint8_t track_number = 0;   // 1..99, 0xAA for the lead-out
};

class CdAudioDisc {
public:
    static constexpr uint32_t kSectorBytes = 2352;

    // source: a device path or a ".cue" file (read by scsi::load_cue_sheet). nullptr when the drive has no
    // readable disc.
    static std::unique_ptr<CdAudioDisc> open(const std::string& source);
    // Why the cue sheet `source` cannot be used (the reader's message, naming the file and line); empty for
    // a usable sheet, a device path or a missing file.
    static std::string cue_sheet_problem(const std::string& source);
    ~CdAudioDisc();
    CdAudioDisc(const CdAudioDisc&) = delete;
    CdAudioDisc& operator=(const CdAudioDisc&) = delete;

    // The tracks in order, followed by the lead-out entry.
    const std::vector<CdTocEntry>& toc() const { return toc_; }
    int track_count() const { return static_cast<int>(toc_.size()) - 1; }

    struct RipSettings {
        bool paranoid = false;     // cdparanoia verification and repair
        int paranoia_mode = 0;     // paranoia mode bits; 0 means full paranoia without never-skip
    };
    // Starts extraction of sectors [first, end).
    void open_ripper(uint32_t first, uint32_t end, const RipSettings& settings);
    // Copies up to max_sectors of the range into out (kSectorBytes each); 0 at the end of the range.
    uint32_t rip_chunk(uint8_t* out, uint32_t max_sectors);
    void close_ripper();
    // Repairs and skips cdparanoia made during the last rip.
    uint32_t jitter_errors() const { return jitter_errors_; }

private:
    struct Handles;
    explicit CdAudioDisc(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
    std::vector<CdTocEntry> toc_;
    uint32_t next_ = 0;
    uint32_t end_ = 0;
    bool paranoid_ = false;
    uint32_t jitter_errors_ = 0;
};

}  // namespace sorvin::drives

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

    // How a range is read. With none of paranoid, jitter_correction and multi_read_count the sectors are
    // read plainly; otherwise through cdparanoia, whose modes are the paranoid mode (paranoia_mode, 0 for
    // full paranoia without never-skip) plus, with jitter correction, its overlapped and verified reads.
    struct RipSettings {
        bool paranoid = false;           // cdparanoia verification and repair
        int paranoia_mode = 0;           // paranoia mode bits; 0 means full paranoia without never-skip
        bool jitter_correction = false;  // overlapping reads matched against each other
        int multi_read_count = 0;        // > 0: reads that do not verify are tried this often (else 20)
        int read_sectors = 0;            // sectors per drive read, 1 .. 75; 0: the drive's own
        int overlap_sectors = 0;         // sectors successive reads overlap; 0: cdparanoia's own
        int compare_sectors = 0;         // sectors matched between successive reads: the overlap holds at
                                         // least these; 0: cdparanoia's own
    };
    // Starts extraction of sectors [first, end).
    void open_ripper(uint32_t first, uint32_t end, const RipSettings& settings);
    // Copies up to max_sectors of the range into out (kSectorBytes each); 0 at the end of the range.
    uint32_t rip_chunk(uint8_t* out, uint32_t max_sectors);
    void close_ripper();
    // Repairs and skips cdparanoia made during the last rip.
    uint32_t jitter_errors() const { return jitter_errors_; }
    // The drive reads of the last rip: how many, the sectors they delivered (overlaps and re-reads
    // included) and the most sectors one read asked for.
    struct DriveReads {
        uint32_t reads = 0;
        uint64_t sectors = 0;
        uint32_t largest = 0;
    };
    const DriveReads& drive_reads() const { return drive_reads_; }

private:
    struct Handles;
    explicit CdAudioDisc(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
    std::vector<CdTocEntry> toc_;
    uint32_t next_ = 0;
    uint32_t end_ = 0;
    bool paranoid_ = false;             // read through cdparanoia
    int read_sectors_ = 0;              // sectors per plain read; 0: a whole chunk
    int retries_ = 0;                   // cdparanoia's tries of a read that does not verify
    uint32_t jitter_errors_ = 0;
    DriveReads drive_reads_;
};

}  // namespace sorvin::drives

#pragma once
// recorded_layout.h: what has been recorded on a writable disc, in MMC terms: sessions made of tracks,
// the next writable address, the invisible track, closing and blanking. The emulated recorder keeps one of
// these per medium and stores it as text beside the medium's data, so a written disc stays written.
// Plain value type; not thread-safe on its own (the recorder serialises commands).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/scsi/medium_kind.h"

namespace sorvin::scsi {

struct RecordedTrack {
    uint32_t session = 1;
    uint32_t start = 0;      // first block
    uint32_t recorded = 0;   // blocks written so far
    uint32_t reserved = 0;   // reserved size in blocks, 0 when not reserved
    bool closed = false;

    uint32_t next_writable() const { return start + recorded; }
    uint32_t size() const { return closed || reserved == 0 ? recorded : reserved; }
    uint32_t end() const { return start + size(); }
};

enum class DiscStatus : uint8_t { Empty = 0, Incomplete = 1, Complete = 2 };
enum class SessionState : uint8_t { Empty = 0, Incomplete = 1, Complete = 3 };

class RecordedLayout {
public:
    explicit RecordedLayout(MediumKind kind);

    const MediumKind& kind() const { return kind_; }
    // A DVD-RW changes profile when formatted to restricted overwrite and back when blanked.
    void change_kind(MediumKind kind) { kind_ = kind; }

    bool formatted() const { return formatted_; }
    void set_formatted(bool formatted) { formatted_ = formatted; }
    bool finalized() const { return finalized_; }
    uint32_t capacity() const { return kind_.capacity_blocks; }

    const std::vector<RecordedTrack>& tracks() const { return tracks_; }
    uint32_t closed_sessions() const { return closed_sessions_; }

    DiscStatus disc_status() const;
    SessionState last_session_state() const;
    // Sessions as READ DISC INFORMATION counts them: the empty or open session at the end counts too.
    uint32_t session_count() const;
    uint32_t first_track_of_last_session() const;
    uint32_t last_track_of_last_session() const;
    bool appendable() const { return !finalized_ && invisible_start() < capacity(); }

    // The invisible track: where a new track would start; its number is tracks().size() + 1.
    uint32_t invisible_start() const;
    // True when a sequential write of count blocks may start at lba (an open track's next writable
    // address, or the invisible track's start, which opens a new track).
    bool can_write_sequential(uint32_t lba, uint32_t count) const;
    // Records count blocks written at lba; call after can_write_sequential (sequential media) or for
    // overwrite media, where any block below the capacity may be written.
    void record_write(uint32_t lba, uint32_t count);
    // Highest recorded block + 1 of overwrite media (their single track's used size).
    uint32_t overwrite_extent() const { return overwrite_extent_; }

    // RESERVE TRACK on the invisible track; false when there is no room or no invisible track.
    bool reserve_track(uint32_t blocks);
    // CLOSE TRACK of the given track number; false when that track is not open.
    bool close_track(uint32_t number);
    // CLOSE SESSION: closes the open tracks; the disc stays appendable when allow_next_session is set
    // (multi-session field of the write parameters page), otherwise it is finalised. False when the
    // session holds no track.
    bool close_session(bool allow_next_session);
    // Back to a blank disc.
    void blank();

    // Stored while a run of writes went on: blocks may have reached the medium's data after this layout
    // was stored ("writing=1" in the stored text).
    bool writes_pending() const { return writes_pending_; }
    void set_writes_pending(bool pending) { writes_pending_ = pending; }
    // What the drive holds after writes that came behind the stored layout, given the whole blocks the
    // medium's data file holds: the open track the data ends in (the last open one that starts before that
    // end) takes the blocks past its next writable address, up to its reservation or the capacity; on
    // overwrite media the recorded extent grows to the data's end. A finalised disc, or data that ends
    // before the layout's, changes nothing.
    void take_pending_writes(uint32_t data_blocks);

    std::string serialize() const;
    // Reads what serialize wrote; nullopt for text it does not recognise (the caller treats the disc as
    // blank rather than inventing tracks).
    static std::optional<RecordedLayout> deserialize(MediumKind kind, const std::string& text);

private:
    MediumKind kind_;
    std::vector<RecordedTrack> tracks_;
    uint32_t closed_sessions_ = 0;
    bool finalized_ = false;
    bool formatted_ = false;
    uint32_t overwrite_extent_ = 0;
    bool writes_pending_ = false;
};

// Blocks between the end of a closed session and the first track of the next (lead-out, lead-in and
// pre-gap of a CD; none on DVD and BD, whose drives report the next address directly).
uint32_t session_gap_blocks(MediumFamily family);

}  // namespace sorvin::scsi

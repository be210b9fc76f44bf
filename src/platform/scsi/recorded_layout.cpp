/*
 * Tracks what has been written to an emulated writable disc: a list of tracks, each tagged with
 * its session, start, recorded and reserved block counts and a closed flag, plus the number of
 * closed sessions, a finalized flag and, for overwrite media, the highest block written. A writer
 * checks a write with can_write_sequential and then records it with record_write, which extends
 * the open track at its next writable block or opens a new one. reserve_track, close_track and
 * close_session move tracks and sessions through their states, and blank resets them. The status
 * queries derive disc and session state from these fields according to the recording mode.
 * serialize writes key=value lines that deserialize parses and checks for consistency.
 */
#include "platform/scsi/recorded_layout.h"

#include <algorithm>
#include <sstream>

namespace sorvin::scsi {

// 6,750 + 4,500 + 150 = 11,400 blocks; other families have no gap, so a new session starts right
// at the previous track's end.
uint32_t session_gap_blocks(MediumFamily family) {
    // 6,750 blocks of the first lead-out, 4,500 of the next lead-in and 150 of pre-gap (Orange Book).
    return is_cd_family(family) ? 11'400 : 0;
}

RecordedLayout::RecordedLayout(MediumKind kind) : kind_(kind) {}

// Sequential media go from Empty to Incomplete with the first track and reach Complete only when
// finalized; overwrite media stay Empty until a write or take_pending_writes marks them formatted.
DiscStatus RecordedLayout::disc_status() const {
    if (kind_.recording == Recording::Pressed) return DiscStatus::Complete;
    if (kind_.recording == Recording::Overwrite) return formatted_ ? DiscStatus::Complete : DiscStatus::Empty;
    if (finalized_) return DiscStatus::Complete;
    return tracks_.empty() ? DiscStatus::Empty : DiscStatus::Incomplete;
}

// Media without sessions always answer Complete. Example: with closed_sessions_ = 1, a last track
// in session 2 gives Incomplete, while a last track in session 1 gives Empty, since session 2
// exists but holds no tracks yet.
SessionState RecordedLayout::last_session_state() const {
    if (kind_.recording != Recording::WriteOnce && kind_.recording != Recording::RewritableSequential)
        return SessionState::Complete;
    if (finalized_) return SessionState::Complete;
    const bool open_session = !tracks_.empty() && tracks_.back().session > closed_sessions_;
    return open_session ? SessionState::Incomplete : SessionState::Empty;
}

// Unless the disc is finalized, the open (possibly empty) session counts as well: 2 closed
// sessions, not finalized, gives 3.
uint32_t RecordedLayout::session_count() const {
    if (kind_.recording == Recording::Overwrite || kind_.recording == Recording::Pressed) return 1;
    return finalized_ ? closed_sessions_ : closed_sessions_ + 1;
}

// Looks for the first track whose session is the last one counted by session_count. Example: three
// tracks, all in closed session 1, give session 2, which no track matches, so the result is 4.
uint32_t RecordedLayout::first_track_of_last_session() const {
    const uint32_t session = session_count();
    for (size_t i = 0; i < tracks_.size(); ++i)
        if (tracks_[i].session == session) return static_cast<uint32_t>(i + 1);
    return static_cast<uint32_t>(tracks_.size() + 1);  // the invisible track opens the empty session
}

uint32_t RecordedLayout::last_track_of_last_session() const {
    if (kind_.recording == Recording::Overwrite || kind_.recording == Recording::Pressed) return 1;
    if (finalized_) return static_cast<uint32_t>(tracks_.size());
    return static_cast<uint32_t>(tracks_.size() + 1);  // the invisible track belongs to the last session
}

// An empty disc starts its invisible track at block 0. On a CD, a last track ending at 1,000 in a
// closed session puts it at 12,400; in an open session it starts right at 1,000.
uint32_t RecordedLayout::invisible_start() const {
    if (tracks_.empty()) return 0;
    const auto& last = tracks_.back();
    const bool session_closed = last.session <= closed_sessions_;
    return last.end() + (session_closed ? session_gap_blocks(kind_.family) : 0);
}

// A write is accepted only at some open track's next writable block or at the invisible track's
// start, and it must end within the track's reservation or the disc's capacity. Sums are taken in
// 64 bits, so lba + count cannot wrap below the limit.
bool RecordedLayout::can_write_sequential(uint32_t lba, uint32_t count) const {
    if (finalized_ || count == 0) return false;
    for (const auto& track : tracks_) {
        if (track.closed || lba != track.next_writable()) continue;
        const uint32_t limit = track.reserved ? track.start + track.reserved : capacity();
        // An unreserved open track may only be the last one: it grows into the free space.
        if (!track.reserved && &track != &tracks_.back()) return false;
        return uint64_t{lba} + count <= limit;
    }
    // A new track cannot start while the last track is open and unreserved, because that track
    // already claims all the free space.
    const bool last_open_unreserved = !tracks_.empty() && !tracks_.back().closed && !tracks_.back().reserved;
    return !last_open_unreserved && lba == invisible_start() && uint64_t{lba} + count <= capacity();
}

// This method checks nothing itself: the extent or track is updated exactly as given. Overwrite
// media keep only a high-water mark and never build tracks.
void RecordedLayout::record_write(uint32_t lba, uint32_t count) {
    if (kind_.recording == Recording::Overwrite) {
        overwrite_extent_ = std::max(overwrite_extent_, lba + count);
        formatted_ = true;  // drives format a blank DVD+RW or BD-RE in the background on the first write
        return;
    }
    for (auto& track : tracks_) {
        if (!track.closed && lba == track.next_writable()) {
            track.recorded += count;
            return;
        }
    }
    RecordedTrack track;
    // The new track belongs to the session that is open after the closed ones.
    track.session = closed_sessions_ + 1;
    track.start = lba;
    track.recorded = count;
    tracks_.push_back(track);
}

// Refused when finalized, for zero blocks, while an open unreserved last track is growing into the
// free space, or when start + blocks exceeds capacity; the new track is placed at the invisible
// track's start, after any session gap.
bool RecordedLayout::reserve_track(uint32_t blocks) {
    if (finalized_ || blocks == 0) return false;
    if (!tracks_.empty() && !tracks_.back().closed && !tracks_.back().reserved) return false;
    const uint32_t start = invisible_start();
    if (uint64_t{start} + blocks > capacity()) return false;
    RecordedTrack track;
    track.session = closed_sessions_ + 1;
    track.start = start;
    track.reserved = blocks;
    tracks_.push_back(track);
    return true;
}

// Track numbers are 1-based positions in tracks_; closing an already closed track fails.
bool RecordedLayout::close_track(uint32_t number) {
    if (number == 0 || number > tracks_.size()) return false;
    auto& track = tracks_[number - 1];
    if (track.closed) return false;
    // Counting the whole reservation as recorded makes the next track start after it.
    if (track.reserved) track.recorded = track.reserved;  // the drive pads a reserved track to its size
    track.closed = true;
    return true;
}

// Closes the lowest session not yet closed, padding and closing each of its tracks; a session with
// no tracks cannot be closed. On a CD whose last track ends at 350,000, the next start of 361,400
// passes the 359,846-block capacity, so the disc is finalized even when another session is
// allowed.
bool RecordedLayout::close_session(bool allow_next_session) {
    if (finalized_) return false;
    const uint32_t session = closed_sessions_ + 1;
    bool any = false;
    for (auto& track : tracks_) {
        if (track.session != session) continue;
        any = true;
        if (!track.closed) {
            if (track.reserved) track.recorded = track.reserved;
            track.closed = true;
        }
    }
    if (!any) return false;
    closed_sessions_ = session;
    if (!allow_next_session || invisible_start() >= capacity()) finalized_ = true;
    return true;
}

// Only the written state is cleared; kind_ and writes_pending_ keep their values.
void RecordedLayout::blank() {
    tracks_.clear();
    closed_sessions_ = 0;
    finalized_ = false;
    formatted_ = false;
    overwrite_extent_ = 0;
}

// Raises the layout to cover data_blocks, clamped to capacity. Overwrite media only raise the
// extent, and are marked formatted only when it grows.
void RecordedLayout::take_pending_writes(uint32_t data_blocks) {
    data_blocks = std::min(data_blocks, capacity());
    if (kind_.recording == Recording::Overwrite) {
        if (data_blocks > overwrite_extent_) {
            overwrite_extent_ = data_blocks;
            formatted_ = true;
        }
        return;
    }
    if (kind_.recording == Recording::Pressed || finalized_) return;
    // The data ends in the open track the writes went to: the last one that starts before that end.
    for (auto track = tracks_.rbegin(); track != tracks_.rend(); ++track) {
        // Closed tracks, and tracks starting at or past the data's end, are skipped. Example: an
        // open unreserved track at 0 with 100 blocks and data_blocks = 500 becomes 500 blocks
        // long; recorded is only ever raised past next_writable, never lowered.
        if (track->closed || track->start >= data_blocks) continue;
        const uint32_t limit = track->reserved ? track->start + track->reserved : capacity();
        const uint32_t end = std::min(data_blocks, limit);
        if (end > track->next_writable()) track->recorded = end - track->start;
        return;
    }
}

// Scalar fields come first, then one track line per track in list order as "session start recorded
// reserved closed"; the writing line appears only while writes are pending.
std::string RecordedLayout::serialize() const {
    std::ostringstream out;
    out << "profile=" << kind_.profile << "\n";
    out << "formatted=" << (formatted_ ? 1 : 0) << "\n";
    out << "finalized=" << (finalized_ ? 1 : 0) << "\n";
    out << "closed_sessions=" << closed_sessions_ << "\n";
    out << "overwrite_extent=" << overwrite_extent_ << "\n";
    for (const auto& t : tracks_)
        out << "track=" << t.session << " " << t.start << " " << t.recorded << " " << t.reserved << " "
            << (t.closed ? 1 : 0) << "\n";
    if (writes_pending_) out << "writing=1\n";
    return out.str();
}

// Lines without '=' and unknown keys are ignored, and a repeated key overwrites the earlier value.
// A track line needs all five numbers and is rejected for session 0, for a start plus the larger
// of recorded and reserved beyond the blank capacity, or for starting before the previous track's
// end or in an earlier session.
std::optional<RecordedLayout> RecordedLayout::deserialize(MediumKind kind, const std::string& text) {
    RecordedLayout layout(kind);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        std::istringstream value(line.substr(eq + 1));
        uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;
        if (key == "track") {
            if (!(value >> a >> b >> c >> d >> e)) return std::nullopt;
            RecordedTrack t;
            t.session = static_cast<uint32_t>(a);
            t.start = static_cast<uint32_t>(b);
            t.recorded = static_cast<uint32_t>(c);
            t.reserved = static_cast<uint32_t>(d);
            t.closed = e != 0;
            if (t.session == 0 || uint64_t{t.start} + std::max(t.recorded, t.reserved) > kind.capacity_blocks)
                return std::nullopt;
            if (!layout.tracks_.empty() && (t.start < layout.tracks_.back().end() || t.session < layout.tracks_.back().session))
                return std::nullopt;
            layout.tracks_.push_back(t);
            continue;
        }
        if (!(value >> a)) return std::nullopt;
        if (key == "profile") {
            // Only a profile the medium itself can change to (a DVD-RW between sequential and restricted
            // overwrite): a pressed disc stays pressed, a writable one writable, in its family and size.
            const auto k = medium_kind_by_profile(static_cast<uint16_t>(a));
            // An unknown profile is skipped. Example: a mtDVDRW layout may switch to profile
            // 0x0013 (same family and capacity, not pressed), but not to 0x0012, whose capacity
            // differs.
            if (!k) continue;
            const bool pressed = kind.recording == Recording::Pressed;
            if (k->family != kind.family || k->capacity_blocks != kind.capacity_blocks ||
                (k->recording == Recording::Pressed) != pressed)
                return std::nullopt;
            layout.kind_ = *k;
        } else if (key == "formatted") {
            layout.formatted_ = a != 0;
        } else if (key == "finalized") {
            layout.finalized_ = a != 0;
        } else if (key == "closed_sessions") {
            layout.closed_sessions_ = static_cast<uint32_t>(a);
        } else if (key == "writing") {
            layout.writes_pending_ = a != 0;
        } else if (key == "overwrite_extent") {
            // The bound is the capacity of the kind passed in, not that of any profile read
            // earlier.
            if (a > kind.capacity_blocks) return std::nullopt;
            layout.overwrite_extent_ = static_cast<uint32_t>(a);
        }
    }
    // The sessions must hold together as the recorder makes them, or what it stores next cannot be read
    // back: numbered from 1 without a gap, every track of a closed session closed, and the closed sessions
    // reaching the last track's session or the one before it.
    for (size_t i = 0; i < layout.tracks_.size(); ++i) {
        const RecordedTrack& t = layout.tracks_[i];
        const bool follows = i == 0 ? t.session == 1
                                    : t.session == layout.tracks_[i - 1].session ||
                                          t.session == layout.tracks_[i - 1].session + 1;
        if (!follows) return std::nullopt;
        if (t.session <= layout.closed_sessions_ && !t.closed) return std::nullopt;
    }
    const uint32_t last_session = layout.tracks_.empty() ? 0 : layout.tracks_.back().session;
    // Example: tracks in sessions 1, 1, 2 allow closed_sessions of 1 or 2 only; with no tracks,
    // only 0 passes.
    if (layout.closed_sessions_ != last_session && layout.closed_sessions_ + 1 != last_session) return std::nullopt;
    return layout;
}

}  // namespace sorvin::scsi

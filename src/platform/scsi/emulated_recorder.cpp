/*
 * Answers each SCSI command for a virtual recorder from the state of its folder: either a cue
 * sheet disc, or a medium whose blocks live in a data file and whose sessions and tracks live in a
 * layout file. The constructor reads the fault file before the folder, so a bad fault value throws
 * before any disc state is built. execute() waits, counts the command for injected medium removal
 * and checks the CDB length. dispatch() then sends commands that need no disc straight to their
 * handlers and gates the others through require_medium(), whose pending conditions each fail one
 * command. A failure's sense is kept in deferred_sense_ until REQUEST SENSE reads it. Layout
 * stores are batched through note_written() and flushed before the tray opens and at destruction.
 */
#include "platform/scsi/emulated_recorder.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/scsi/big_endian.h"
#include "platform/scsi/detail/reply_builder.h"
#include "platform/text/string_list.h"

namespace sorvin::scsi {

using detail::get_be16;
using detail::get_be32;

namespace {

// Names of the state files inside folder_. The cue sheet is looked up separately as "disc.cue" by
// load_folder.
constexpr const char* kMediumFile = "medium";
constexpr const char* kLayoutFile = "medium.layout";
constexpr const char* kDataFile = "medium.data";
constexpr const char* kFaultFile = "faults";

// The drive's state files are a few short lines: a FIFO, a device or a file past 64 KiB in their place is
// refused (std::runtime_error with the reason) rather than read for ever or cut short.
std::string read_small_text(const std::filesystem::path& path) { return read_regular_file(path.string(), 64 * 1024); }

// Takes the text up to the first newline (all of it when there is none), then trims trailing CR,
// space and tab and leading space and tab; "  mtCDR\r\nmore" gives "mtCDR". It also trims keys in
// the fault file.
std::string first_line(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(line.begin());
    return line;
}

// Expected CDB length of an operation code by its group (SPC-4 4.2.5.1).
int cdb_length_for(uint8_t opcode) {
    // The group is the top three bits: 0x03 gives 0 and 6 bytes, 0x28 gives 1 and 10, 0xA8 gives 5
    // and 12. Groups 3, 6 and 7 give 0, which check_cdb_length turns into INVALID OPCODE.
    switch (opcode >> 5) {
        case 0: return 6;
        case 1:
        case 2: return 10;
        case 4: return 16;
        case 5: return 12;
        default: return 0;
    }
}

}  // namespace

// Order matters: the faults come first, then the disc, then the mode page 05 defaults. The default
// sleeper really blocks the calling thread.
EmulatedRecorder::EmulatedRecorder(std::filesystem::path folder)
    : folder_(std::move(folder)),
      sleeper_([](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }) {
    read_fault_file();
    load_folder();
    reset_write_parameters();
}

// Storing with writes_may_follow false here leaves a layout that is not marked as stored while
// writing after a clean shutdown. Exceptions cannot leave a destructor, so they are swallowed.
EmulatedRecorder::~EmulatedRecorder() {
    try {
        store_layout_if_behind();
    } catch (const std::exception&) {
        // The stored layout stays marked as stored while writing: the next opening takes the data's blocks.
    }
}

// A missing fault file keeps the defaults. Lines without '=' and unknown keys are skipped, but a
// value stoull cannot parse throws with the path and the line. "command_delay_ms = 25000" yields
// the key "command_delay_ms" and is capped to 10000.
void EmulatedRecorder::read_fault_file() {
    const auto path = folder_ / kFaultFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return;
    std::istringstream lines(read_small_text(path));
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = first_line(line.substr(0, eq));
        uint64_t value = 0;
        try {
            value = std::stoull(line.substr(eq + 1));
        } catch (const std::exception&) {
            throw std::runtime_error("bad value in " + path.string() + ": " + line);
        }
        // Values past 32 bits saturate: 5000000000 becomes 4294967295. Only no_test_write looks at
        // the full 64-bit value.
        const auto v32 = static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX));
        if (key == "write_error_lba") faults_.write_error_at_lba = v32;
        else if (key == "read_error_lba") faults_.read_error_at_lba = v32;
        else if (key == "remove_medium_after") faults_.remove_medium_after = v32;
        else if (key == "command_delay_ms") faults_.command_delay_ms = std::min<uint32_t>(v32, 10'000);
        else if (key == "background_polls") faults_.background_polls = std::min<uint32_t>(v32, 100'000);
        else if (key == "no_test_write") faults_.no_test_write = value != 0;
    }
}

// Everything from a previous disc is dropped first, because the tray-close path reloads through
// here. A cue sheet wins over "medium" and opens no data file. With neither file the tray stays
// empty and no exception is raised.
void EmulatedRecorder::load_folder() {
    cue_.reset();
    layout_.reset();
    simulated_layout_.reset();
    data_file_.reset();
    stored_layout_behind_ = false;
    storing_while_writing_ = false;
    std::error_code ec;
    const auto cue_path = folder_ / "disc.cue";
    if (std::filesystem::is_regular_file(cue_path, ec)) {
        cue_ = load_cue_sheet(cue_path);
        return;
    }
    const auto medium_path = folder_ / kMediumFile;
    if (!std::filesystem::is_regular_file(medium_path, ec)) return;  // empty tray
    const std::string name = first_line(read_small_text(medium_path));
    const auto kind = medium_kind_by_name(name);
    if (!kind) throw std::runtime_error("unknown medium \"" + name + "\" in " + medium_path.string());

    // The layout starts blank for the named kind. A stored layout that fails to deserialize throws
    // rather than being replaced by a blank one.
    layout_.emplace(*kind);
    const auto layout_path = folder_ / kLayoutFile;
    if (std::filesystem::is_regular_file(layout_path, ec)) {
        if (auto stored = RecordedLayout::deserialize(*kind, read_small_text(layout_path)))
            layout_ = std::move(*stored);
        else
            throw std::runtime_error("damaged layout file " + layout_path.string());
    }
    const auto data_path = folder_ / kDataFile;
    // Recovery after an unfinished run counts only whole blocks: a 5,000,000-byte data file gives
    // 5,000,000 / 2048 = 2441 blocks. A size that cannot be read counts as none.
    if (layout_->writes_pending()) {
        // Stored while writing, and never again: the run of writes ended without its close (the program
        // was killed, say). Every whole block the data file got is on the disc.
        const auto data_bytes = std::filesystem::is_regular_file(data_path, ec) ? std::filesystem::file_size(data_path, ec) : 0;
        layout_->take_pending_writes(static_cast<uint32_t>(std::min<uint64_t>(ec ? 0 : data_bytes / kBlockBytes, UINT32_MAX)));
        layout_->set_writes_pending(false);
        // Because of this flag, the next write does not force a store, since the stored text
        // already carries the pending mark.
        storing_while_writing_ = true;  // the stored text still says so until the next store
    }
    // A pressed medium with no data file gets no stream, so data_file_ stays null. Otherwise
    // in|out needs an existing file, and trunc is added only to create one.
    if (kind->recording == Recording::Pressed && !std::filesystem::exists(data_path, ec)) return;
    auto mode = std::ios::in | std::ios::out | std::ios::binary;
    if (!std::filesystem::exists(data_path, ec)) mode |= std::ios::trunc;
    data_file_ = std::make_unique<std::fstream>(data_path, mode);
    if (!*data_file_) throw std::runtime_error("cannot open " + data_path.string());
}

// The pending mark is set only around serialize(), so the in-memory layout never keeps it. A
// failed open or write shows up at flush and throws. The rename then replaces the old file, and
// the store counters restart.
void EmulatedRecorder::store_layout(bool writes_may_follow) {
    if (!layout_) return;
    // Written beside and renamed, so an interrupted run never leaves half a layout behind.
    const auto path = folder_ / kLayoutFile;
    const auto temp = folder_ / (std::string(kLayoutFile) + ".new");
    layout_->set_writes_pending(writes_may_follow);
    const std::string text = layout_->serialize();
    layout_->set_writes_pending(false);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, path);
    stored_layout_behind_ = false;
    storing_while_writing_ = writes_may_follow;
    blocks_since_store_ = 0;
    last_store_ = std::chrono::steady_clock::now();
}

// A write that opens a run (storing_while_writing_ false) or makes a track stores at once with the
// pending mark. Later writes store only after 8192 blocks or 500 ms; at 32 blocks a write that is
// every 256 writes unless the clock comes first.
void EmulatedRecorder::note_written(uint32_t blocks, bool new_track) {
    // The data is in the file before the layout that counts it is stored, so a stored layout never claims
    // more than was written; what it lags behind, the next opening takes from the data file.
    blocks_since_store_ += blocks;
    stored_layout_behind_ = true;
    const bool due = blocks_since_store_ >= kLayoutStoreBlocks ||
                     std::chrono::steady_clock::now() - last_store_ >= kLayoutStoreInterval;
    if (new_track || !storing_while_writing_ || due) store_layout(true);
}

// Called before the tray opens and from the destructor. The store it makes clears the pending
// mark.
void EmulatedRecorder::store_layout_if_behind() {
    if (stored_layout_behind_) store_layout();
}

// Only shrinks the file, never grows it; keeping 100 blocks cuts it to 204,800 bytes. With no data
// stream, or when the size cannot be read, the file is left alone.
void EmulatedRecorder::forget_data_from(uint32_t blocks) {
    if (!data_file_) return;
    const auto path = folder_ / kDataFile;
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) > uint64_t{blocks} * kBlockBytes && !ec)
        std::filesystem::resize_file(path, uint64_t{blocks} * kBlockBytes);
}

// With remove_medium_after = 3, the fourth command after the count started is the first to find no
// disc. The flag holds until the tray is loaded again. Any exception from a handler becomes
// HARDWARE ERROR with no data transferred.
ScsiReply EmulatedRecorder::execute(ScsiRequest& request) {
    Reply reply;
    if (faults_.command_delay_ms) sleeper_(faults_.command_delay_ms);
    ++commands_seen_;
    if (faults_.remove_medium_after && commands_seen_ > *faults_.remove_medium_after) medium_removed_by_fault_ = true;
    try {
        if (check_cdb_length(request, reply)) dispatch(request, reply);
    } catch (const std::exception&) {
        // Host-side trouble (the medium's files) is what a real drive reports as a hardware error.
        reply.reply.transferred = 0;
        reply.fail({SenseKey::HardwareError, 0x44, 0x00});  // internal target failure
    }
    // Only failures overwrite deferred_sense_. A later successful command leaves it for REQUEST
    // SENSE.
    if (reply.failed()) deferred_sense_ = reply.failure;
    return reply.reply;
}

// Both the group and the length must match; a READ (10) sent as a 12-byte CDB is refused with
// INVALID FIELD IN CDB.
bool EmulatedRecorder::check_cdb_length(const ScsiRequest& request, Reply& reply) const {
    const int expected = cdb_length_for(request.cdb[0]);
    if (expected == 0) {
        reply.fail(sense::kInvalidOpcode);
        return false;
    }
    if (request.cdb_length != expected) {
        reply.fail(sense::kInvalidFieldInCdb);
        return false;
    }
    return true;
}

// The first switch holds the commands that work with an empty or open tray. Only after
// require_medium passes do the others run, and 0x2E is written like 0x2A.
void EmulatedRecorder::dispatch(ScsiRequest& request, Reply& reply) {
    const auto& cdb = request.cdb;
    const std::span<const uint8_t> c(cdb);
    switch (cdb[0]) {
        case 0x00: test_unit_ready(reply); return;
        case 0x03: request_sense(request, reply); return;
        case 0x12: inquiry(request, reply); return;
        case 0x46: get_configuration(request, reply); return;
        case 0x4A: get_event_status(request, reply); return;
        case 0xBD: mechanism_status(request, reply); return;
        case 0x1B: start_stop_unit(request, reply); return;
        case 0x1E: prevent_allow(request, reply); return;
        case 0x5A: mode_sense(request, reply); return;
        case 0x55: mode_select(request, reply); return;
        case 0x5C: read_buffer_capacity(request, reply); return;
        case 0xBB: set_cd_speed(request, reply); return;
        case 0xB6: set_streaming(request, reply); return;
        case 0xAC: get_performance(request, reply); return;
        case 0x23: read_format_capacities(request, reply); return;
        default: break;
    }
    // Everything below touches the disc.
    if (!require_medium(reply)) return;
    switch (cdb[0]) {
        case 0x51: read_disc_information(request, reply); return;
        case 0x52: read_track_information(request, reply); return;
        case 0x43: read_toc(request, reply); return;
        case 0x25: read_capacity(request, reply); return;
        case 0xBF: send_dvd_structure(request, reply); return;
        case 0x28: read_blocks(request, reply, get_be32(c, 2), get_be16(c, 7)); return;
        case 0xA8: read_blocks(request, reply, get_be32(c, 2), get_be32(c, 6)); return;
        case 0xBE: read_cd(request, reply); return;
        case 0x2A:
        case 0x2E: write_blocks(request, reply, get_be32(c, 2), get_be16(c, 7)); return;
        case 0xAA: write_blocks(request, reply, get_be32(c, 2), get_be32(c, 6)); return;
        case 0x2F: verify_blocks(reply, get_be32(c, 2), get_be16(c, 7)); return;
        case 0x53: reserve_track(request, reply); return;
        case 0x5B: close_track_session(request, reply); return;
        case 0x35: synchronize_cache(reply); return;
        case 0xA1: blank(request, reply); return;
        case 0x04: format_unit(request, reply); return;
        case 0x2B: return;  // SEEK (10): nothing to move
        // The end is the start plus the CDB's 16-bit length, so a length of 0 makes start equal to
        // end.
        case 0x45: {  // PLAY AUDIO (10)
            const uint32_t start = get_be32(c, 2);
            play_audio(reply, start, start + get_be16(c, 7));
            return;
        }
        case 0x47: {  // PLAY AUDIO MSF
            // MSF addresses carry the 150-frame lead-in offset: 00:04:30 is (4 × 60... 0 × 60 + 4)
            // × 75 + 30 = 330 frames, which is LBA 180. Starts before 00:02:00 are refused.
            const auto frames = [&](size_t at) { return (cdb[at] * 60u + cdb[at + 1]) * 75u + cdb[at + 2]; };
            const uint32_t start = frames(3), end = frames(6);
            if (start < 150 || end < start) {
                reply.fail(sense::kInvalidFieldInCdb);
                return;
            }
            play_audio(reply, start - 150, end - 150);
            return;
        }
        case 0x4B: pause_resume(request, reply); return;
        // Ends any play without failing, even when nothing was playing.
        case 0x4E: audio_status_ = AudioStatus::None; return;
        case 0x42: read_sub_channel(request, reply); return;
        default: reply.fail(sense::kInvalidOpcode); return;
    }
}

// The checks run in a fixed order, and each pending condition fails exactly one command. After a
// load, one command sees BECOMING READY and the next sees MEDIUM MAY HAVE CHANGED. Busy progress
// is counted after the decrement: with 2 polls it reports 65536 × 1 / 3 = 21845, then 65536 × 2 /
// 3 = 43690, never reaching 65536.
bool EmulatedRecorder::require_medium(Reply& reply) {
    if (tray_open_) {
        reply.fail(sense::kMediumNotPresentTrayOpen);
        return false;
    }
    if (medium_removed_by_fault_ || !has_medium()) {
        reply.fail(sense::kMediumNotPresentTrayClosed);
        return false;
    }
    if (becoming_ready_ > 0) {
        --becoming_ready_;
        reply.fail(sense::kBecomingReady);
        return false;
    }
    if (unit_attention_) {
        unit_attention_ = false;
        reply.fail(sense::kMediumMayHaveChanged);
        return false;
    }
    if (background_polls_left_ > 0) {
        --background_polls_left_;
        const int done = static_cast<int>(65536ull * (background_polls_total_ - background_polls_left_) /
                                          (background_polls_total_ + 1));
        reply.fail(sense::kOperationInProgress, done);
        return false;
    }
    return true;
}

// Both counts are needed because the progress fraction in require_medium and request_sense is
// measured against the total.
void EmulatedRecorder::start_background(uint32_t polls) {
    background_polls_left_ = polls;
    background_polls_total_ = polls;
}

// Nothing more than the gate, so polling TEST UNIT READY is what drains the becoming-ready and
// background-busy conditions.
void EmulatedRecorder::test_unit_ready(Reply& reply) { require_medium(reply); }

// Sense deferred from a failed command takes priority and consumes no background poll. Only the
// first 18 bytes are sent, cut to the allocation length in CDB byte 4.
void EmulatedRecorder::request_sense(ScsiRequest& request, Reply& reply) {
    // The sense of the last failed command, once; then the drive's present condition.
    SenseCode code = deferred_sense_;
    int progress = -1;
    deferred_sense_ = sense::kNone;
    if (code == sense::kNone && background_polls_left_ > 0) {
        code = sense::kOperationInProgress;
        progress = static_cast<int>(65536ull * (background_polls_total_ - background_polls_left_) /
                                    (background_polls_total_ + 1));
        --background_polls_left_;
    }
    const auto data = make_fixed_sense(code, progress);
    reply.send(request, std::span<const uint8_t>(data.data(), 18), request.cdb[4]);
}

// Byte 4 bit 1 is LoEj and bit 0 is Start; without LoEj nothing changes. An eject is refused while
// removal is prevented. Otherwise it flushes a lagging layout and drops the simulated test-write
// copy and the play state. A load acts only when the tray is open, re-reading the folder so that
// files changed meanwhile become the new disc.
void EmulatedRecorder::start_stop_unit(ScsiRequest& request, Reply& reply) {
    const bool load_eject = request.cdb[4] & 0x02;
    const bool start = request.cdb[4] & 0x01;
    if (!load_eject) return;  // spin up or down: nothing to emulate
    if (!start) {
        if (removal_prevented_) {
            reply.fail(sense::kMediumRemovalPrevented);
            return;
        }
        store_layout_if_behind();
        tray_open_ = true;
        simulated_layout_.reset();
        audio_status_ = AudioStatus::None;
        return;
    }
    if (tray_open_) {
        tray_open_ = false;
        medium_removed_by_fault_ = false;
        load_folder();  // whatever disc the folder holds now is the disc in the drive
        reset_write_parameters();
        if (has_medium()) {
            becoming_ready_ = 1;
            unit_attention_ = true;
        }
    }
}

// Only a cue sheet disc can play. The end may not pass the lead-out, and a start inside a
// non-audio track is refused. A start in no track at all is accepted, and start equal to end
// completes at once.
void EmulatedRecorder::play_audio(Reply& reply, uint32_t start_lba, uint32_t end_lba) {
    if (!cue_) {
        reply.fail(sense::kIllegalModeForTrack);
        return;
    }
    if (end_lba > cue_->leadout_lba) {
        reply.fail(sense::kLbaOutOfRange);
        return;
    }
    for (const auto& track : cue_->tracks) {
        if (start_lba >= track.start_lba && start_lba < track.start_lba + track.length_sectors && !track.is_audio()) {
            reply.fail(sense::kIllegalModeForTrack);
            return;
        }
    }
    play_lba_ = play_from_lba_ = start_lba;
    play_end_lba_ = end_lba;
    play_from_ = std::chrono::steady_clock::now();
    audio_status_ = start_lba == end_lba ? AudioStatus::Completed : AudioStatus::Playing;
}

// The position moves with elapsed time: playing from 1000 for 2000 ms gives 1000 + 2000 × 75 /
// 1000 = 1150. It stops at play_end_lba_ and switches to Completed.
void EmulatedRecorder::follow_play() {
    if (audio_status_ != AudioStatus::Playing) return;
    const auto played_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                 play_from_).count();
    const uint64_t lba = play_from_lba_ + static_cast<uint64_t>(played_ms) * 75 / 1000;
    if (lba >= play_end_lba_) {
        play_lba_ = play_end_lba_;
        audio_status_ = AudioStatus::Completed;
    } else {
        play_lba_ = static_cast<uint32_t>(lba);
    }
}

// follow_play runs first so a pause freezes the current position. Resuming from pause restarts the
// clock at play_lba_; resuming while playing keeps the running stretch; pausing twice stays
// paused.
void EmulatedRecorder::pause_resume(ScsiRequest& request, Reply& reply) {
    const bool resume = request.cdb[8] & 0x01;
    follow_play();
    if (audio_status_ != AudioStatus::Playing && audio_status_ != AudioStatus::Paused) {
        reply.fail({SenseKey::IllegalRequest, 0x2C, 0x00});  // command sequence error
        return;
    }
    if (resume && audio_status_ == AudioStatus::Paused) {
        play_from_lba_ = play_lba_;
        play_from_ = std::chrono::steady_clock::now();
    }
    audio_status_ = resume ? AudioStatus::Playing : AudioStatus::Paused;
}

// Without the SubQ bit, or for any format other than 01, only the 4-byte header with the audio
// status goes back. The track is the last one in list order whose start is at or before the play
// position. With no cue sheet it is track 1 at LBA 0 and audio. Byte 5 holds ADR 1 with the data
// control bit for data tracks.
void EmulatedRecorder::read_sub_channel(ScsiRequest& request, Reply& reply) {
    const bool msf = request.cdb[1] & 0x02;
    const bool want_data = request.cdb[2] & 0x40;
    std::array<uint8_t, 16> data{};
    follow_play();
    data[1] = static_cast<uint8_t>(audio_status_);
    if (want_data && request.cdb[3] == 0x01) {
        data[3] = 12;
        data[4] = 0x01;
        uint32_t track_number = 1, track_start = 0;
        bool audio = true;
        if (cue_) {
            for (const auto& track : cue_->tracks) {
                if (play_lba_ >= track.start_lba) {
                    track_number = static_cast<uint32_t>(track.number);
                    track_start = track.start_lba;
                    audio = track.is_audio();
                }
            }
        }
        data[5] = audio ? 0x10 : 0x14;
        data[6] = static_cast<uint8_t>(track_number);
        data[7] = 1;
        // Absolute MSF adds the 150-frame offset: LBA 180 becomes 330 frames, written as 0, 0, 4,
        // 30. The relative address gets no offset.
        const auto put = [&](size_t at, uint32_t lba, bool absolute) {
            if (!msf) {
                detail::put_be32(data, at, lba);
                return;
            }
            const uint32_t f = lba + (absolute ? 150 : 0);
            data[at] = 0;
            data[at + 1] = static_cast<uint8_t>(f / 4500);
            data[at + 2] = static_cast<uint8_t>(f / 75 % 60);
            data[at + 3] = static_cast<uint8_t>(f % 75);
        };
        put(8, play_lba_, true);
        put(12, play_lba_ - track_start, false);
        // The sub-channel data length (12) goes big-endian in bytes 2-3, and the reply is cut to
        // CDB bytes 7-8.
        detail::put_be16(data, 2, 12);
        reply.send(request, data, get_be16(request.cdb, 7));
        return;
    }
    reply.send(request, std::span<const uint8_t>(data.data(), 4), get_be16(request.cdb, 7));
}

// Bit 0 of CDB byte 4 alone decides, so a later allow clears any earlier prevent.
void EmulatedRecorder::prevent_allow(ScsiRequest& request, Reply&) { removal_prevented_ = request.cdb[4] & 0x01; }

// A cue sheet disc and an empty tray both report the CD family.
MediumFamily EmulatedRecorder::family() const {
    if (cue_) return MediumFamily::CD;
    return layout_ ? layout_->kind().family : MediumFamily::CD;
}

// Zero means no current profile, including after injected removal. A cue sheet disc reports the
// CD-ROM profile 0x0008.
uint16_t EmulatedRecorder::current_profile() const {
    if (!has_medium() || medium_removed_by_fault_) return 0;
    if (cue_) return 0x0008;
    return layout_->kind().profile;
}

// Speeds in KB/s by family; anything other than BD, DVD or HD DVD gets the CD maximum.
uint16_t EmulatedRecorder::max_read_speed() const {
    switch (family()) {
        case MediumFamily::BD: return kMaxBdSpeedKBps;
        case MediumFamily::DVD:
        case MediumFamily::HDDVD: return kMaxDvdSpeedKBps;
        default: return kMaxCdSpeedKBps;
    }
}

uint16_t EmulatedRecorder::max_write_speed() const { return max_read_speed(); }

// Dereferences layout_ when no test write runs, so callers must already know a recordable medium
// is loaded.
RecordedLayout& EmulatedRecorder::active_layout() { return simulated_layout_ ? *simulated_layout_ : *layout_; }

}  // namespace sorvin::scsi

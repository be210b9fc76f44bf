#pragma once
// emulated_recorder.h: an MMC recorder behind the SCSI transport interface, for virtual drives.
// It answers the commands a burning program sends to a real CD/DVD/BD writer (MMC-6, SPC-4) from a
// folder that holds the drive's disc:
//   - "disc.cue" + "disc.bin": a pressed audio CD (or data CD) with the tracks of the cue sheet;
//   - otherwise "medium", whose first line names the medium ("mtCDR", "mtDVDPLUSRW", ...); what is written
//     to it is kept in "medium.data" (blocks at LBA x 2048) and "medium.layout" (sessions and tracks), so a
//     written disc stays written across runs. The data goes to the file at every write; the layout is
//     stored at once by every command that makes or ends a track or session (and by the first write of a
//     run), but while writes go on only every kLayoutStoreBlocks blocks or kLayoutStoreInterval, marked as
//     stored while writing: whoever opens the folder next (after a killed burn, say) takes the blocks the
//     data file holds behind the open track as written, as a drive reports what it did write;
//   - neither: the tray is empty.
// START STOP UNIT with LoEj opens the tray (the disc is gone until the tray is closed again).
// Faults can be injected (a write error at a block, the medium removed after some commands, a slow drive)
// so every failure path of a burner can be exercised.
// One thread at a time may call execute(); failures are reported as CHECK CONDITION with sense data,
// never thrown. The constructor throws std::runtime_error when the folder's files cannot be read.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/scsi/cue_sheet.h"
#include "platform/scsi/recorded_layout.h"
#include "platform/scsi/scsi_transport.h"
#include "platform/scsi/sense.h"

namespace sorvin::scsi {

namespace detail {
struct ReplyBuilder;
}

struct RecorderFaults {
    std::optional<uint32_t> write_error_at_lba;       // a WRITE that covers this block fails (MEDIUM ERROR naming it)
    std::optional<uint32_t> read_error_at_lba;        // a READ that covers this block fails (MEDIUM ERROR naming it)
    std::optional<uint32_t> remove_medium_after;      // the disc vanishes after this many further commands
    uint32_t command_delay_ms = 0;                    // every command takes this long
    uint32_t background_polls = 2;                    // polls an immediate blank/format/close stays busy
    bool no_test_write = false;                       // the drive cannot test-write (and refuses to)
};

class EmulatedRecorder final : public ScsiTransport {
public:
    // Reads the folder; faults also come from an optional "faults" file there (lines key=value:
    // write_error_lba, read_error_lba, remove_medium_after, command_delay_ms, background_polls,
    // no_test_write).
    explicit EmulatedRecorder(std::filesystem::path folder);
    ~EmulatedRecorder() override;

    ScsiReply execute(ScsiRequest& request) override;

    // Counting for remove_medium_after starts again here.
    void set_faults(const RecorderFaults& faults) {
        faults_ = faults;
        commands_seen_ = 0;
    }
    const RecorderFaults& faults() const { return faults_; }
    // Waits between commands go through this (tests pass a recorder of the delays).
    void set_sleeper(std::function<void(uint32_t ms)> sleeper) { sleeper_ = std::move(sleeper); }

    bool tray_open() const { return tray_open_; }
    bool has_medium() const { return !tray_open_ && (layout_.has_value() || cue_.has_value()); }
    const std::filesystem::path& folder() const { return folder_; }

    static constexpr uint32_t kBlockBytes = 2048;
    static constexpr uint32_t kLayoutStoreBlocks = 8192;  // 16 MiB written
    static constexpr std::chrono::milliseconds kLayoutStoreInterval{500};
    static constexpr uint32_t kRawSectorBytes = 2352;
    static constexpr uint32_t kBufferBytes = 4 * 1024 * 1024;
    static constexpr uint16_t kMaxCdSpeedKBps = 7056;     // 40x CD (176.4 KB/s each)
    static constexpr uint16_t kMaxDvdSpeedKBps = 22'160;  // 16x DVD (1,385 KB/s each)
    static constexpr uint16_t kMaxBdSpeedKBps = 53'950;   // 12x BD (4,495 KB/s each)

private:
    using Reply = detail::ReplyBuilder;

    void load_folder();
    // Stores the layout as it is now (writes_may_follow: marked as stored while writing).
    void store_layout(bool writes_may_follow = false);
    // After a write of blocks: stores the layout at once when the write made a track or began a run of
    // writes, else when enough was written since the last store.
    void note_written(uint32_t blocks, bool new_track);
    // Stores the layout if writes went to the data after it was last stored.
    void store_layout_if_behind();
    // Cuts the data file back to `blocks` blocks: what is no longer recorded must not be taken as written
    // by the next opening of the folder.
    void forget_data_from(uint32_t blocks);
    void read_fault_file();

    // Command groups; each returns GOOD or sets the sense in the reply.
    void dispatch(ScsiRequest& request, Reply& reply);
    bool check_cdb_length(const ScsiRequest& request, Reply& reply) const;
    bool require_medium(Reply& reply);

    void test_unit_ready(Reply& reply);
    void request_sense(ScsiRequest& request, Reply& reply);
    void inquiry(ScsiRequest& request, Reply& reply);
    void get_configuration(ScsiRequest& request, Reply& reply);
    void get_event_status(ScsiRequest& request, Reply& reply);
    void mode_sense(ScsiRequest& request, Reply& reply);
    void mode_select(ScsiRequest& request, Reply& reply);
    void get_performance(ScsiRequest& request, Reply& reply);
    void read_buffer_capacity(ScsiRequest& request, Reply& reply);
    void mechanism_status(ScsiRequest& request, Reply& reply);
    void set_cd_speed(ScsiRequest& request, Reply& reply);
    void set_streaming(ScsiRequest& request, Reply& reply);

    void read_disc_information(ScsiRequest& request, Reply& reply);
    void read_track_information(ScsiRequest& request, Reply& reply);
    void read_toc(ScsiRequest& request, Reply& reply);
    void read_capacity(ScsiRequest& request, Reply& reply);
    void read_format_capacities(ScsiRequest& request, Reply& reply);
    void send_dvd_structure(ScsiRequest& request, Reply& reply);

    void read_blocks(ScsiRequest& request, Reply& reply, uint32_t lba, uint32_t count);
    void read_cd(ScsiRequest& request, Reply& reply);
    void write_blocks(ScsiRequest& request, Reply& reply, uint32_t lba, uint32_t count);
    void verify_blocks(Reply& reply, uint32_t lba, uint32_t count);
    void reserve_track(ScsiRequest& request, Reply& reply);
    void close_track_session(ScsiRequest& request, Reply& reply);
    void synchronize_cache(Reply& reply);
    void blank(ScsiRequest& request, Reply& reply);
    void format_unit(ScsiRequest& request, Reply& reply);
    void start_stop_unit(ScsiRequest& request, Reply& reply);
    void play_audio(Reply& reply, uint32_t start_lba, uint32_t end_lba);
    void pause_resume(ScsiRequest& request, Reply& reply);
    void read_sub_channel(ScsiRequest& request, Reply& reply);
    void prevent_allow(ScsiRequest& request, Reply& reply);

    // Helpers over the disc.
    MediumFamily family() const;
    uint16_t current_profile() const;
    uint16_t max_read_speed() const;
    uint16_t max_write_speed() const;
    uint32_t readable_end() const;  // first block past what can be read
    bool block_written(uint32_t lba) const;
    void start_background(uint32_t polls);
    RecordedLayout& active_layout();  // the simulated copy while a test write runs
    void reset_write_parameters();
    bool test_write() const;
    bool multi_session_allowed() const;
    void build_mode_page(uint8_t page, uint8_t page_control, std::vector<uint8_t>& out) const;

    std::filesystem::path folder_;
    RecorderFaults faults_;
    std::function<void(uint32_t)> sleeper_;

    std::optional<CueSheet> cue_;
    std::optional<RecordedLayout> layout_;
    std::optional<RecordedLayout> simulated_layout_;  // test write: changes that are never stored
    std::unique_ptr<std::fstream> data_file_;
    bool stored_layout_behind_ = false;   // writes went to the data after the layout was last stored
    bool storing_while_writing_ = false;  // the stored layout is marked as stored while writing
    uint32_t blocks_since_store_ = 0;
    std::chrono::steady_clock::time_point last_store_{};

    bool tray_open_ = false;
    bool removal_prevented_ = false;
    bool medium_removed_by_fault_ = false;
    uint32_t commands_seen_ = 0;
    int becoming_ready_ = 0;          // commands that still see "becoming ready" after a load
    bool unit_attention_ = false;     // "medium may have changed" pending
    uint32_t background_polls_left_ = 0;
    uint32_t background_polls_total_ = 0;
    SenseCode deferred_sense_ = sense::kNone;  // what REQUEST SENSE returns next

    // Analogue playback of an audio disc: only its state is emulated (no sound leaves the drive). A play
    // moves on at 75 sectors a second of the steady clock and completes by itself at its end.
    enum class AudioStatus : uint8_t { None = 0x15, Playing = 0x11, Paused = 0x12, Completed = 0x13 };
    void follow_play();  // brings play_lba_ and audio_status_ up to now
    AudioStatus audio_status_ = AudioStatus::None;
    uint32_t play_lba_ = 0;
    uint32_t play_end_lba_ = 0;
    uint32_t play_from_lba_ = 0;                         // where the running stretch of play began
    std::chrono::steady_clock::time_point play_from_{};  // and when

    uint16_t read_speed_kbps_ = 0;
    uint16_t write_speed_kbps_ = 0;
    std::array<uint8_t, 52> write_parameters_{};  // mode page 05, page code and length included
};

}  // namespace sorvin::scsi

#include "platform/drives/cd_audio_disc.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/scsi/cue_sheet.h"

namespace sorvin::drives {

namespace {

// cdparanoia reports through a callback without a context pointer; the rip running on this thread
// counts its events here.
thread_local uint32_t* t_paranoia_errors = nullptr;
thread_local bool t_paranoia_read_failed = false;

// cdparanoia's drive reads pass through counted_read_audio while a rip on this thread reads: it counts
// them and hands them to the drive's own read.
struct CountedReads {
    long (*read_audio)(cdrom_drive_t*, void*, lsn_t, long) = nullptr;
    CdAudioDisc::DriveReads* counts = nullptr;
};
thread_local CountedReads t_counted_reads;

void count_read(CdAudioDisc::DriveReads& counts, long asked, long delivered) {
    ++counts.reads;
    if (delivered > 0) counts.sectors += static_cast<uint64_t>(delivered);
    counts.largest = std::max(counts.largest, static_cast<uint32_t>(asked));
}

// Counts the drive reads cdparanoia makes on this thread while it lives.
class CountingReads {
public:
    CountingReads(long (*read_audio)(cdrom_drive_t*, void*, lsn_t, long), CdAudioDisc::DriveReads& counts) {
        t_counted_reads = {read_audio, &counts};
    }
    ~CountingReads() { t_counted_reads = {}; }
    CountingReads(const CountingReads&) = delete;
    CountingReads& operator=(const CountingReads&) = delete;
};

long counted_read_audio(cdrom_drive_t* drive, void* buffer, lsn_t begin, long sectors) {
    const long delivered = t_counted_reads.read_audio(drive, buffer, begin, sectors);
    if (t_counted_reads.counts) count_read(*t_counted_reads.counts, sectors, delivered);
    return delivered;
}

constexpr int kDefaultRetries = 20;
constexpr int kMaxReadSectors = 75;

void paranoia_callback(long, paranoia_cb_mode_t mode) {
    if (mode == PARANOIA_CB_READERR) t_paranoia_read_failed = true;
    if (t_paranoia_errors && (mode == PARANOIA_CB_SKIP || mode == PARANOIA_CB_FIXUP_EDGE ||
                              mode == PARANOIA_CB_FIXUP_ATOM || mode == PARANOIA_CB_DRIFT ||
                              mode == PARANOIA_CB_FIXUP_DROPPED || mode == PARANOIA_CB_FIXUP_DUPED))
        ++*t_paranoia_errors;
}

void quiet_libcdio() {
    static std::once_flag once;
    std::call_once(once, [] { cdio_loglevel_default = CDIO_LOG_ERROR; });
}

bool ends_with_cue(const std::string& source) {
    return source.size() >= 4 && strcasecmp(source.c_str() + source.size() - 4, ".cue") == 0;
}

std::string msf_text(uint32_t lba) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", lba / (75 * 60), lba / 75 % 60, lba % 75);
    return text;
}

// The sheet as libcdio's image driver reads it without fail: upper-case keywords, no byte order mark, only
// the lines that carry the layout. The driver takes the image's name from the sheet's own name (x.cue ->
// x.bin), whatever the FILE line says, so both go into a private folder as "disc.cue" and "disc.bin".
std::string canonical_cue_text(const scsi::CueSheet& sheet) {
    std::string text = "FILE \"disc.bin\" BINARY\n";
    for (const auto& track : sheet.tracks) {
        char head[32];
        std::snprintf(head, sizeof head, "  TRACK %02d ", track.number);
        text += head;
        text += track.mode == scsi::CueTrackMode::Audio      ? "AUDIO\n"
                : track.mode == scsi::CueTrackMode::Mode1Raw ? "MODE1/2352\n"
                                                             : "MODE1/2048\n";
        text += "    INDEX 01 " + msf_text(track.start_lba) + "\n";
    }
    return text;
}

// The private folder of one open image: "disc.cue" (the canonical sheet) and "disc.bin" (a link to the
// image). Empty when it could not be made (a full or missing temporary folder).
std::string make_canonical_image(const scsi::CueSheet& sheet) {
    std::string folder = (std::filesystem::temp_directory_path() / "sorvin-cd-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) return {};
    std::error_code ec;
    std::filesystem::create_symlink(std::filesystem::absolute(sheet.image_file, ec), folder + "/disc.bin", ec);
    const std::string text = canonical_cue_text(sheet);
    const int fd = ec ? -1 : ::open((folder + "/disc.cue").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) ::close(fd);
    if (!written) {
        std::filesystem::remove_all(folder, ec);
        return {};
    }
    return folder;
}

}  // namespace

struct CdAudioDisc::Handles {
    CdIo_t* cdio = nullptr;
    cdrom_drive_t* drive = nullptr;
    long (*drive_read_audio)(cdrom_drive_t*, void*, lsn_t, long) = nullptr;  // the drive's own read
    cdrom_paranoia_t* paranoia = nullptr;
    std::string private_folder;  // a virtual drive's canonical image, removed with the handles

    void close_paranoia() {
        if (paranoia) cdio_paranoia_free(paranoia);
        paranoia = nullptr;
        if (drive) cdio_cddap_close_no_free_cdio(drive);
        drive = nullptr;
    }
    ~Handles() {
        close_paranoia();
        if (cdio) cdio_destroy(cdio);
        std::error_code ignored;
        if (!private_folder.empty()) std::filesystem::remove_all(private_folder, ignored);
    }
};

CdAudioDisc::CdAudioDisc(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
CdAudioDisc::~CdAudioDisc() = default;

std::unique_ptr<CdAudioDisc> CdAudioDisc::open(const std::string& source) {
    if (source.empty()) return nullptr;
    quiet_libcdio();
    auto handles = std::make_unique<Handles>();
    if (ends_with_cue(source)) {
        // A virtual drive's sheet is read by the one cue sheet reader the emulated recorder uses too, so the
        // track list, the drive's answers and ripping agree; libcdio gets the layout in its plainest form.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(source, ec)) return nullptr;
        scsi::CueSheet sheet;
        try {
            sheet = scsi::load_cue_sheet(source);
        } catch (const scsi::CueSheetError&) {
            return nullptr;  // no usable disc; cue_sheet_problem() tells why
        }
        handles->private_folder = make_canonical_image(sheet);
        if (handles->private_folder.empty()) return nullptr;
        handles->cdio = cdio_open((handles->private_folder + "/disc.cue").c_str(), DRIVER_BINCUE);
    } else {
        handles->cdio = cdio_open(source.c_str(), DRIVER_DEVICE);
    }
    if (!handles->cdio) return nullptr;
    const track_t first = cdio_get_first_track_num(handles->cdio);
    const track_t count = cdio_get_num_tracks(handles->cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0) return nullptr;

    std::unique_ptr<CdAudioDisc> disc(new CdAudioDisc(std::move(handles)));
    for (track_t t = first; t < first + count; ++t) {
        const lsn_t start = cdio_get_track_lsn(disc->handles_->cdio, t);
        if (start == CDIO_INVALID_LSN) return nullptr;
        const bool audio = cdio_get_track_format(disc->handles_->cdio, t) == TRACK_FORMAT_AUDIO;
        disc->toc_.push_back({static_cast<uint32_t>(start), static_cast<uint8_t>(audio ? 0 : 4), static_cast<uint8_t>(t)});
    }
    const lsn_t leadout = cdio_get_track_lsn(disc->handles_->cdio, CDIO_CDROM_LEADOUT_TRACK);
    if (leadout == CDIO_INVALID_LSN) return nullptr;
    disc->toc_.push_back({static_cast<uint32_t>(leadout), 0, 0xAA});
    return disc;
}

std::string CdAudioDisc::cue_sheet_problem(const std::string& source) {
    std::error_code ec;
    if (!ends_with_cue(source) || !std::filesystem::is_regular_file(source, ec)) return {};
    try {
        scsi::load_cue_sheet(source);
    } catch (const scsi::CueSheetError& error) {
        return error.what();
    }
    return {};
}

void CdAudioDisc::open_ripper(uint32_t first, uint32_t end, const RipSettings& settings) {
    close_ripper();
    next_ = first;
    end_ = end;
    paranoid_ = settings.paranoid || settings.jitter_correction || settings.multi_read_count > 0;
    read_sectors_ = std::clamp(settings.read_sectors, 0, kMaxReadSectors);
    retries_ = settings.multi_read_count > 0 ? settings.multi_read_count : kDefaultRetries;
    jitter_errors_ = 0;
    drive_reads_ = {};
    if (!paranoid_) return;
    handles_->drive = cdio_cddap_identify_cdio(handles_->cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!handles_->drive || cdio_cddap_open(handles_->drive) != 0) {
        handles_->close_paranoia();
        throw CdReadError("The drive cannot be read with error correction");
    }
    if (read_sectors_ > 0) handles_->drive->nsectors = read_sectors_;
    handles_->drive_read_audio = handles_->drive->read_audio;
    handles_->drive->read_audio = counted_read_audio;
    const CountingReads counting(handles_->drive_read_audio, drive_reads_);
    handles_->paranoia = cdio_paranoia_init(handles_->drive);
    int mode = PARANOIA_MODE_DISABLE;
    if (settings.paranoid) mode = settings.paranoia_mode ? settings.paranoia_mode : PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP;
    if (settings.jitter_correction) mode |= PARANOIA_MODE_OVERLAP | PARANOIA_MODE_VERIFY;
    // Reading again until the reads agree is verification.
    if (mode == PARANOIA_MODE_DISABLE) mode = PARANOIA_MODE_VERIFY;
    cdio_paranoia_modeset(handles_->paranoia, mode);
    const int overlap = std::max(settings.overlap_sectors, settings.compare_sectors);
    if (overlap > 0) cdio_paranoia_overlapset(handles_->paranoia, overlap);
    cdio_paranoia_seek(handles_->paranoia, static_cast<int32_t>(first), SEEK_SET);
}

uint32_t CdAudioDisc::rip_chunk(uint8_t* out, uint32_t max_sectors) {
    const uint32_t count = std::min(max_sectors, end_ > next_ ? end_ - next_ : 0);
    if (count == 0) return 0;
    if (!paranoid_) {
        const uint32_t step = read_sectors_ > 0 ? static_cast<uint32_t>(read_sectors_) : count;
        for (uint32_t done = 0; done < count;) {
            const uint32_t piece = std::min(step, count - done);
            const driver_return_code_t result = cdio_read_audio_sectors(
                handles_->cdio, out + uint64_t{done} * kSectorBytes, static_cast<lsn_t>(next_ + done), piece);
            count_read(drive_reads_, piece, result == DRIVER_OP_SUCCESS ? piece : 0);
            if (result != DRIVER_OP_SUCCESS) throw CdReadError("Read error at sector " + std::to_string(next_ + done));
            done += piece;
        }
    } else {
        const CountingReads counting(handles_->drive_read_audio, drive_reads_);
        t_paranoia_errors = &jitter_errors_;
        for (uint32_t i = 0; i < count; ++i) {
            t_paranoia_read_failed = false;
            const int16_t* samples = cdio_paranoia_read_limited(handles_->paranoia, paranoia_callback, retries_);
            // A hard read error that paranoia could not repair within its retries is an error, not data.
            if (!samples || t_paranoia_read_failed) {
                t_paranoia_errors = nullptr;
                throw CdReadError("Read error at sector " + std::to_string(next_ + i));
            }
            std::memcpy(out + uint64_t{i} * kSectorBytes, samples, kSectorBytes);
        }
        t_paranoia_errors = nullptr;
    }
    next_ += count;
    return count;
}

void CdAudioDisc::close_ripper() {
    handles_->close_paranoia();
    next_ = end_ = 0;
}

}  // namespace sorvin::drives

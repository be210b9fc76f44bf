// The emulated recorder's medium commands: reading, writing, reserving and closing tracks, blanking and
// formatting.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/scsi/big_endian.h"
#include "platform/scsi/detail/reply_builder.h"
#include "platform/scsi/emulated_recorder.h"

namespace sorvin::scsi {

using detail::get_be16;
using detail::get_be24;
using detail::get_be32;

// Returns the block after everything readable. That is the lead-out for cue images, the recorded
// extent for overwrite and pressed media, and otherwise the largest track start plus recorded
// count. Blocks below it can still be unwritten in gaps between tracks, which block_written checks
// one by one.
uint32_t EmulatedRecorder::readable_end() const {
    if (cue_) return cue_->leadout_lba;
    if (!layout_) return 0;
    const auto& layout = *layout_;
    if (layout.kind().recording == Recording::Overwrite || layout.kind().recording == Recording::Pressed)
        return layout.overwrite_extent();
    uint32_t end = 0;
    for (const auto& t : layout.tracks()) end = std::max(end, t.start + t.recorded);
    return end;
}

bool EmulatedRecorder::block_written(uint32_t lba) const {
    if (!layout_) return false;
    const auto& layout = *layout_;
    if (layout.kind().recording == Recording::Overwrite || layout.kind().recording == Recording::Pressed)
        return lba < layout.overwrite_extent();
    for (const auto& t : layout.tracks())
        if (lba >= t.start && lba < t.start + t.recorded) return true;
    return false;
}

void EmulatedRecorder::read_blocks(ScsiRequest& request, Reply& reply, uint32_t lba, uint32_t count) {
    // A count of 0 succeeds and transfers nothing.
    if (count == 0) return;
    // The product is taken in 64 bits so a large count cannot wrap around.
    if (uint64_t{count} * kBlockBytes > request.data.size()) {
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    // The injected read fault applies when its block lies in lba up to lba plus count. Subtracting
    // after the lower-bound check avoids computing lba plus count. The failing block is reported.
    if (faults_.read_error_at_lba && *faults_.read_error_at_lba >= lba && *faults_.read_error_at_lba - lba < count) {
        reply.fail(sense::kUnrecoveredReadError, -1, *faults_.read_error_at_lba);
        return;
    }
    if (cue_) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t block = lba + i;
            const CueTrack* track = cue_->track_at(block);
            if (!track) {
                reply.fail(sense::kLbaOutOfRange);
                return;
            }
            if (track->is_audio()) {  // READ (10) reads user data; audio has none
                reply.fail(sense::kIllegalModeForTrack);
                return;
            }
            std::ifstream image(cue_->image_file, std::ios::binary);
            // Blocks are located as block times the track's sector size. For raw Mode 1 sectors,
            // the first 16 bytes are skipped to reach the user data. The image is reopened for
            // every block.
            const uint64_t at = uint64_t{block} * track->sector_bytes() + (track->mode == CueTrackMode::Mode1Raw ? 16 : 0);
            image.seekg(static_cast<std::streamoff>(at));
            image.read(reinterpret_cast<char*>(request.data.data()) + uint64_t{i} * kBlockBytes, kBlockBytes);
            if (!image) {
                reply.fail(sense::kUnrecoveredReadError);
                return;
            }
        }
        reply.reply.transferred = count * kBlockBytes;
        return;
    }
    // Every block is checked before anything is read, so a failure transfers no data.
    for (uint32_t i = 0; i < count; ++i) {
        if (!block_written(lba + i)) {
            reply.fail(lba + i >= layout_->capacity() ? sense::kLbaOutOfRange : sense::kLbaOutOfRange);
            return;
        }
    }
    auto& file = *data_file_;
    // Clearing the stream flags lets a seek succeed after an earlier short read set them.
    file.clear();
    file.seekg(static_cast<std::streamoff>(uint64_t{lba} * kBlockBytes));
    file.read(reinterpret_cast<char*>(request.data.data()), static_cast<std::streamsize>(uint64_t{count} * kBlockBytes));
    // Blocks inside a sparse data file that were never stored read as zeros, as recorded padding does.
    const auto got = static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0));
    std::memset(request.data.data() + got, 0, uint64_t{count} * kBlockBytes - got);
    reply.reply.transferred = count * kBlockBytes;
}

void EmulatedRecorder::read_cd(ScsiRequest& request, Reply& reply) {
    const uint32_t lba = get_be32(request.cdb, 2);
    const uint32_t count = get_be24(request.cdb, 6);
    const uint8_t fields = request.cdb[9];
    const uint8_t subchannel = request.cdb[10] & 0x07;
    // Subchannel values above 2 fail. A count of 0 succeeds without data.
    if (subchannel > 2 || count == 0) {
        if (subchannel > 2) reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    // Subchannel 1 adds 96 bytes per block, 2 adds 16 and 0 adds none. These bytes are always
    // written as zeros.
    const uint32_t sub_bytes = subchannel == 1 ? 96 : subchannel == 2 ? 16 : 0;
    if (!cue_) {
        // Written data discs: user data only.
        if ((fields & 0xF8) != 0x10) {
            reply.fail(sense::kInvalidFieldInCdb);
            return;
        }
        const uint32_t per = kBlockBytes + sub_bytes;
        if (uint64_t{count} * per > request.data.size()) {
            reply.fail(sense::kInvalidFieldInCdb);
            return;
        }
        std::vector<uint8_t> block(kBlockBytes);
        for (uint32_t i = 0; i < count; ++i) {
            // Each block is read through read_blocks as a one-block request, so the same
            // written-block checks and faults apply. The first failure becomes the reply.
            ScsiRequest one;
            one.data = block;
            Reply r;
            read_blocks(one, r, lba + i, 1);
            if (r.failed()) {
                reply = r;
                return;
            }
            std::memcpy(request.data.data() + uint64_t{i} * per, block.data(), kBlockBytes);
            std::memset(request.data.data() + uint64_t{i} * per + kBlockBytes, 0, sub_bytes);
        }
        reply.reply.transferred = count * per;
        return;
    }
    const uint8_t expected_type = (request.cdb[1] >> 2) & 0x07;  // 0 any, 1 CD-DA, 2 mode 1
    const uint32_t per = kRawSectorBytes + sub_bytes;
    // At least one field must be selected in the upper five bits of byte 9.
    if (uint64_t{count} * per > request.data.size() || (fields & 0xF8) == 0) {
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    std::ifstream image(cue_->image_file, std::ios::binary);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t block = lba + i;
        const CueTrack* track = cue_->track_at(block);
        if (!track) {
            reply.fail(sense::kLbaOutOfRange);
            return;
        }
        // Expected type 1 demands audio tracks and type 2 data tracks; 0 accepts either.
        if ((expected_type == 1 && !track->is_audio()) || (expected_type == 2 && track->is_audio())) {
            reply.fail(sense::kIllegalModeForTrack);
            return;
        }
        uint8_t* out = request.data.data() + uint64_t{i} * per;
        image.seekg(static_cast<std::streamoff>(uint64_t{block} * track->sector_bytes()));
        image.read(reinterpret_cast<char*>(out), track->sector_bytes());
        if (!image) {
            reply.fail(sense::kUnrecoveredReadError);
            return;
        }
        // When the track's sector is shorter than the per-block stride, the remainder, subchannel
        // included, is zero-filled.
        std::memset(out + track->sector_bytes(), 0, per - track->sector_bytes());
    }
    reply.reply.transferred = count * per;
}

void EmulatedRecorder::write_blocks(ScsiRequest& request, Reply& reply, uint32_t lba, uint32_t count) {
    if (!layout_ || layout_->kind().recording == Recording::Pressed) {
        reply.fail(cue_ ? sense::kCannotWriteIncompatibleFormat : sense::kCannotWriteIncompatibleFormat);
        return;
    }
    if (count == 0) return;
    if (request.direction != DataDirection::ToDevice || request.data.size() != uint64_t{count} * kBlockBytes) {
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    auto& layout = active_layout();
    // The end is summed in 64 bits so lba plus count cannot wrap past the capacity check.
    if (uint64_t{lba} + count > layout.capacity()) {
        reply.fail(sense::kLbaOutOfRange);
        return;
    }
    // A DVD+RW takes no write before its first FORMAT UNIT (MMC-6 4.5.4: "cannot write medium, incompatible
    // format"); BD-RE and DVD-RAM drives format in the background on the first write.
    if (layout.kind().profile == 0x001A && !layout.formatted()) {
        reply.fail(sense::kCannotWriteIncompatibleFormat);
        return;
    }
    // Sequential media accept a write only where the layout's can_write_sequential allows it.
    if (layout.kind().recording != Recording::Overwrite && !layout.can_write_sequential(lba, count)) {
        reply.fail(sense::kInvalidAddressForWrite);
        return;
    }
    // An injected write fault shortens the write. With lba 100, count 10 and fault 104, good is 4:
    // blocks 100 to 103 are stored, four blocks count as transferred, and block 104 is reported as
    // failed.
    uint32_t good = count;
    if (faults_.write_error_at_lba && *faults_.write_error_at_lba >= lba && *faults_.write_error_at_lba < lba + count)
        good = *faults_.write_error_at_lba - lba;
    // A test write leaves the data file alone, yet the layout still records the blocks below.
    if (!test_write() && good) {
        auto& file = *data_file_;
        file.clear();
        file.seekp(static_cast<std::streamoff>(uint64_t{lba} * kBlockBytes));
        file.write(reinterpret_cast<const char*>(request.data.data()), static_cast<std::streamsize>(uint64_t{good} * kBlockBytes));
        file.flush();
        if (!file) throw std::runtime_error("cannot store written blocks in " + folder_.string());
    }
    // The track count is compared before and after the write to tell note_written whether a new
    // track appeared.
    const size_t tracks_before = layout.tracks().size();
    if (good) layout.record_write(lba, good);
    // What the drive has written is on the disc whatever becomes of the program that sent it (a burn killed
    // on the way leaves an incomplete track holding every block written): the layout follows the data.
    if (!test_write() && good) note_written(good, layout.tracks().size() != tracks_before);
    reply.reply.transferred = good * kBlockBytes;
    if (good < count) reply.fail(sense::kWriteError, -1, lba + good);  // the block that failed
}

// Checks only that each block was written; cue images count every block as present. Nothing is
// compared.
void EmulatedRecorder::verify_blocks(Reply& reply, uint32_t lba, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (!cue_ && !block_written(lba + i)) {
            reply.fail(sense::kLbaOutOfRange);
            return;
        }
    }
}

void EmulatedRecorder::reserve_track(ScsiRequest& request, Reply& reply) {
    if (!layout_ || layout_->kind().recording == Recording::Pressed || layout_->kind().recording == Recording::Overwrite) {
        reply.fail(sense::kCannotWriteIncompatibleFormat);
        return;
    }
    if (request.cdb[1] & 0x01) {  // reservation by address (ARSV) is not offered
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    // The reservation size comes from CDB bytes 5 to 8. A refused reservation is reported as an
    // invalid track number.
    if (!active_layout().reserve_track(get_be32(request.cdb, 5))) {
        reply.fail(sense::kInvalidTrackNumber);
        return;
    }
    if (!test_write()) store_layout();
}

void EmulatedRecorder::close_track_session(ScsiRequest& request, Reply& reply) {
    if (!layout_ || layout_->kind().recording == Recording::Pressed) {
        reply.fail(sense::kCannotWriteIncompatibleFormat);
        return;
    }
    const bool immediate = request.cdb[1] & 0x01;
    const uint8_t function = request.cdb[2] & 0x07;
    const uint16_t track = get_be16(request.cdb, 4);
    auto& layout = active_layout();
    bool ok = true;
    // Overwrite media accept functions 0 to 3, 5 and 6 without changing the layout, but the layout
    // is still stored.
    if (layout.kind().recording == Recording::Overwrite) {
        // Overwrite media have no sessions; closing only ends a background format (MMC 6.3.3).
        ok = function <= 3 || function == 5 || function == 6;
    } else if (function == 1) {
        ok = layout.close_track(track);
    } else if (function == 2 || function == 3) {
        // Functions 2 and 3 leave the disc open for another session when multi-session is allowed.
        // Functions 5 and 6 always close it for good.
        ok = layout.close_session(multi_session_allowed());
    } else if (function == 5 || function == 6) {  // finalise (DVD+R and BD-R)
        ok = layout.close_session(false);
    } else {
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    if (!ok) {
        reply.fail(sense::kSessionFixationError);
        return;
    }
    if (!test_write()) store_layout();
    // The immediate bit starts a background operation that lasts the configured number of polls.
    if (immediate) start_background(faults_.background_polls);
}

void EmulatedRecorder::synchronize_cache(Reply& reply) {
    // The layout is stored even during a test write. A failed flush of the data file is reported
    // as a write error.
    store_layout();
    if (data_file_) {
        data_file_->flush();
        if (!*data_file_) reply.fail(sense::kWriteError);
    }
}

void EmulatedRecorder::blank(ScsiRequest& request, Reply& reply) {
    if (!layout_ || layout_->kind().recording != Recording::RewritableSequential) {
        // Blanking needs rewritable sequential media or profile 0x0013.
        if (!(layout_ && layout_->kind().profile == 0x0013)) {  // a DVD-RW in restricted overwrite blanks too
            reply.fail(sense::kIncompatibleMedium);
            return;
        }
    }
    const uint8_t type = request.cdb[1] & 0x07;
    const bool immediate = request.cdb[1] & 0x10;
    if (type > 1) {  // full and minimal blanking only
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    simulated_layout_.reset();
    layout_->blank();
    // After blanking, a 0x0013 medium takes the 0x0014 kind, if that profile is known.
    if (layout_->kind().profile == 0x0013)
        if (auto sequential = medium_kind_by_profile(0x0014)) layout_->change_kind(*sequential);
    // Type 0 (full) truncates the data file, while type 1 (minimal) keeps the file's bytes.
    if (type == 0 && data_file_) {  // full blank: the recorded data is gone
        data_file_.reset();
        const auto path = folder_ / "medium.data";
        data_file_ = std::make_unique<std::fstream>(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        if (!*data_file_) throw std::runtime_error("cannot recreate " + path.string());
    }
    forget_data_from(0);  // a minimal blank leaves the old blocks unreadable; they are not kept either
    store_layout();
    if (immediate) start_background(faults_.background_polls);
}

void EmulatedRecorder::format_unit(ScsiRequest& request, Reply& reply) {
    const bool format_data = request.cdb[1] & 0x10;
    const uint8_t format_code = request.cdb[1] & 0x07;
    if (!layout_) {
        reply.fail(sense::kIncompatibleMedium);
        return;
    }
    const uint16_t profile = layout_->kind().profile;
    const bool formattable = profile == 0x001A || profile == 0x0013 || profile == 0x0014 || profile == 0x0012 ||
                             profile == 0x0043 || profile == 0x0052;
    if (!formattable) {
        reply.fail(sense::kIncompatibleMedium);
        return;
    }
    // Only format code 1 with the format-data bit set is accepted, and the parameter list must
    // hold at least 12 bytes.
    if (!format_data || format_code != 1) {
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    if (request.data.size() < 12) {
        reply.fail(sense::kParameterListLengthError);
        return;
    }
    const bool immediate = request.data[1] & 0x02;
    // The format type sits in the upper six bits of byte 8, the first descriptor after the
    // four-byte header.
    const uint8_t format_type = request.data[8] >> 2;
    const bool allowed = (profile == 0x001A && format_type == 0x26) ||
                         ((profile == 0x0013 || profile == 0x0014) &&
                          (format_type == 0x00 || format_type == 0x10 || format_type == 0x15)) ||
                         (profile == 0x0013 && format_type == 0x13) ||  // quick grow of restricted overwrite
                         ((profile == 0x0012 || profile == 0x0043 || profile == 0x0052) &&
                          (format_type == 0x00 || format_type == 0x30 || format_type == 0x31));
    if (!allowed) {
        reply.fail(sense::kInvalidFieldInParameterList);
        return;
    }
    simulated_layout_.reset();
    // Only a full format of a 0x0012 medium, which must have a data file, empties the layout and
    // truncates the data file.
    if (profile == 0x0012 && format_type == 0x00 && data_file_) {
        // A full DVD-RAM format certifies every block: what was recorded is gone.
        layout_->blank();
        data_file_.reset();
        const auto path = folder_ / "medium.data";
        data_file_ = std::make_unique<std::fstream>(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
        if (!*data_file_) throw std::runtime_error("cannot recreate " + path.string());
    }
    // On 0x0014 any accepted type except 0x10 blanks the disc and turns it into the 0x0013 kind.
    // Type 0x10 keeps it sequential.
    if (profile == 0x0014 && format_type != 0x10) {  // DVD-RW to restricted overwrite
        layout_->blank();
        forget_data_from(0);
        if (auto ro = medium_kind_by_profile(0x0013)) layout_->change_kind(*ro);
    }
    // Every accepted format marks the medium formatted and stores the layout.
    layout_->set_formatted(true);
    store_layout();
    if (immediate) start_background(faults_.background_polls);
}

}  // namespace sorvin::scsi

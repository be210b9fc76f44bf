// The emulated recorder's disc description commands: disc and track information, table of contents,
// capacities.
#include <algorithm>
#include <vector>

#include "platform/scsi/big_endian.h"
#include "platform/scsi/detail/reply_builder.h"
#include "platform/scsi/emulated_recorder.h"

namespace sorvin::scsi {

using detail::get_be16;
using detail::get_be32;
using detail::put_be16;
using detail::put_be32;

namespace {

constexpr uint8_t kControlData = 0x14;   // ADR 1, data track, copy permitted
constexpr uint8_t kControlAudio = 0x10;  // ADR 1, audio track
constexpr uint32_t kMsfOffset = 150;     // LBA 0 is 00:02:00

// Appends a four-byte address to out. Without MSF it is the LBA, big-endian. With MSF it is a zero
// byte, then minute, second and frame, counted at 75 frames a second after adding the 150-frame
// offset. For example, LBA 1000 becomes 1150 frames and is written as 0, 0, 15, 25.
void put_address(std::vector<uint8_t>& out, uint32_t lba, bool msf) {
    if (!msf) {
        out.insert(out.end(), {static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                               static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba)});
        return;
    }
    const uint32_t frames = lba + kMsfOffset;
    out.insert(out.end(), {0, static_cast<uint8_t>(frames / (75 * 60)), static_cast<uint8_t>((frames / 75) % 60),
                           static_cast<uint8_t>(frames % 75)});
}

}  // namespace

// Builds the 34-byte disc information block. A loaded cue image is always described as one
// complete disc with a single session and no next-session addresses. A recorded layout reports its
// own status, session count and track range.
void EmulatedRecorder::read_disc_information(ScsiRequest& request, Reply& reply) {
    if ((request.cdb[1] & 0x07) != 0) {  // only the standard disc information block
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    std::array<uint8_t, 34> data{};
    // The length field counts the bytes after itself, so 34 minus 2 gives 32.
    put_be16(data, 0, 32);
    if (cue_) {
        data[2] = static_cast<uint8_t>(DiscStatus::Complete) | (static_cast<uint8_t>(SessionState::Complete) << 2);
        data[3] = 1;
        data[4] = 1;
        data[5] = 1;
        // The last track of the only session is the number of cue tracks, cut to one byte.
        data[6] = static_cast<uint8_t>(cue_->tracks.size());
        data[8] = 0x00;  // CD-DA or CD-ROM
        // The address fields at offsets 16 and 20 are all ones when no address is offered.
        put_be32(data, 16, 0xFFFFFFFF);
        put_be32(data, 20, 0xFFFFFFFF);
    } else {
        const auto& layout = active_layout();
        const bool erasable = layout.kind().recording == Recording::RewritableSequential ||
                              layout.kind().recording == Recording::Overwrite;
        // The low two bits hold the disc status, the next two hold the last session state, and
        // 0x10 marks rewritable-sequential or overwrite media.
        data[2] = static_cast<uint8_t>(static_cast<uint8_t>(layout.disc_status()) |
                                       (static_cast<uint8_t>(layout.last_session_state()) << 2) |
                                       (erasable ? 0x10 : 0));
        data[3] = 1;
        data[4] = static_cast<uint8_t>(layout.session_count());
        data[5] = static_cast<uint8_t>(layout.first_track_of_last_session());
        data[6] = static_cast<uint8_t>(layout.last_track_of_last_session());
        // Bytes 9 to 11 hold the high bytes of the three numbers whose low bytes sit at 4 to 6, so
        // values above 255 still arrive whole.
        data[9] = static_cast<uint8_t>(layout.session_count() >> 8);
        data[10] = static_cast<uint8_t>(layout.first_track_of_last_session() >> 8);
        data[11] = static_cast<uint8_t>(layout.last_track_of_last_session() >> 8);
        // Background format status for overwrite media: 3 = formatting complete.
        if (layout.kind().recording == Recording::Overwrite && layout.formatted()) data[7] |= 0x03;
        data[8] = 0x00;
        // Only appendable CD-family layouts give real addresses here: where the invisible track
        // starts, and the capacity.
        if (layout.appendable() && is_cd_family(layout.kind().family)) {
            put_be32(data, 16, layout.invisible_start());
            put_be32(data, 20, layout.capacity());
        } else {
            put_be32(data, 16, 0xFFFFFFFF);
            put_be32(data, 20, 0xFFFFFFFF);
        }
    }
    // The reply is cut to the allocation length in CDB bytes 7 and 8.
    reply.send(request, data, get_be16(request.cdb, 7));
}

// Returns the 36-byte track information block for one track, chosen by track number, by block
// address or by session. Every addressing case is first reduced to a TrackView, and the single
// serialisation at the end writes it out.
void EmulatedRecorder::read_track_information(ScsiRequest& request, Reply& reply) {
    const uint8_t address_type = request.cdb[1] & 0x03;
    const uint32_t number = get_be32(request.cdb, 2);
    std::array<uint8_t, 36> data{};
    put_be16(data, 0, 34);

    // This is a uniform view of a track, filled from the cue sheet, a sessionless medium, a
    // recorded track or the invisible track. It is value-initialised, so any field a case leaves
    // unset is zero or false.
    struct TrackView {
        uint32_t number, session, start, size, next_writable, free, last_recorded;
        bool blank, reserved, nwa_valid, audio, fixed_packet;
        uint32_t packet_size;
    } view{};

    if (cue_) {
        // Cue images accept only addressing by track number, from 1 to the number of cue tracks.
        if (address_type != 1 || number == 0 || number > cue_->tracks.size()) {
            reply.fail(sense::kInvalidFieldInCdb);
            return;
        }
        const auto& t = cue_->tracks[number - 1];
        // Cue tracks are finished and fully recorded. The last recorded block is start plus length
        // minus one, and no next writable address is valid.
        view = {number, 1, t.start_lba, t.length_sectors, 0, 0, t.start_lba + t.length_sectors - 1,
                false, false, false, t.is_audio(), false, 0};
    } else {
        const auto& layout = active_layout();
        const auto& tracks = layout.tracks();
        // The invisible track, the unwritten space after the listed tracks, is numbered one past
        // the last track. With three tracks it is 4.
        const uint32_t invisible = static_cast<uint32_t>(tracks.size() + 1);
        uint32_t wanted = 0;
        if (address_type == 1) {
            // Track number 0xFF asks for the invisible track.
            wanted = number == 0xFF ? invisible : number;
        } else if (address_type == 0) {  // by block address: the track holding it
            // An address that no listed track holds maps to the invisible track. Every track is
            // scanned, so the last match wins.
            wanted = invisible;
            for (size_t i = 0; i < tracks.size(); ++i)
                if (number >= tracks[i].start && number < tracks[i].end()) wanted = static_cast<uint32_t>(i + 1);
        } else if (address_type == 2) {  // by session number: the first track of that session
            const bool sessionless = layout.kind().recording == Recording::Overwrite ||
                                     layout.kind().recording == Recording::Pressed;
            wanted = 0;
            if (sessionless) {
                // Overwrite and pressed media have only session 1, which maps to track 1. Any
                // other session number fails.
                wanted = number == 1 ? 1 : 0;
            } else {
                for (size_t i = 0; i < tracks.size() && wanted == 0; ++i)
                    if (tracks[i].session == number) wanted = static_cast<uint32_t>(i + 1);
                // A session number one past the closed sessions names the open session. When no
                // track has been started in it and the disc is appendable, the invisible track
                // stands for it.
                if (wanted == 0 && number == layout.closed_sessions() + 1 && layout.appendable()) wanted = invisible;
            }
            if (wanted == 0) {
                reply.fail(sense::kInvalidFieldInCdb);
                return;
            }
        } else {
            reply.fail(sense::kInvalidFieldInCdb);
            return;
        }
        // Sessionless media expose only track 1, starting at block 0.
        if (layout.kind().recording == Recording::Overwrite || layout.kind().recording == Recording::Pressed) {
            if (wanted != 1) {
                reply.fail(sense::kInvalidFieldInCdb);
                return;
            }
            const uint32_t capacity = layout.capacity();
            const bool pressed = layout.kind().recording == Recording::Pressed;
            // A pressed disc reports its recorded extent as the size, with no free space, no valid
            // next writable address and no packets. Overwrite media report the full capacity as
            // size and free space, a valid next writable address of 0, and fixed packets of 16
            // blocks.
            const uint32_t used = pressed ? layout.overwrite_extent() : capacity;
            view = {1, 1, 0, used, 0, pressed ? 0 : capacity, layout.overwrite_extent() ? layout.overwrite_extent() - 1 : 0,
                    false, false, !pressed, false, !pressed, pressed ? 0u : 16u};
            if (pressed) view.next_writable = 0;
        } else if (wanted >= 1 && wanted <= tracks.size()) {
            const auto& t = tracks[wanted - 1];
            const bool open = !t.closed;
            // Writing may reach the end of the reservation, or the capacity if the track is
            // unreserved. Free space is that limit minus the next writable address: start 1000,
            // reserved 500 and next writable 1200 give limit 1500 and 300 blocks free.
            const uint32_t limit = t.reserved ? t.start + t.reserved : layout.capacity();
            // The last open unreserved track grows as it is written, so its size is reported up to
            // the end of the disc rather than as its current length.
            const bool is_last_unreserved = open && !t.reserved && wanted == tracks.size();
            view.number = wanted;
            view.session = t.session;
            view.start = t.start;
            view.size = is_last_unreserved ? layout.capacity() - t.start : t.size();
            view.next_writable = open ? t.next_writable() : 0;
            // On a finalised disc no next writable address is valid, even for an open track.
            view.nwa_valid = open && !layout.finalized();
            view.free = open ? limit - t.next_writable() : 0;
            view.last_recorded = t.recorded ? t.start + t.recorded - 1 : 0;
            view.blank = t.recorded == 0;
            view.reserved = t.reserved != 0;
        } else if (wanted == invisible && layout.appendable()) {
            // The invisible track runs from the first free block to capacity. It is blank,
            // writable from its start, and belongs to the session after the closed ones.
            const uint32_t start = layout.invisible_start();
            view = {invisible, layout.closed_sessions() + 1, start, layout.capacity() - start, start,
                    layout.capacity() - start, 0, true, false, true, false, false, 0};
        } else {
            reply.fail(sense::kInvalidFieldInCdb);
            return;
        }
    }
    data[2] = static_cast<uint8_t>(view.number);
    data[3] = static_cast<uint8_t>(view.session);
    // Byte 6 carries the flags: 0x80 reserved, 0x40 blank, 0x30 fixed packet, and the low bit set
    // for data.
    data[5] = view.audio ? 0x00 : 0x04;  // track mode: audio, or data recorded uninterrupted
    data[6] = static_cast<uint8_t>((view.reserved ? 0x80 : 0) | (view.blank ? 0x40 : 0) |
                                   (view.fixed_packet ? 0x30 : 0) | (view.audio ? 0x00 : 0x01));
    // The valid bit for the last recorded address follows from a nonzero last_recorded, so a value
    // of 0 reads as absent.
    data[7] = static_cast<uint8_t>((view.nwa_valid ? 0x01 : 0) | (view.last_recorded ? 0x02 : 0));
    put_be32(data, 8, view.start);
    // The next writable address is written as 0 whenever its valid bit is clear.
    put_be32(data, 12, view.nwa_valid ? view.next_writable : 0);
    put_be32(data, 16, view.free);
    put_be32(data, 20, view.packet_size);
    put_be32(data, 24, view.size);
    put_be32(data, 28, view.last_recorded);
    // Bytes 32 and 33 hold the high bytes of the track and session numbers written at bytes 2 and
    // 3.
    data[32] = static_cast<uint8_t>(view.number >> 8);
    data[33] = static_cast<uint8_t>(view.session >> 8);
    reply.send(request, data, get_be16(request.cdb, 7));
}

// Answers READ TOC in formats 0, 1 and 4. For formats 0 and 1 it first gathers TocTrack entries
// and a lead-out from the cue sheet or the layout, and all addresses follow the MSF bit in CDB
// byte 1.
void EmulatedRecorder::read_toc(ScsiRequest& request, Reply& reply) {
    const bool msf = request.cdb[1] & 0x02;
    const uint8_t format = request.cdb[2] & 0x0F;
    const uint8_t start_track = request.cdb[6];

    struct TocTrack {
        uint8_t number;
        uint32_t start;
        bool audio;
        uint32_t session;
    };
    std::vector<TocTrack> toc;
    uint32_t leadout = 0;
    // The session count stays 1 for cue images and sessionless media.
    uint32_t sessions = 1;
    if (cue_) {
        for (const auto& t : cue_->tracks) toc.push_back({static_cast<uint8_t>(t.number), t.start_lba, t.is_audio(), 1});
        leadout = cue_->leadout_lba;
    } else {
        const auto& layout = active_layout();
        if (layout.kind().recording == Recording::Overwrite || layout.kind().recording == Recording::Pressed) {
            // An unformatted overwrite medium has no table of contents.
            if (layout.kind().recording == Recording::Overwrite && !layout.formatted()) {
                reply.fail(sense::kInvalidFieldInCdb);
                return;
            }
            // Sessionless media appear as one data track at block 0. The lead-out is at capacity
            // for overwrite media and at the recorded extent for pressed ones.
            toc.push_back({1, 0, false, 1});
            leadout = layout.kind().recording == Recording::Overwrite ? layout.capacity() : layout.overwrite_extent();
        } else {
            // Only closed sessions are in the table of contents.
            for (size_t i = 0; i < layout.tracks().size(); ++i) {
                const auto& t = layout.tracks()[i];
                // Tracks are listed in session order, so the first track of an open session ends
                // the list. The lead-out then lies at the end of the last closed track.
                if (t.session > layout.closed_sessions()) break;
                toc.push_back({static_cast<uint8_t>(i + 1), t.start, false, t.session});
                leadout = t.end();
            }
            sessions = layout.closed_sessions();
        }
    }

    // The reply begins with a four-byte header; each format fills bytes 2 and 3 and appends its
    // descriptors after them.
    std::vector<uint8_t> data(4);
    if (format == 0) {
        if (toc.empty()) {
            reply.fail(sense::kInvalidFieldInCdb);  // blank disc: no table of contents
            return;
        }
        // A starting track past the last one fails, except 0xAA, which asks for the lead-out
        // alone.
        if (start_track > toc.back().number && start_track != 0xAA) {
            reply.fail(sense::kInvalidFieldInCdb);
            return;
        }
        data[2] = toc.front().number;
        data[3] = toc.back().number;
        for (const auto& t : toc) {
            // Tracks below the starting track are skipped, so a starting track of 0 lists them
            // all. With 0xAA no track descriptor is written.
            if (t.number < start_track && start_track != 0xAA) continue;
            if (start_track == 0xAA) break;
            data.insert(data.end(), {0, t.audio ? kControlAudio : kControlData, t.number, 0});
            put_address(data, t.start, msf);
        }
        // The lead-out descriptor always ends the list, as track 0xAA with the data control value.
        data.insert(data.end(), {0, kControlData, 0xAA, 0});
        put_address(data, leadout, msf);
    } else if (format == 1) {
        if (toc.empty()) {
            reply.fail(sense::kInvalidFieldInCdb);
            return;
        }
        // Format 1 names sessions 1 to sessions and gives one descriptor: the first track whose
        // session equals the last closed session.
        data[2] = 1;
        data[3] = static_cast<uint8_t>(sessions);
        const auto first_of_last =
            std::find_if(toc.begin(), toc.end(), [&](const TocTrack& t) { return t.session == sessions; });
        data.insert(data.end(), {0, first_of_last->audio ? kControlAudio : kControlData, first_of_last->number, 0});
        put_address(data, first_of_last->start, msf);
    } else if (format == 4) {
        // ATIP exists only on recordable CDs.
        const bool recordable_cd = !cue_ && is_cd_family(family()) && layout_->kind().recording != Recording::Pressed;
        if (!recordable_cd) {
            reply.fail(sense::kInvalidFieldInCdb);
            return;
        }
        std::array<uint8_t, 24> atip{};
        atip[0] = 0xD0;  // indicative target writing power, bit 7 always set
        // Bit 0x40 is added for rewritable sequential media.
        atip[2] = static_cast<uint8_t>(0x80 | (layout_->kind().recording == Recording::RewritableSequential ? 0x40 : 0));
        atip[4] = 97;  // lead-in start 97:26:66 (a common CD-R value)
        atip[5] = 26;
        atip[6] = 66;
        atip[8] = 79;  // last possible lead-out start 79:59:74
        atip[9] = 59;
        atip[10] = 74;
        data.insert(data.end(), atip.begin(), atip.end());
    } else {
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    reply.send_sized(request, data, 2);
}

// Reports the last readable block, which is readable_end minus one, and the block size. When
// nothing is readable the address is 0. The reply is always 8 bytes.
void EmulatedRecorder::read_capacity(ScsiRequest& request, Reply& reply) {
    std::array<uint8_t, 8> data{};
    const uint32_t end = readable_end();
    put_be32(data, 0, end ? end - 1 : 0);
    put_be32(data, 4, kBlockBytes);
    reply.send(request, data, data.size());
}

// Builds the format capacity list: a four-byte header, then 8-byte descriptors. The
// current/maximum descriptor always comes first, followed by the format types the medium's profile
// allows.
void EmulatedRecorder::read_format_capacities(ScsiRequest& request, Reply& reply) {
    std::vector<uint8_t> data(4);
    // Each descriptor holds a block count, a type byte and a three-byte parameter. Format types
    // are shifted left by 2 into the upper six bits of the type byte; format_unit reads them back
    // with a right shift of 2.
    const auto add = [&](uint32_t blocks, uint8_t type_byte, uint32_t parameter) {
        std::array<uint8_t, 8> d{};
        put_be32(d, 0, blocks);
        d[4] = type_byte;
        d[5] = static_cast<uint8_t>(parameter >> 16);
        d[6] = static_cast<uint8_t>(parameter >> 8);
        d[7] = static_cast<uint8_t>(parameter);
        data.insert(data.end(), d.begin(), d.end());
    };
    // With no medium, a medium removed by an injected fault, or a cue image, only an all-ones
    // count is listed.
    if (!has_medium() || medium_removed_by_fault_ || cue_) {
        add(0xFFFFFFFF, 0x03, kBlockBytes);  // current/maximum descriptor: no medium
    } else {
        const auto& layout = *layout_;
        const uint32_t capacity = layout.capacity();
        // Type 0x02 means formatted and 0x01 unformatted. Overwrite media use their formatted
        // flag, and other media count as formatted once the disc is not empty.
        const bool formatted = layout.kind().recording == Recording::Overwrite ? layout.formatted()
                                                                              : layout.disc_status() != DiscStatus::Empty;
        add(capacity, formatted ? 0x02 : 0x01, kBlockBytes);
        switch (layout.kind().profile) {
            case 0x001A: add(capacity, 0x26 << 2, 0); break;                  // DVD+RW full format
            case 0x0013:
            case 0x0014:
                add(capacity, 0x00 << 2, kBlockBytes);                       // full format
                add(capacity, 0x10 << 2, 16);                                // full, sequential
                add(capacity, 0x15 << 2, 16);                                // quick
                break;
            case 0x0012:
            case 0x0043:
            case 0x0052: add(capacity, 0x00 << 2, kBlockBytes); break;
            default: break;
        }
    }
    // The list length counts only descriptor bytes. Profile 0x0013 gives four descriptors, so the
    // value is 32.
    data[3] = static_cast<uint8_t>(data.size() - 4);
    reply.send(request, data, get_be16(request.cdb, 7));
}

// Accepts the command only on DVD media. The parameter length in CDB bytes 8 and 9 must be at
// least 4 and no more than the data sent, and the format code in byte 7 must be 0x0F, 0x04 or
// 0x05.
void EmulatedRecorder::send_dvd_structure(ScsiRequest& request, Reply& reply) {
    if (family() != MediumFamily::DVD) {
        reply.fail(sense::kIncompatibleMedium);
        return;
    }
    const size_t length = get_be16(request.cdb, 8);
    if (length > request.data.size() || length < 4) {
        reply.fail(sense::kParameterListLengthError);
        return;
    }
    if (request.cdb[7] != 0x0F && request.cdb[7] != 0x04 && request.cdb[7] != 0x05) {
        reply.fail(sense::kInvalidFieldInCdb);
    }
}

}  // namespace sorvin::scsi

// The emulated recorder's identification and parameter commands: INQUIRY, GET CONFIGURATION, mode pages,
// speeds, buffer and mechanism status. These answer with or without a disc.
#include <algorithm>
#include <cstring>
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

constexpr uint8_t kPageWriteParameters = 0x05;
constexpr uint8_t kPageCapabilities = 0x2A;
constexpr uint8_t kPageErrorRecovery = 0x01;
constexpr uint8_t kAllPages = 0x3F;

void append_feature(std::vector<uint8_t>& out, uint16_t code, uint8_t version, bool current,
                    std::initializer_list<uint8_t> data) {
    out.push_back(static_cast<uint8_t>(code >> 8));
    out.push_back(static_cast<uint8_t>(code));
    // Version in bits 5-2, persistent bit 1 for the features a drive always has, current bit 0.
    const bool persistent = code <= 0x0003;
    out.push_back(static_cast<uint8_t>((version << 2) | (persistent ? 0x02 : 0) | (current ? 0x01 : 0)));
    out.push_back(static_cast<uint8_t>(data.size()));
    out.insert(out.end(), data);
}

}  // namespace

void EmulatedRecorder::inquiry(ScsiRequest& request, Reply& reply) {
    if (request.cdb[1] & 0x01) {  // vital product data pages: none offered
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    std::array<uint8_t, 96> data{};
    data[0] = 0x05;  // peripheral device type: CD/DVD device
    data[1] = 0x80;  // removable medium
    data[2] = 0x05;  // SPC-3
    data[3] = 0x02;  // response data format 2
    data[4] = static_cast<uint8_t>(data.size() - 5);
    std::memcpy(&data[8], "SORVIN  ", 8);
    std::memcpy(&data[16], "Virtual Recorder", 16);
    std::memcpy(&data[32], "1.00", 4);
    const size_t allocation = get_be16(request.cdb, 3);
    reply.send(request, data, allocation);
}

void EmulatedRecorder::get_configuration(ScsiRequest& request, Reply& reply) {
    const uint8_t rt = request.cdb[1] & 0x03;
    if (rt == 3) {
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    const uint16_t start = get_be16(request.cdb, 2);
    const uint16_t profile = current_profile();
    const auto kind = medium_kind_by_profile(profile);
    const bool present = profile != 0;
    const auto is = [&](std::initializer_list<uint16_t> profiles) {
        return std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
    };
    const bool cd = present && kind && is_cd_family(kind->family);
    const bool dvd = present && kind && kind->family == MediumFamily::DVD;
    const bool bd = present && kind && kind->family == MediumFamily::BD;
    const bool hddvd = present && kind && kind->family == MediumFamily::HDDVD;
    const bool writable_now = present && kind && kind->recording != Recording::Pressed;

    std::vector<uint8_t> features;
    const auto add = [&](uint16_t code, uint8_t version, bool current, std::initializer_list<uint8_t> data) {
        const bool wanted = rt == 2 ? code == start : code >= start && (rt == 0 || current);
        if (wanted) append_feature(features, code, version, current, data);
    };

    // Feature 0000h: every profile the drive knows, the current one marked.
    {
        std::vector<uint8_t> list;
        std::vector<uint16_t> seen;
        for (const auto& k : all_medium_kinds()) {
            if (std::find(seen.begin(), seen.end(), k.profile) != seen.end()) continue;
            seen.push_back(k.profile);
            list.push_back(static_cast<uint8_t>(k.profile >> 8));
            list.push_back(static_cast<uint8_t>(k.profile));
            list.push_back(k.profile == profile ? 0x01 : 0x00);
            list.push_back(0);
        }
        const bool wanted = rt == 2 ? start == 0 : start == 0;
        if (wanted) {
            features.insert(features.end(), {0x00, 0x00, 0x03, static_cast<uint8_t>(list.size())});
            features.insert(features.end(), list.begin(), list.end());
        }
    }
    add(0x0001, 2, true, {0, 0, 0, 2, 0x01, 0, 0, 0});          // core: ATAPI, DBE
    add(0x0002, 1, true, {0x02, 0, 0, 0});                      // morphing: OCEvent
    add(0x0003, 0, true, {0x29, 0, 0, 0});                      // removable medium: tray, eject, lock
    add(0x0010, 0, present, {0, 0, 0x08, 0, 0, 0x10, 0x01, 0}); // random readable: 2048-byte blocks
    add(0x001D, 0, present, {});                                // multi-read
    add(0x001E, 2, cd, {0x00, 0, 0, 0});                        // CD read
    add(0x001F, 0, dvd, {});                                    // DVD read
    add(0x0020, 0, writable_now && kind->recording == Recording::Overwrite,
        {0, 0, 0, 0, 0, 0, 0x08, 0, 0x00, 0x10, 0x01, 0});       // random writable
    add(0x0021, 1, writable_now && kind->recording != Recording::Overwrite && (cd || is({0x11, 0x14})),
        {0x00, 0x01, 0, 0x01, 0x10});                           // incremental streaming writable
    add(0x0023, 0, is({0x13, 0x14, 0x1A, 0x12, 0x43}), {});     // formattable
    add(0x0024, 0, is({0x12, 0x43}), {});                       // hardware defect management
    add(0x0026, 0, is({0x13}), {});                             // restricted overwrite
    add(0x002A, 1, is({0x1A}), {0x01, 0, 0, 0});                // DVD+RW: write
    add(0x002B, 0, is({0x1B}), {0x01, 0, 0, 0});                // DVD+R: write
    // Byte 0 of the CD and DVD-R write features: BUF, test write (bit 2, unless the drive lacks it), CD-RW/DVD-RW.
    const uint8_t write_bits = faults_.no_test_write ? 0x42 : 0x46;
    add(0x002D, 2, is({0x09, 0x0A}), {write_bits, 0, 0x00, 0x0F});  // CD track at once
    add(0x002E, 1, is({0x09, 0x0A}), {0x46, 0, 0x09, 0xA0});    // CD mastering (session at once)
    add(0x002F, 2, is({0x11, 0x14}), {write_bits, 0, 0, 0});    // DVD-R/-RW write
    add(0x003B, 0, is({0x2B}), {0x01, 0, 0, 0});                // DVD+R dual layer: write
    add(0x0040, 1, bd, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0, 0,
                        0, 0x0E, 0, 0, 0, 0, 0, 0});             // BD read: BD-ROM, BD-R, BD-RE class 0
    add(0x0041, 1, bd && writable_now, {0, 0, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0x0E, 0, 0, 0, 0, 0, 0});
    add(0x0050, 0, hddvd, {0x01, 0, 0x01, 0});                  // HD DVD read
    add(0x0051, 0, hddvd && writable_now, {0x01, 0, 0x01, 0});  // HD DVD write
    add(0x0107, 4, present, {0x1F, 0, 0, 0});                   // real-time streaming

    std::vector<uint8_t> data(8);
    put_be32(data, 0, static_cast<uint32_t>(4 + features.size()));
    put_be16(data, 6, profile);
    data.insert(data.end(), features.begin(), features.end());
    reply.send(request, data, get_be16(request.cdb, 7));
}

void EmulatedRecorder::get_event_status(ScsiRequest& request, Reply& reply) {
    if (!(request.cdb[1] & 0x01)) {  // only polled operation is supported
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    std::vector<uint8_t> data(4);
    data[3] = 0x10;  // supported classes: media
    if (request.cdb[4] & 0x10) {
        data[2] = 0x04;  // media event class
        data.insert(data.end(), {0x00, static_cast<uint8_t>((tray_open_ ? 0x01 : 0) | (has_medium() ? 0x02 : 0)),
                                 0x00, 0x00});
    } else {
        data[2] = 0x80;  // no event available
    }
    reply.send_sized(request, data, 2);
}

void EmulatedRecorder::mechanism_status(ScsiRequest& request, Reply& reply) {
    std::array<uint8_t, 8> data{};
    data[1] = tray_open_ ? 0x10 : 0x00;  // door open bit, mechanism idle
    data[5] = 0;                          // no changer slots
    reply.send(request, data, get_be16(request.cdb, 8));
}

void EmulatedRecorder::reset_write_parameters() {
    write_parameters_.fill(0);
    write_parameters_[0] = kPageWriteParameters;
    write_parameters_[1] = 0x32;
    write_parameters_[2] = 0x41;  // BUFE, track at once
    write_parameters_[3] = 0x04;  // single session, data track (mode 1 or 2, uninterrupted)
    write_parameters_[4] = 0x08;  // mode 1, 2048-byte user data
    put_be16(write_parameters_, 14, 150);  // audio pause length
}

bool EmulatedRecorder::test_write() const { return write_parameters_[2] & 0x10; }
bool EmulatedRecorder::multi_session_allowed() const { return (write_parameters_[3] >> 6) == 3; }

void EmulatedRecorder::build_mode_page(uint8_t page, uint8_t page_control, std::vector<uint8_t>& out) const {
    const bool changeable = page_control == 1;
    if (page == kPageErrorRecovery) {
        std::array<uint8_t, 12> p{kPageErrorRecovery, 10};
        if (!changeable) p[3] = 0x01;  // read retry count
        out.insert(out.end(), p.begin(), p.end());
    } else if (page == kPageWriteParameters) {
        std::array<uint8_t, 52> p{};
        if (changeable) {
            p = {};
            p[0] = kPageWriteParameters;
            p[1] = 0x32;
            p[2] = faults_.no_test_write ? 0x6F : 0x7F;  // the test-write bit only where the drive has it
            p[3] = 0xFF;
            p[4] = 0x0F;
            p[5] = 0xFF;
            p[8] = 0xFF;
            std::fill(p.begin() + 10, p.begin() + 16, 0xFF);
        } else {
            p = write_parameters_;
        }
        out.insert(out.end(), p.begin(), p.end());
    } else if (page == kPageCapabilities) {
        constexpr uint16_t kSpeeds = 4;
        std::vector<uint8_t> p(32 + 4 * kSpeeds);
        p[0] = kPageCapabilities;
        p[1] = static_cast<uint8_t>(p.size() - 2);
        if (!changeable) {
            p[2] = 0x3F;  // reads CD-R, CD-RW, method 2, DVD-ROM, DVD-R, DVD-RAM
            p[3] = faults_.no_test_write ? 0x33 : 0x37;  // writes CD-R, CD-RW, (test write,) DVD-R, DVD-RAM
            p[4] = 0xF0;  // buffer-underrun protection, multi-session, mode 2 form 2 and form 1
            p[5] = 0x03;  // CD-DA commands, accurate CD-DA stream
            p[6] = 0x29;  // tray loading, eject, lock
            p[7] = 0x03;  // separate volume and channel mute
            const uint16_t max_read = max_read_speed();
            const uint16_t max_write = max_write_speed();
            const bool current = page_control == 0;
            const uint16_t cur_read = current && read_speed_kbps_ ? read_speed_kbps_ : max_read;
            const uint16_t cur_write = current && write_speed_kbps_ ? write_speed_kbps_ : max_write;
            put_be16(p, 8, max_read);
            put_be16(p, 10, 256);                 // volume levels
            put_be16(p, 12, kBufferBytes / 1024);  // buffer size in KB
            put_be16(p, 14, cur_read);
            put_be16(p, 18, max_write);
            put_be16(p, 20, cur_write);
            put_be16(p, 28, cur_write);
            put_be16(p, 30, kSpeeds);
            for (uint16_t i = 0; i < kSpeeds; ++i)
                put_be16(p, 32 + 4 * i + 2, static_cast<uint16_t>(max_write * (kSpeeds - i) / kSpeeds));
        }
        out.insert(out.end(), p.begin(), p.end());
    }
}

void EmulatedRecorder::mode_sense(ScsiRequest& request, Reply& reply) {
    const uint8_t page_control = request.cdb[2] >> 6;
    const uint8_t page = request.cdb[2] & 0x3F;
    if (page_control == 3) {
        reply.fail(sense::kSavingParametersNotSupported);
        return;
    }
    std::vector<uint8_t> data(8);  // mode parameter header (10), no block descriptor
    if (page == kAllPages) {
        for (uint8_t p : {kPageErrorRecovery, kPageWriteParameters, kPageCapabilities})
            build_mode_page(p, page_control, data);
    } else if (page == kPageErrorRecovery || page == kPageWriteParameters || page == kPageCapabilities) {
        build_mode_page(page, page_control, data);
    } else {
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    reply.send_sized(request, data, 2);
}

void EmulatedRecorder::mode_select(ScsiRequest& request, Reply& reply) {
    if (!(request.cdb[1] & 0x10) || (request.cdb[1] & 0x01)) {  // page format required, saving not supported
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    const size_t length = get_be16(request.cdb, 7);
    if (length == 0) return;
    if (length < 8 || length > request.data.size()) {
        reply.fail(sense::kParameterListLengthError);
        return;
    }
    const std::span<const uint8_t> list(request.data.data(), length);
    const size_t block_descriptors = get_be16(list, 6);
    if (block_descriptors != 0 && block_descriptors != 8) {
        reply.fail(sense::kInvalidFieldInParameterList);
        return;
    }
    size_t at = 8 + block_descriptors;
    while (at + 2 <= length) {
        const uint8_t page = list[at] & 0x3F;
        const size_t page_length = list[at + 1];
        if (at + 2 + page_length > length) {
            reply.fail(sense::kParameterListLengthError);
            return;
        }
        const auto body = list.subspan(at, 2 + page_length);
        if (page == kPageWriteParameters) {
            if (page_length < 0x32 - 0x0A) {  // the fields up to the audio pause length must be there
                reply.fail(sense::kInvalidFieldInParameterList);
                return;
            }
            const uint8_t write_type = body[2] & 0x0F;
            const uint8_t block_type = body[4] & 0x0F;
            const bool valid_block_type = block_type <= 3 || (block_type >= 8 && block_type <= 13);
            const bool refused_test_write = faults_.no_test_write && (body[2] & 0x10);
            if (write_type > 4 || !valid_block_type || refused_test_write) {
                reply.fail(sense::kInvalidFieldInParameterList);
                return;
            }
            const size_t n = std::min(body.size(), write_parameters_.size());
            std::copy_n(body.begin(), n, write_parameters_.begin());
            write_parameters_[0] = kPageWriteParameters;
            write_parameters_[1] = 0x32;
            // A test write works on a copy of the disc's layout that is never stored.
            if (test_write() && layout_ && !simulated_layout_) simulated_layout_ = *layout_;
            if (!test_write()) simulated_layout_.reset();
        } else if (page != kPageErrorRecovery && page != kPageCapabilities) {
            reply.fail(sense::kInvalidFieldInParameterList);
            return;
        }
        at += 2 + page_length;
    }
}

void EmulatedRecorder::read_buffer_capacity(ScsiRequest& request, Reply& reply) {
    std::array<uint8_t, 12> data{};
    if (request.cdb[1] & 0x01) {  // block form: available blocks
        put_be16(data, 0, 10);
        put_be32(data, 8, kBufferBytes / kBlockBytes);
    } else {
        put_be16(data, 0, 10);
        put_be32(data, 4, kBufferBytes);
        put_be32(data, 8, kBufferBytes);  // writes go straight through: the buffer is always empty
    }
    reply.send(request, data, get_be16(request.cdb, 7));
}

void EmulatedRecorder::set_cd_speed(ScsiRequest& request, Reply&) {
    const uint16_t read = get_be16(request.cdb, 2);
    const uint16_t write = get_be16(request.cdb, 4);
    // 0xFFFF asks for the fastest speed; anything above the maximum is cut to it (MMC 6.47).
    read_speed_kbps_ = read == 0xFFFF ? 0 : std::min(read, max_read_speed());
    write_speed_kbps_ = write == 0xFFFF ? 0 : std::min(write, max_write_speed());
}

void EmulatedRecorder::set_streaming(ScsiRequest& request, Reply& reply) {
    const size_t length = get_be16(request.cdb, 9);
    if (request.cdb[8] != 0) return;  // other streaming types carry nothing we emulate
    if (length < 28 || length > request.data.size()) {
        reply.fail(sense::kParameterListLengthError);
        return;
    }
    const std::span<const uint8_t> d(request.data.data(), length);
    const uint32_t read_kb = get_be32(d, 12), read_ms = get_be32(d, 16);
    const uint32_t write_kb = get_be32(d, 20), write_ms = get_be32(d, 24);
    if (read_ms == 0 || write_ms == 0) {
        reply.fail(sense::kInvalidFieldInParameterList);
        return;
    }
    const auto to_speed = [](uint64_t kb, uint64_t ms, uint16_t max) {
        return static_cast<uint16_t>(std::min<uint64_t>(kb * 1000 / ms, max));
    };
    read_speed_kbps_ = to_speed(read_kb, read_ms, max_read_speed());
    write_speed_kbps_ = to_speed(write_kb, write_ms, max_write_speed());
}

void EmulatedRecorder::get_performance(ScsiRequest& request, Reply& reply) {
    const uint8_t type = request.cdb[10];
    const uint16_t max_descriptors = get_be16(request.cdb, 8);
    std::vector<uint8_t> data(8);
    const uint32_t end_lba = layout_ ? layout_->capacity() - 1 : 0;
    if (type == 0x00) {  // performance: one nominal descriptor
        std::array<uint8_t, 16> d{};
        const uint16_t speed = (request.cdb[1] & 0x04) ? max_write_speed() : max_read_speed();
        put_be32(d, 4, speed);
        put_be32(d, 8, end_lba);
        put_be32(d, 12, speed);
        if (max_descriptors) data.insert(data.end(), d.begin(), d.end());
    } else if (type == 0x03) {  // write speed descriptors
        for (uint16_t i = 0; i < std::min<uint16_t>(4, max_descriptors); ++i) {
            std::array<uint8_t, 16> d{};
            const uint32_t speed = max_write_speed() * (4u - i) / 4u;
            put_be32(d, 4, end_lba);
            put_be32(d, 8, max_read_speed());
            put_be32(d, 12, speed);
            data.insert(data.end(), d.begin(), d.end());
        }
    } else {
        reply.fail(sense::kInvalidFieldInCdb);
        return;
    }
    put_be32(data, 0, static_cast<uint32_t>(data.size() - 4));
    reply.send(request, data, request.data.size());
}

}  // namespace sorvin::scsi

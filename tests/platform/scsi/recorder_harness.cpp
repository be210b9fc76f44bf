/*
 * Implements the test initiator. Each named command packs its arguments big-endian into a command
 * block and passes it to command or command_out. Those build a ScsiRequest, hand the Result's
 * buffer over as its data, and run it on the transport. Result keeps the reply and the buffer, so
 * a test can read fields with be16/be32 and print the sense as text. TempFolder makes a uniquely
 * named directory under the system temp path and removes it with its contents when destroyed.
 */
#include "recorder_harness.h"

#include <cstdio>
#include <fstream>
#include <random>

namespace sorvin::scsi::testing {

std::string Result::sense() const {
    if (reply.ok()) return "good";
    char text[32];
    // The sense key prints as at least one hex digit and ASC/ASCQ as at least two, so key 5, asc
    // 0x24, ascq 0 gives "5/24/00".
    std::snprintf(text, sizeof text, "%x/%02x/%02x", reply.sense_key(), reply.asc(), reply.ascq());
    return text;
}

uint32_t Result::be32(size_t at) const {
    return (uint32_t{data.at(at)} << 24) | (uint32_t{data.at(at + 1)} << 16) | (uint32_t{data.at(at + 2)} << 8) |
           data.at(at + 3);
}
// Two-byte big-endian counterpart of be32, with the same bounds check through data.at.
uint16_t Result::be16(size_t at) const { return static_cast<uint16_t>((data.at(at) << 8) | data.at(at + 1)); }

Result Initiator::command(std::initializer_list<uint8_t> cdb, size_t data_in) {
    ScsiRequest request;
    // Only the leading cdb_length bytes of the array form the command block sent to the transport.
    std::copy(cdb.begin(), cdb.end(), request.cdb.begin());
    request.cdb_length = static_cast<uint8_t>(cdb.size());
    Result result;
    // The buffer is sized to the expected transfer before the request is built; a size of zero
    // means no data phase and selects DataDirection::None below.
    result.data.resize(data_in);
    request.data = result.data;
    request.direction = data_in ? DataDirection::FromDevice : DataDirection::None;
    result.reply = transport_->execute(request);
    return result;
}

Result Initiator::command_out(std::initializer_list<uint8_t> cdb, std::vector<uint8_t> data_out) {
    ScsiRequest request;
    std::copy(cdb.begin(), cdb.end(), request.cdb.begin());
    request.cdb_length = static_cast<uint8_t>(cdb.size());
    Result result;
    // The outgoing bytes are kept in the Result, so a test can still see what was sent after the
    // call.
    result.data = std::move(data_out);
    request.data = result.data;
    request.direction = DataDirection::ToDevice;
    result.reply = transport_->execute(request);
    return result;
}

Result Initiator::track_information(uint32_t track) {
    // The track number goes big-endian into bytes 2–5, and byte 8 is 36, matching the 36-byte
    // buffer requested.
    return command({0x52, 0x01, static_cast<uint8_t>(track >> 24), static_cast<uint8_t>(track >> 16),
                    static_cast<uint8_t>(track >> 8), static_cast<uint8_t>(track), 0, 0, 36, 0},
                   36);
}

Result Initiator::configuration(uint16_t feature, uint8_t rt) {
    // rt lands in byte 1 and the feature number big-endian in bytes 2–3; bytes 7–8 (0x01, 0) form
    // 256, the size of the buffer requested.
    return command({0x46, rt, static_cast<uint8_t>(feature >> 8), static_cast<uint8_t>(feature), 0, 0, 0, 0x01, 0, 0},
                   256);
}

Result Initiator::write(uint32_t lba, uint32_t count, uint8_t fill) {
    // Each block is 2048 bytes, so count 3 sends 6144 bytes all set to fill; count is widened to
    // size_t before the multiplication.
    std::vector<uint8_t> data(size_t{count} * 2048, fill);
    return command_out({0x2A, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                        static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0,
                        static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0},
                       std::move(data));
}

Result Initiator::read(uint32_t lba, uint32_t count) {
    // Same layout as write: lba big-endian in bytes 2–5, count in bytes 7–8, and 2048 bytes of
    // buffer per block.
    return command({0x28, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                    static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0, static_cast<uint8_t>(count >> 8),
                    static_cast<uint8_t>(count), 0},
                   size_t{count} * 2048);
}

Result Initiator::close(uint8_t function, uint16_t number, bool immediate) {
    // immediate sets bit 0 of byte 1, function goes in byte 2 and number big-endian in bytes 4–5;
    // no data phase follows.
    return command({0x5B, static_cast<uint8_t>(immediate ? 1 : 0), function, 0, static_cast<uint8_t>(number >> 8),
                    static_cast<uint8_t>(number), 0, 0, 0, 0});
}

Result Initiator::mode_sense(uint8_t page, uint8_t control) {
    // control fills the top two bits of byte 2 and page the bits below it, so page 0x05 with
    // control 1 gives 0x45; bytes 7–8 ask for 256 bytes.
    return command({0x5A, 0x08, static_cast<uint8_t>((control << 6) | page), 0, 0, 0, 0, 0x01, 0, 0}, 256);
}

TempFolder::TempFolder(const std::string& name) {
    std::random_device random;
    // Two random_device draws appended to the name make clashes between concurrent runs unlikely;
    // create_directories does not fail if the folder already exists.
    path_ = std::filesystem::temp_directory_path() /
            ("sorvin-scsi-" + name + "-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

void TempFolder::write_file(const std::string& name, const std::string& text) const {
    // Binary mode writes text byte for byte, and the temporary stream is closed at the end of the
    // statement, so the file is complete when write_file returns.
    std::ofstream(path_ / name, std::ios::binary) << text;
}

}  // namespace sorvin::scsi::testing

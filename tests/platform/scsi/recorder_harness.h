#pragma once
// A thin initiator for tests: builds MMC command blocks and sends them to a transport.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/scsi/scsi_transport.h"

namespace sorvin::scsi::testing {

struct Result {
    ScsiReply reply;
    std::vector<uint8_t> data;
    bool ok() const { return reply.ok(); }
    // "k/asc/ascq" in hexadecimal, "good" for success: readable in assertion messages.
    std::string sense() const;
    uint32_t be32(size_t at) const;
    uint16_t be16(size_t at) const;
};

class Initiator {
public:
    explicit Initiator(ScsiTransport& transport) : transport_(&transport) {}

    Result command(std::initializer_list<uint8_t> cdb, size_t data_in = 0);
    Result command_out(std::initializer_list<uint8_t> cdb, std::vector<uint8_t> data_out);

    Result test_unit_ready() { return command({0x00, 0, 0, 0, 0, 0}); }
    Result inquiry() { return command({0x12, 0, 0, 0, 96, 0}, 96); }
    Result disc_information() { return command({0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34); }
    Result track_information(uint32_t track);
    Result configuration(uint16_t feature, uint8_t rt = 2);
    Result write(uint32_t lba, uint32_t count, uint8_t fill = 0xAB);
    Result read(uint32_t lba, uint32_t count);
    Result close(uint8_t function, uint16_t number = 0, bool immediate = false);
    Result mode_sense(uint8_t page, uint8_t control = 0);
    // Reads page 05, changes it with edit, and sends it back.
    template <class Edit>
    Result edit_write_parameters(Edit edit);
    Result start_stop(bool load_eject, bool start) {
        return command({0x1B, 0, 0, 0, static_cast<uint8_t>((load_eject ? 2 : 0) | (start ? 1 : 0)), 0});
    }

private:
    ScsiTransport* transport_;
};

template <class Edit>
Result Initiator::edit_write_parameters(Edit edit) {
    Result sensed = mode_sense(0x05);
    if (!sensed.ok()) return sensed;
    std::vector<uint8_t> list(sensed.data.begin(), sensed.data.begin() + 8 + 52);
    list[0] = list[1] = 0;
    edit(&list[8]);
    return command_out({0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(list.size()), 0}, list);
}

// A fresh folder under the test temporary directory, removed with the object.
class TempFolder {
public:
    explicit TempFolder(const std::string& name);
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }
    void write_file(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path path_;
};

}  // namespace sorvin::scsi::testing

#pragma once
// scsi_transport.h: one SCSI command to one drive, whatever carries it (Linux SG_IO on /dev/sr*, or the
// emulated MMC recorder of a virtual drive). The engine builds command blocks; a transport only moves them.
// A transport is used by one thread at a time (the engine runs one operation at a time); it never throws
// for a failed command: the reply carries the SCSI status, the sense data and the system error.

#include <array>
#include <cstdint>
#include <span>

namespace sorvin::scsi {

enum class DataDirection : uint8_t { None, FromDevice, ToDevice };

// SCSI status bytes (SAM).
inline constexpr uint8_t kStatusGood = 0x00;
inline constexpr uint8_t kStatusCheckCondition = 0x02;
inline constexpr uint8_t kStatusBusy = 0x08;

struct ScsiRequest {
    std::array<uint8_t, 16> cdb{};
    uint8_t cdb_length = 6;  // 6, 10 or 12
    DataDirection direction = DataDirection::None;
    std::span<uint8_t> data;  // bytes to the drive, or room for bytes from it
    uint32_t timeout_ms = 12'000'000;
};

struct ScsiReply {
    // False when the command never reached a drive (no device, not a SCSI device, ioctl failed);
    // system_error then holds the errno.
    bool delivered = true;
    int system_error = 0;
    uint8_t status = kStatusGood;
    std::array<uint8_t, 32> sense{};  // fixed-format sense data when status is CHECK CONDITION
    uint32_t transferred = 0;         // bytes actually moved
    // Linux SCSI generic: the host adapter's and the driver's status (0 when all went well; a driver status
    // of 08h only says that sense data came back). transport_fault.h puts them into words.
    uint16_t host_status = 0;
    uint16_t driver_status = 0;

    bool ok() const { return delivered && status == kStatusGood; }
    uint8_t sense_key() const { return sense[2] & 0x0F; }
    uint8_t asc() const { return sense[12]; }
    uint8_t ascq() const { return sense[13]; }
};

class ScsiTransport {
public:
    virtual ~ScsiTransport() = default;
    virtual ScsiReply execute(ScsiRequest& request) = 0;
};

}  // namespace sorvin::scsi

#pragma once
// drive_registry.h: the one list of optical drives that CD audio, the tray and the burning engine share,
// so that drive index i means the same drive everywhere.
// Physical drives are /dev/sr* in number order (vendor, model and revision from sysfs); virtual drives
// follow, one per sub-folder of $SORVIN_VIRTUAL_DRIVES in name order. Each drive gets a letter for the
// texts the program shows ("D", "E", ... in list order; at most 23 drives are listed).
// The registry owns one SCSI transport per drive, opened at first use and shared by every user of that
// drive; commands on one drive are serialised. Any thread may call; scanning happens once unless rescan()
// is called (main thread, while no drive is in use).

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/scsi/scsi_transport.h"

namespace sorvin::drives {

enum class DriveKind { Physical, Virtual };

struct DriveInfo {
    char letter = '?';
    DriveKind kind = DriveKind::Physical;
    std::filesystem::path location;  // /dev/srN, or the virtual drive's folder
    std::string vendor;              // up to 8 characters, as INQUIRY reports
    std::string model;               // up to 16
    std::string revision;            // up to 4
};

struct ScanPlaces {
    std::filesystem::path device_folder = "/dev";
    std::filesystem::path sysfs_block_folder = "/sys/class/block";
    std::optional<std::filesystem::path> virtual_root;  // default: $SORVIN_VIRTUAL_DRIVES when set
};

class DriveRegistry {
public:
    static constexpr size_t kMaxDrives = 23;  // letters D to Z

    explicit DriveRegistry(const ScanPlaces& places);
    ~DriveRegistry();
    DriveRegistry(const DriveRegistry&) = delete;
    DriveRegistry& operator=(const DriveRegistry&) = delete;

    size_t count() const;
    // The drive at index; throws std::out_of_range outside 0 .. count() - 1.
    const DriveInfo& drive(size_t index) const;
    std::optional<size_t> index_of_letter(char letter) const;

    // The command transport of the drive, opened at first use. Throws scsi::TransportError when a
    // physical drive cannot be opened, std::runtime_error when a virtual drive's folder is unreadable.
    // The returned transport is borrowed from the registry and serialises its commands.
    scsi::ScsiTransport& transport(size_t index);

    // The source libcdio reads CD audio from: the device, or a virtual drive's "disc.cue"; empty when a
    // virtual drive holds no audio disc or its tray is open.
    std::string cd_audio_source(size_t index);

private:
    struct Entry;
    std::vector<Entry> drives_;
};

// The process-wide registry, scanned from the default places at first use.
DriveRegistry& drive_registry();
// Scans again (the program start and the tests call this; no drive may be in use).
void rescan_drive_registry(const ScanPlaces& places = {});

}  // namespace sorvin::drives

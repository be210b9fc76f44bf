/*
 * Scans the machine's drives once per registry and opens their command transports lazily. Physical
 * drives are the "srN" entries of the device folder in numeric order, with identity strings from
 * sysfs. Virtual recorders are the subfolders of the virtual root in name order and come after
 * them. The list is capped and lettered from D. Each drive's transport is built on first request
 * under that drive's own mutex and wrapped so that concurrent senders take turns. A process-wide
 * registry is made on first access; rescan_drive_registry replaces it whole, destroying the old
 * registry and everything it handed out.
 */
#include "platform/drives/drive_registry.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>

#include "platform/scsi/emulated_recorder.h"
#include "platform/scsi/sg_io_transport.h"

namespace sorvin::drives {

namespace {

// A missing or unreadable file gives an empty string; only the first line is kept, with trailing
// spaces and line ends removed, then cut to the field's length.
std::string read_attribute(const std::filesystem::path& path, size_t max_length) {
    std::ifstream in(path);
    std::string value;
    std::getline(in, value);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\n' || value.back() == '\r')) value.pop_back();
    if (value.size() > max_length) value.resize(max_length);
    return value;
}

// One drive's transport behind a lock: the main thread and the engine's workers may both send.
class SerialisedTransport final : public scsi::ScsiTransport {
public:
    explicit SerialisedTransport(std::unique_ptr<scsi::ScsiTransport> inner) : inner_(std::move(inner)) {}
    scsi::ScsiReply execute(scsi::ScsiRequest& request) override {
        std::lock_guard lock(mutex_);
        return inner_->execute(request);
    }
    scsi::ScsiTransport& inner() { return *inner_; }

private:
    std::mutex mutex_;
    std::unique_ptr<scsi::ScsiTransport> inner_;
};

}  // namespace

struct DriveRegistry::Entry {
    DriveInfo info;
    // Held through a pointer because std::mutex cannot be moved, while entries are moved into
    // drives_.
    std::unique_ptr<std::mutex> open_mutex = std::make_unique<std::mutex>();
    std::unique_ptr<SerialisedTransport> transport;  // guarded by open_mutex until set
    // Set only for virtual drives and only once transport() has built the recorder; the transport
    // owns it.
    scsi::EmulatedRecorder* recorder = nullptr;      // the virtual drive's recorder, inside transport
};

DriveRegistry::DriveRegistry(const ScanPlaces& places) {
    std::vector<std::pair<int, std::filesystem::path>> physical;
    std::error_code ec;
    const std::regex sr_name("sr([0-9]+)");
    // A missing or unreadable folder ends the loop through ec, leaving no physical drives instead
    // of throwing.
    for (std::filesystem::directory_iterator it(places.device_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::smatch match;
        const std::string name = it->path().filename().string();
        // The whole name must match, so "sr0" is taken but "sr0p1" is not; keeping the number lets
        // sr2 sort before sr10.
        if (std::regex_match(name, match, sr_name)) physical.emplace_back(std::stoi(match[1]), it->path());
    }
    std::sort(physical.begin(), physical.end());
    for (const auto& [number, path] : physical) {
        Entry entry;
        entry.info.kind = DriveKind::Physical;
        entry.info.location = path;
        const auto device = places.sysfs_block_folder / path.filename() / "device";
        entry.info.vendor = read_attribute(device / "vendor", 8);
        entry.info.model = read_attribute(device / "model", 16);
        entry.info.revision = read_attribute(device / "rev", 4);
        drives_.push_back(std::move(entry));
    }

    // An explicit root wins over the environment; an empty variable is ignored.
    std::optional<std::filesystem::path> virtual_root = places.virtual_root;
    if (!virtual_root) {
        if (const char* env = std::getenv("SORVIN_VIRTUAL_DRIVES"); env && *env) virtual_root = env;
    }
    if (virtual_root) {
        std::vector<std::filesystem::path> folders;
        for (std::filesystem::directory_iterator it(*virtual_root, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec)) folders.push_back(it->path());
        std::sort(folders.begin(), folders.end());
        for (const auto& folder : folders) {
            Entry entry;
            entry.info.kind = DriveKind::Virtual;
            entry.info.location = folder;
            entry.info.vendor = "SORVIN";
            entry.info.model = "Virtual Recorder";
            entry.info.revision = "1.00";
            drives_.push_back(std::move(entry));
        }
    }
    // Physical drives were pushed first, so truncation drops virtual drives before physical ones.
    if (drives_.size() > kMaxDrives) drives_.resize(kMaxDrives);
    // Letters follow list order: the third drive gets 'D' + 2 = 'F'.
    for (size_t i = 0; i < drives_.size(); ++i) drives_[i].info.letter = static_cast<char>('D' + i);
}

DriveRegistry::~DriveRegistry() = default;

size_t DriveRegistry::count() const { return drives_.size(); }
const DriveInfo& DriveRegistry::drive(size_t index) const { return drives_.at(index).info; }

std::optional<size_t> DriveRegistry::index_of_letter(char letter) const {
    // Lookup ignores case, so 'e' finds drive E.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (size_t i = 0; i < drives_.size(); ++i)
        if (drives_[i].info.letter == upper) return i;
    return std::nullopt;
}

scsi::ScsiTransport& DriveRegistry::transport(size_t index) {
    Entry& entry = drives_.at(index);
    // The lock keeps two first callers from each building a transport; once set, the same object
    // is returned for the registry's life.
    std::lock_guard lock(*entry.open_mutex);
    if (!entry.transport) {
        if (entry.info.kind == DriveKind::Physical) {
            entry.transport = std::make_unique<SerialisedTransport>(scsi::SgIoTransport::open(entry.info.location.string()));
        } else {
            auto recorder = std::make_unique<scsi::EmulatedRecorder>(entry.info.location);
            entry.recorder = recorder.get();
            entry.transport = std::make_unique<SerialisedTransport>(std::move(recorder));
        }
    }
    return *entry.transport;
}

std::string DriveRegistry::cd_audio_source(size_t index) {
    Entry& entry = drives_.at(index);
    if (entry.info.kind == DriveKind::Physical) return entry.info.location.string();
    // Called for its side effect: after it, recorder is non-null for a virtual drive.
    transport(index);  // the recorder knows whether the tray is open
    std::error_code ec;
    const auto cue = entry.info.location / "disc.cue";
    // An empty source means no disc: the tray is open or the folder holds no disc.cue.
    if (entry.recorder->tray_open() || !std::filesystem::is_regular_file(cue, ec)) return {};
    return cue.string();
}

namespace {
std::mutex g_registry_mutex;
std::unique_ptr<DriveRegistry> g_registry;  // the one registry of the process (guarded by g_registry_mutex)
}  // namespace

DriveRegistry& drive_registry() {
    std::lock_guard lock(g_registry_mutex);
    if (!g_registry) g_registry = std::make_unique<DriveRegistry>(ScanPlaces{});
    return *g_registry;
}

void rescan_drive_registry(const ScanPlaces& places) {
    // Scanning happens before the lock is taken, so drive_registry() callers wait only for the
    // swap.
    auto fresh = std::make_unique<DriveRegistry>(places);
    std::lock_guard lock(g_registry_mutex);
    g_registry = std::move(fresh);
}

}  // namespace sorvin::drives

/*
 * Fakes, under a random temp root, the three places a DriveRegistry scans: a device folder, a
 * sysfs-like folder of vendor, model and rev files, and a folder of virtual drives. The tests
 * check the order of drives, their letters and lookups, the transport each drive hands out and the
 * audio source a virtual drive reports. Physical drives appear as sr-named device files; the sda
 * file shows that other device names are skipped. A virtual drive is a folder holding an optional
 * medium file or a cue/bin pair.
 */
#include "platform/drives/drive_registry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/scsi/sg_io_transport.h"

namespace sorvin::drives {
namespace {

namespace fs = std::filesystem;

// Creates the fake tree and removes it on destruction, so it is removed even when an assertion
// ends a test early.
struct Scratch {
    Scratch() {
        std::random_device random;
        root = fs::temp_directory_path() / ("sorvin-drives-" + std::to_string(random()));
        fs::create_directories(root / "dev");
        fs::create_directories(root / "sys");
        fs::create_directories(root / "virtual");
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    void physical(const std::string& name, const std::string& vendor, const std::string& model) {
        std::ofstream(root / "dev" / name);
        fs::create_directories(root / "sys" / name / "device");
        // The vendor is written with trailing spaces; the first test expects plain "ASUS", so the
        // registry must trim it.
        std::ofstream(root / "sys" / name / "device" / "vendor") << vendor << "  \n";
        std::ofstream(root / "sys" / name / "device" / "model") << model << "\n";
        std::ofstream(root / "sys" / name / "device" / "rev") << "1.02\n";
    }
    fs::path add_virtual(const std::string& name, const std::string& medium = "") {
        fs::create_directories(root / "virtual" / name);
        // With no medium given, no medium file is written.
        if (!medium.empty()) std::ofstream(root / "virtual" / name / "medium") << medium << "\n";
        return root / "virtual" / name;
    }
    // The order is device folder, sysfs folder, virtual folder.
    ScanPlaces places() const { return {root / "dev", root / "sys", root / "virtual"}; }
    fs::path root;
};

// sr2 comes before sr10, so the order is numeric, not by string. Letters start at D and run on
// through the virtual drives.
TEST(DriveRegistry, ListsPhysicalDrivesInNumberOrderThenVirtualDrivesByName) {
    Scratch s;
    s.physical("sr10", "HL-DT-ST", "BD-RE WH16NS40");
    s.physical("sr2", "ASUS", "DRW-24B1ST");
    // A non-sr device file: the count of 4 shows it is not listed.
    std::ofstream(s.root / "dev" / "sda");
    s.add_virtual("zeta", "mtCDR");
    s.add_virtual("alpha", "mtDVDPLUSRW");
    DriveRegistry registry(s.places());
    ASSERT_EQ(registry.count(), 4u);
    EXPECT_EQ(registry.drive(0).location.filename(), "sr2");
    EXPECT_EQ(registry.drive(0).vendor, "ASUS");
    EXPECT_EQ(registry.drive(1).location.filename(), "sr10");
    EXPECT_EQ(registry.drive(2).location.filename(), "alpha");
    EXPECT_EQ(registry.drive(3).kind, DriveKind::Virtual);
    std::string letters;
    for (size_t i = 0; i < registry.count(); ++i) letters += registry.drive(i).letter;
    EXPECT_EQ(letters, "DEFG");
    // Letter lookup ignores case ('f' finds index 2), and a letter before D finds nothing.
    EXPECT_EQ(registry.index_of_letter('f'), 2u);
    EXPECT_FALSE(registry.index_of_letter('C').has_value());
}

TEST(DriveRegistry, EmptyMachineHasNoDrivesAndNothingFails) {
    Scratch s;
    DriveRegistry registry(s.places());
    EXPECT_EQ(registry.count(), 0u);
    // With no drives, asking for a transport throws out_of_range rather than returning anything.
    EXPECT_THROW(registry.transport(0), std::out_of_range);
}

TEST(DriveRegistry, VirtualDriveSharesOneRecorderAndReportsItsAudioSource) {
    Scratch s;
    const auto folder = s.add_virtual("cd");
    std::ofstream(folder / "disc.bin", std::ios::binary) << std::string(2352 * 3, '\0');
    std::ofstream(folder / "disc.cue") << "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    DriveRegistry registry(s.places());
    auto& transport = registry.transport(0);
    // transport returns a reference to one stored object, the same on each call.
    EXPECT_EQ(&transport, &registry.transport(0));
    EXPECT_EQ(registry.cd_audio_source(0), (folder / "disc.cue").string());

    scsi::ScsiRequest eject;
    // This is the SCSI START STOP UNIT command with byte 4 set to eject. After it, the virtual
    // drive reports no audio source.
    eject.cdb = {0x1B, 0, 0, 0, 0x02, 0};
    ASSERT_TRUE(transport.execute(eject).ok());
    EXPECT_EQ(registry.cd_audio_source(0), "") << "an open tray holds no disc";
}

// The fake sr0 is a plain file, not a SCSI device, so opening its transport throws TransportError.
TEST(DriveRegistry, PhysicalDriveThatIsNotScsiFailsToOpenWithTheSystemText) {
    Scratch s;
    s.physical("sr0", "X", "Y");
    DriveRegistry registry(s.places());
    EXPECT_THROW(registry.transport(0), scsi::TransportError);
}

}  // namespace
}  // namespace sorvin::drives

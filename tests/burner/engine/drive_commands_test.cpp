/*
 * Tests the engine's drive commands against virtual drives that live in a temporary folder and are
 * registered with the drive registry. Each test must build a VirtualDrives before
 * TDiscBurner::InitializeASPI, because the burner lists only what the registry held at that point.
 * Some tests then put a ScriptedDrive in burner.Device.transport, so that the command functions
 * see answers the test chooses. Drive errors stay pending on the device until ErrorNumber or
 * ErrorString takes them; that is why several tests call ErrorNumber once first, to drop whatever
 * initialising and selecting left behind.
 */
#include "burner/engine/drive_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "burner/engine/disc_burner.h"
#include "burner/engine/drive_transport.h"
#include "platform/drives/drive_registry.h"

namespace sorvin::burner {
namespace {

namespace fs = std::filesystem;

// A machine with one virtual drive per medium name given (no physical drives).
class VirtualDrives {
public:
    // The random suffix keeps parallel test processes from sharing one root. Each folder is named
    // "<index>-<medium>", and an empty medium name makes a folder with no "medium" file, which the
    // query test expects to report mtUNKNOWN.
    explicit VirtualDrives(std::initializer_list<const char*> media) {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("sorvin-engine-drives-" + std::to_string(random()));
        fs::create_directories(root_ / "none");
        int n = 0;
        for (const char* medium : media) {
            const auto folder = root_ / "drives" / (std::to_string(n++) + "-" + medium);
            fs::create_directories(folder);
            if (*medium) std::ofstream(folder / "medium") << medium << "\n";
        }
        // Created even when no medium is given, so the third registry path exists for an empty
        // machine.
        fs::create_directories(root_ / "drives");
        // Only the third path holds drives here; the first two point at the empty "none" folder.
        drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "drives"});
    }
    // Rescanning with empty folders keeps later tests from seeing drives whose folders are about
    // to be removed.
    ~VirtualDrives() {
        drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "none"});
        // The error_code form of remove_all keeps the destructor from throwing.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path path(const std::string& name) const { return root_ / name; }

private:
    fs::path root_;
};

// With no drive, selecting and TEST UNIT READY both fail, and the trace holds only the version
// line.
TEST(EngineDrives, NoDrivesMeansAnEmptyListAndNothingSent) {
    VirtualDrives machine({});
    TDiscBurner burner(nullptr);
    const auto log = machine.path("trace.log");
    EXPECT_FALSE(burner.InitializeASPI(false, "", log.string()));
    EXPECT_EQ(burner.DeviceCount(), 0);
    EXPECT_FALSE(burner.SelectDevice(0));
    EXPECT_FALSE(burner.TestUnitReady());
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "GetDiscBurnerVersion\r\n") << "no command line without a drive";
}

// The empty name at index 6 is a drive without a disc: not writable, no free blocks.
TEST(EngineDrives, QueriesMatchEachMediumOfTheEmulatedRecorder) {
    VirtualDrives machine({"mtCDR", "mtCDRW", "mtDVDR", "mtDVDPLUSRW", "mtBDRE", "mtDVDPLUSR", ""});
    TDiscBurner burner(nullptr);
    ASSERT_TRUE(burner.InitializeASPI(false, "", ""));
    ASSERT_EQ(burner.DeviceCount(), 7);
    EXPECT_EQ(burner.GetDeviceName(0), "0:0:0,D: SORVIN Virtual Recorder 1.00 ");
    // Index 7 is one past the seven drives, so it gets no name.
    EXPECT_EQ(burner.GetDeviceName(7), "");

    struct Case {
        TMedium medium;
        bool writable, erasable;
        int sessions;
        uint32_t free_blocks;
    } cases[] = {
        {mtCDR, true, false, 0, 359'846},       {mtCDRW, true, true, 0, 359'846},
        {mtDVDR, true, false, 0, 2'295'104},    {mtDVDPLUSRW, true, true, 1, 2'295'104},
        {mtBDRE, true, true, 1, 12'219'392},    {mtDVDPLUSR, true, false, 0, 2'295'104},
        {mtUNKNOWN, false, false, 0, 0},
    };
    for (uint8_t i = 0; i < 7; ++i) {
        const auto& c = cases[i];
        const bool selected = burner.SelectDevice(i);
        EXPECT_TRUE(selected) << int{i};
        EXPECT_EQ(burner.DiscIs(), c.medium) << int{i};
        EXPECT_EQ(burner.Writable(), c.writable) << int{i};
        EXPECT_EQ(burner.Erasable(), c.erasable) << int{i};
        EXPECT_EQ(burner.SessionsOnDisc(), c.sessions) << int{i};
        EXPECT_EQ(burner.FreeBlocksOnDisc(), c.free_blocks) << int{i};
        // Each virtual drive is the same recorder, so the capability answers are the same for
        // every index.
        EXPECT_TRUE(burner.DeviceIsBurner());
        EXPECT_TRUE(burner.DeviceCan(21)) << "writes CD-R";
        EXPECT_TRUE(burner.DeviceCan(27)) << "writes DVD+RW";
        EXPECT_TRUE(burner.DeviceCan(42)) << "underrun protection";
        EXPECT_FALSE(burner.DeviceCan(77)) << "the quirk id answers false";
        EXPECT_GT(burner.DeviceMaxWriteSpeed(), 0);
    }
    EXPECT_FALSE(burner.SelectDevice(7)) << "the image-file target: no drive selected";
}

// After one block is written and the track closed, the CD-R is no longer writable, has one session
// and no free blocks.
TEST(EngineDrives, FinalisedCdRHasNoFreeBlocksAndDriveErrorsAreReported) {
    VirtualDrives machine({"mtCDR"});
    TDiscBurner burner(nullptr);
    ASSERT_TRUE(burner.InitializeASPI(false, "", ""));
    ASSERT_TRUE(burner.SelectDevice(0));
    std::vector<uint8_t> block(2048, 0x42);
    ASSERT_TRUE(Write10(burner.Device, 0, 1, 2048, block.data()));
    ASSERT_TRUE(SetWriteParams(burner.Device, false, true, false, mtCDR));
    ASSERT_TRUE(CloseTrack(burner.Device, false, false, 0));
    EXPECT_FALSE(burner.Writable());
    EXPECT_EQ(burner.FreeBlocksOnDisc(), 0u);
    EXPECT_EQ(burner.SessionsOnDisc(), 1);

    (void)burner.ErrorNumber();
    // Block 100 lies beyond what was written; the reported number is ASC 21h and ASCQ 00h packed
    // as 0x2100, that is 8448.
    EXPECT_FALSE(Read10(burner.Device, 100, 1, block.data()));
    EXPECT_EQ(burner.ErrorString(), "Hardware Error 8448 (sense 21/00: logical block address out of range)");
    // ErrorString took the error with its text, so a second call finds none pending.
    EXPECT_EQ(burner.ErrorString(), "Unknown/No Error!");
    // A later failure reports its own code, never an older one still pending.
    EXPECT_FALSE(Read10(burner.Device, 100, 1, block.data()));
    // The first read's error is still pending when the write fails; ErrorNumber returns the
    // write's 0x2102, not the older 0x2100.
    EXPECT_FALSE(Write10(burner.Device, 5000, 1, 2048, block.data()));
    EXPECT_EQ(burner.ErrorNumber(), 0x2102u) << "invalid address for write";
}

// A drive that answers from a script, so that the sense of each answer is chosen by the test.
class ScriptedDrive final : public scsi::ScsiTransport {
public:
    // Taken in order; a good reply once they run out. A good reply that moved nothing moves the whole buffer.
    std::vector<scsi::ScsiReply> replies;
    int commands = 0;
    // Replies are popped from the front; once the script runs out, a default-constructed reply
    // answers. Setting transferred to the full buffer size keeps a good reply from reading as a
    // short transfer.
    scsi::ScsiReply execute(scsi::ScsiRequest& request) override {
        ++commands;
        scsi::ScsiReply reply;
        if (!replies.empty()) {
            reply = replies.front();
            replies.erase(replies.begin());
        }
        if (reply.ok() && reply.transferred == 0) reply.transferred = static_cast<uint32_t>(request.data.size());
        return reply;
    }
    // A good reply that moved only `bytes`, for short transfers.
    static scsi::ScsiReply moved(uint32_t bytes) {
        scsi::ScsiReply reply;
        reply.transferred = bytes;
        return reply;
    }
    // Fixed-format sense (response code 70h) with the key in byte 2, ASC in byte 12 and ASCQ in
    // byte 13.
    static scsi::ScsiReply refused(uint8_t key, uint8_t asc, uint8_t ascq) {
        scsi::ScsiReply reply;
        reply.status = scsi::kStatusCheckCondition;
        reply.sense[0] = 0x70;
        reply.sense[2] = key;
        reply.sense[12] = asc;
        reply.sense[13] = ascq;
        return reply;
    }
};

// The first refusal leaves 0x2400 pending. The second has ASC 00h, so it does not replace it, and
// the success that follows clears nothing; ErrorNumber then returns 0x2400 once and 0 after.
TEST(EngineDrives, ADriveErrorStaysPendingThroughAnswersWithoutASenseCode) {
    VirtualDrives machine({"mtCDR"});
    TDiscBurner burner(nullptr);
    ASSERT_TRUE(burner.InitializeASPI(false, "", ""));
    ASSERT_TRUE(burner.SelectDevice(0));
    (void)burner.ErrorNumber();
    ScriptedDrive drive;
    drive.replies = {ScriptedDrive::refused(0x05, 0x24, 0x00), ScriptedDrive::refused(0x0B, 0x00, 0x00), {}};
    burner.Device.transport = &drive;
    EXPECT_FALSE(TestUnitReady(burner.Device));  // invalid field in CDB
    EXPECT_FALSE(TestUnitReady(burner.Device));  // aborted command, no additional sense code
    EXPECT_TRUE(TestUnitReady(burner.Device));
    EXPECT_EQ(burner.ErrorNumber(), 0x2400u);
    EXPECT_EQ(burner.ErrorNumber(), 0u);
}

// What fails on the way rather than in the drive: a read or write that moved part of its data, and a command
// that the system, the host adapter or the driver failed without sense. Each is an error of its own, with
// the counts or the codes in words; a shorter answer to a query is no error.
TEST(EngineDrives, AShortTransferAndAHostOrDriverErrorAreErrorsInWords) {
    VirtualDrives machine({"mtCDR"});
    TDiscBurner burner(nullptr);
    ASSERT_TRUE(burner.InitializeASPI(false, "", ""));
    ASSERT_TRUE(burner.SelectDevice(0));
    (void)burner.ErrorNumber();
    ScriptedDrive drive;
    burner.Device.transport = &drive;
    // 32 sectors of 2048 bytes, so every command below asks for 65536 bytes and a reply of 32768
    // is half of that.
    std::vector<uint8_t> buffer(32 * 2048, 0xEE);

    // A check-condition status with only a host status and no sense bytes, so no sense code can
    // explain the failure.
    scsi::ScsiReply timed_out;
    timed_out.status = scsi::kStatusCheckCondition;  // as SG_IO reports it: no sense behind it
    timed_out.host_status = 0x03;
    scsi::ScsiReply driver_error;
    driver_error.status = scsi::kStatusCheckCondition;
    driver_error.driver_status = 0x24;
    // delivered = false with EIO stands for an ioctl that never reached the drive.
    scsi::ScsiReply refused_call;
    refused_call.delivered = false;
    refused_call.system_error = EIO;
    const struct {
        scsi::ScsiReply reply;
        bool write;
        uint32_t error;
        std::string text;
    } cases[] = {
        {ScriptedDrive::moved(32768), false, beShortTransfer,
         "The drive transferred fewer bytes than the command asked for (READ (10) moved 32768 of 65536 bytes)"},
        {ScriptedDrive::moved(2048), true, beShortTransfer,
         "The drive transferred fewer bytes than the command asked for (WRITE (10) moved 2048 of 65536 bytes)"},
        {timed_out, false, beTransportFault,
         "The command failed on its way to or from the drive (host status 03h (DID_TIME_OUT: the command timed out))"},
        {driver_error, false, beTransportFault,
         "The command failed on its way to or from the drive (driver status 24h (DRIVER_ERROR: an internal error of "
         "the driver, SUGGEST_ABORT: abort))"},
        {refused_call, true, beTransportFault,
         "The command failed on its way to or from the drive (the SG_IO call failed: Input/output error (errno 5))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        drive.replies = {c.reply};
        const bool ok = c.write ? Write10(burner.Device, 0, 32, 65536, buffer.data())
                                : Read10(burner.Device, 0, 32, buffer.data());
        EXPECT_FALSE(ok);
        EXPECT_EQ(burner.Device.DeviceError.load(), c.error);
        EXPECT_EQ(burner.ErrorString(), c.text);
        // ErrorString consumes the error, so nothing is left for ErrorNumber.
        EXPECT_EQ(burner.ErrorNumber(), 0u) << "taken with its text";
    }
    // A query's answer may be shorter than the room given for it.
    std::array<uint8_t, 64> inquiry{};
    // 36 bytes into a 64-byte buffer: a short answer to a query passes and leaves no error.
    drive.replies = {ScriptedDrive::moved(36)};
    EXPECT_TRUE(Inquiry(burner.Device, inquiry.data()));
    EXPECT_EQ(burner.ErrorNumber(), 0u);
}

// A closed tray reports the medium change once (after the drive became ready): with the retry the command
// goes again and succeeds, without it the caller gets the change.
TEST(EngineDrives, ACommandRefusedForAChangedMediumGoesAgainOnlyWithTheRetry) {
    VirtualDrives machine({"mtCDR"});
    TDiscBurner burner(nullptr);
    ASSERT_TRUE(burner.InitializeASPI(false, "", ""));
    ASSERT_TRUE(burner.SelectDevice(0));
    // Both passes eject and reload first, so each one starts from a fresh medium change.
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "with the retry" : "without the retry");
        ASSERT_TRUE(EjectMedium(burner.Device, false));
        ASSERT_TRUE(LoadMedium(burner.Device, false));
        EXPECT_FALSE(TestUnitReady(burner.Device)) << "becoming ready";
        // A default SRB with a six-byte CDB, which the comment names as TEST UNIT READY.
        TSRB_ExecSCSICmd srb;  // TEST UNIT READY
        srb.SRB_Flags = SRB_EVENT_NOTIFY;
        srb.SRB_CDBLen = 6;
        // Without the retry the command returns SS_ERR with ASC 28h in its sense; with it the
        // second attempt's sense is kept, so ASC is 00h.
        EXPECT_EQ(SPTISendASPI32Command(burner.Device, srb, retry), retry ? SS_COMP : SS_ERR);
        EXPECT_EQ(srb.SenseArea[12], retry ? 0x00 : 0x28);
        // The change was reported once, so a plain TEST UNIT READY now passes in both passes.
        EXPECT_TRUE(TestUnitReady(burner.Device));
    }
}

// The burner lives in its own scope, so it is destroyed before the log is read.
TEST(EngineDrives, TraceLogHasOneLinePerCommandInItsFormat) {
    VirtualDrives machine({"mtDVDR"});
    const auto log = machine.path("trace.log");
    {
        TDiscBurner burner(nullptr);
        ASSERT_TRUE(burner.InitializeASPI(false, "", log.string()));
        ASSERT_TRUE(burner.SelectDevice(0));
        burner.SetDeviceSpeed(0, 0);
    }
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    // The trace must open with the version line, then the drive line for index 0.
    EXPECT_EQ(all.rfind("GetDiscBurnerVersion\r\nD: 5 - ( 0:0:0,D: SORVIN Virtual Recorder 1.00 )\r\n", 0), 0u) << all;
    const std::regex line(R"((\d\d):(\d\d):(\d\d\d) (.{22}) \(([0-9a-f]{2})\) \{([0-9a-f]{2}):([0-9a-f]{2})\} - )"
                          R"(0:0:0 <0[14]> \[([0-9a-f]{5})\] (?:[0-9a-f]{2} ){15}\| (?:[0-9a-f]{2} )*[0-9a-f]{2}:[0-9a-f]{2}, 0\r)");
    std::istringstream lines(all);
    std::string l;
    int commands = 0;
    bool saw_speed = false;
    while (std::getline(lines, l)) {
        // Header lines are skipped; every other line is one command and must match the regex.
        if (l.rfind("GetDiscBurnerVersion", 0) == 0 || l.rfind("D: 5", 0) == 0) continue;
        ++commands;
        EXPECT_TRUE(std::regex_match(l, line)) << l;
        // SET CD SPEED (opcode BBh) called with speed 0 must carry FFFFh as its read speed.
        if (l.find("SET CD SPEED           (bb) {40:0c}") != std::string::npos) {
            saw_speed = true;
            EXPECT_NE(l.find("01 ff ff ff ff"), std::string::npos) << "speed 0 goes out as FFFFh: " << l;
        }
    }
    EXPECT_GT(commands, 5);
    EXPECT_TRUE(saw_speed);
}

// A regular file named sr0 stands in the physical device folder, ahead of the virtual drives.
TEST(EngineDrives, PhysicalDriveThatCannotBeOpenedKeepsItsPlaceAndIsLogged) {
    VirtualDrives machine({"mtCDR"});
    // A "/dev/sr0" that is no SCSI device, ahead of the virtual drive.
    const auto dev = machine.path("dev");
    fs::create_directories(dev);
    std::ofstream(dev / "sr0") << "not a drive";
    drives::rescan_drive_registry({dev, machine.path("none"), machine.path("drives")});
    TDiscBurner burner(nullptr);
    const auto log = machine.path("trace.log");
    ASSERT_TRUE(burner.InitializeASPI(false, "", log.string()));
    // The unopenable device still takes index 0, so the burner's indices stay the same as the
    // registry's and the virtual drive is 1 with letter E:.
    ASSERT_EQ(burner.DeviceCount(), 2) << "index 1 stays the virtual drive, as in the drive registry";
    EXPECT_EQ(burner.GetDeviceName(1).substr(0, 9), "1:0:0,E: ");
    // Index 0 cannot be selected, so TEST UNIT READY has no drive to go to, while index 1 selects
    // normally.
    EXPECT_FALSE(burner.SelectDevice(0));
    EXPECT_FALSE(burner.TestUnitReady());
    EXPECT_TRUE(burner.SelectDevice(1));
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The failed open is written to the trace with its system error code.
    EXPECT_NE(text.str().find("System Error Code: 25\r\n"), std::string::npos) << text.str();
}

// CvtEndians2 and CvtEndians4 reverse byte order, BitTest reads one bit, and Sectors rounds a byte
// count up to 2048-byte blocks: 2049 bytes need 2.
TEST(EngineDrives, HelpersTable) {
    EXPECT_EQ(CvtEndians2(0x1234), 0x3412);
    EXPECT_EQ(CvtEndians4(0x12345678u), 0x78563412u);
    EXPECT_EQ(BitTest(0x80, 7), 1);
    EXPECT_EQ(BitTest(0x80, 6), 0);
    EXPECT_EQ(Sectors(0), 0u);
    EXPECT_EQ(Sectors(1), 1u);
    EXPECT_EQ(Sectors(2048), 1u);
    EXPECT_EQ(Sectors(2049), 2u);
}

}  // namespace
}  // namespace sorvin::burner

/*
 * Exercises EmulatedRecorder, a folder-backed optical recorder that answers SCSI command blocks,
 * through the harness's Initiator. Each test fills a TempFolder with a "medium" file naming the
 * disc type, and sometimes a "faults" file, a stored "medium.layout" with its "medium.data", or a
 * cue sheet with its image. The recorder reads these when it is constructed and writes the disc
 * state back, so a new recorder on the same folder sees what an earlier one wrote. Results are
 * checked either as a sense string "key/ASC/ASCQ", or "good" on success, or as big-endian fields
 * of the returned data.
 */
#include "platform/scsi/emulated_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "recorder_harness.h"

namespace sorvin::scsi {
namespace {

using testing::Initiator;
using testing::Result;
using testing::TempFolder;

// Owns a folder, a recorder on it and an initiator bound to that recorder. The initiator's default
// initializer dereferences recorder, so it must stay declared after recorder.
struct Drive {
    explicit Drive(const std::string& medium, const std::string& name = "drive")
        : folder(name), recorder(make(folder, medium)) {}
    // An empty medium writes no medium file, which gives a drive without a disc. The CRLF ending,
    // where other tests write LF, shows that both line endings are read.
    static std::unique_ptr<EmulatedRecorder> make(const TempFolder& folder, const std::string& medium) {
        if (!medium.empty()) folder.write_file("medium", medium + "\r\n");
        return std::make_unique<EmulatedRecorder>(folder.path());
    }
    // The initiator holds a reference to the recorder, so it is rebuilt on the new recorder.
    // Otherwise it would point at the destroyed one.
    void reopen() {
        recorder = std::make_unique<EmulatedRecorder>(folder.path());
        initiator = Initiator(*recorder);
    }
    TempFolder folder;
    std::unique_ptr<EmulatedRecorder> recorder;
    Initiator initiator{*recorder};
};

// Disc status is the low two bits of byte 2 of the disc information. In these tests 0 is blank, 1
// is appendable and 2 is finalised.
uint8_t disc_status(const Result& info) { return info.data[2] & 0x03; }
// Session state is bits 2 and 3 of the same byte. It reads 1 while a session is open.
uint8_t session_state(const Result& info) { return (info.data[2] >> 2) & 0x03; }

TEST(EmulatedRecorderCommands, AnswersLikeAnMmcDriveWithoutMedium) {
    Drive drive("");
    auto& d = drive.initiator;
    const Result inquiry = d.inquiry();
    ASSERT_TRUE(inquiry.ok());
    EXPECT_EQ(inquiry.data[0], 0x05);
    // Bytes 8 to 15 of the INQUIRY reply hold the vendor name, padded with spaces to eight
    // characters.
    EXPECT_EQ(std::string(inquiry.data.begin() + 8, inquiry.data.begin() + 16), "SORVIN  ");

    // Both TEST UNIT READY and READ report the same no-medium sense when the folder holds no
    // medium file.
    EXPECT_EQ(d.test_unit_ready().sense(), "2/3a/01");
    EXPECT_EQ(d.read(0, 1).sense(), "2/3a/01");
    // Bytes 6 and 7 of the configuration header hold the current profile.
    EXPECT_EQ(d.configuration(0, 0).be16(6), 0) << "no current profile without a disc";
    EXPECT_TRUE(d.configuration(0x002A).ok()) << "features are listed even without a disc";
}

TEST(EmulatedRecorderCommands, RejectsMalformedCommandBlocks) {
    Drive drive("mtCDR");
    auto& d = drive.initiator;
    // The array initializer sends each command to the same drive in order, so every case sees the
    // state the earlier cases left.
    struct Case {
        const char* what;
        Result result;
        const char* sense;
    } cases[] = {
        {"unknown operation code", d.command({0xC5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "5/20/00"},
        {"group 3 code", d.command({0x60, 0, 0, 0, 0, 0}), "5/20/00"},
        {"10-byte code sent as 6 bytes", d.command({0x51, 0, 0, 0, 0, 0}, 34), "5/24/00"},
        {"saved mode page values", d.mode_sense(0x2A, 3), "5/39/00"},
        {"unsupported mode page", d.mode_sense(0x30), "5/24/00"},
        {"read beyond the recorded area", d.read(100, 1), "5/21/00"},
        {"write away from the next writable address", d.write(16, 1), "5/21/02"},
        {"write with a short buffer", d.command_out({0x2A, 0, 0, 0, 0, 0, 0, 0, 2, 0}, std::vector<uint8_t>(2048)),
         "5/24/00"},
        {"close of a track that is not there", d.close(1, 7), "5/72/03"},
        {"blank of a write-once disc", d.command({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), "5/30/00"},
        {"ATIP with VPD-style flags ignored", d.command({0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 30, 0}, 30), "good"},
    };
    // A case that is accepted must render as "good". Otherwise the whole key/ASC/ASCQ triple must
    // match.
    for (const auto& c : cases) EXPECT_EQ(c.result.sense(), std::string(c.sense)) << c.what;
    // After a failed command REQUEST SENSE returns its sense once.
    d.read(100, 1);
    // The failed read's sense was "5/21/00". REQUEST SENSE returns it as key 5 in the low nibble
    // of byte 2 and ASC 0x21 in byte 12.
    const Result sense = d.command({0x03, 0, 0, 0, 18, 0}, 18);
    EXPECT_EQ(sense.data[2] & 0x0F, 0x05);
    EXPECT_EQ(sense.data[12], 0x21);
    EXPECT_EQ(d.command({0x03, 0, 0, 0, 18, 0}, 18).data[12], 0x00) << "a stale sense is not reported again";
}

TEST(EmulatedRecorderWriteOnce, SessionsGrowAndCloseAsOnACdR) {
    Drive drive("mtCDR");
    auto& d = drive.initiator;
    // A blank CD-R reports profile 0x0009, the same value the profiles table gives for mtCDR.
    EXPECT_EQ(d.configuration(0, 0).be16(6), 0x0009);
    Result info = d.disc_information();
    EXPECT_EQ(disc_status(info), 0);
    EXPECT_EQ(session_state(info), 0);
    EXPECT_EQ(info.data[4], 1) << "the empty session counts";
    EXPECT_EQ(d.command({0x43, 0x02, 0x04, 0, 0, 0, 0, 0, 30, 0}, 30).data[6] & 0xC0, 0x80) << "ATIP: CD-R";

    Result invisible = d.track_information(0xFF);
    EXPECT_EQ(invisible.be32(12), 0u) << "next writable address";
    EXPECT_EQ(invisible.be32(16), 359'846u) << "free blocks";

    // Two 16-block writes at 0 and 16 follow the next writable address, so track 1's next writable
    // address becomes 32.
    ASSERT_TRUE(d.write(0, 16, 0x11).ok());
    ASSERT_TRUE(d.write(16, 16, 0x22).ok());
    EXPECT_EQ(d.track_information(1).be32(12), 32u);
    // Multi-session allowed: the disc stays appendable after the session is closed.
    ASSERT_TRUE(d.edit_write_parameters([](uint8_t* page) { page[3] = static_cast<uint8_t>((page[3] & 0x3F) | 0xC0); }).ok());
    // close(1, 1) closes track 1 and close(2) closes the session. With multi-session set, the disc
    // becomes appendable with a second, empty session.
    ASSERT_TRUE(d.close(1, 1).ok());
    ASSERT_TRUE(d.close(2).ok());
    info = d.disc_information();
    EXPECT_EQ(disc_status(info), 1);
    EXPECT_EQ(info.data[4], 2);
    // The test expects the second session to begin 11,400 blocks past the 32 written in the first.
    const uint32_t second_start = 32 + 11'400;
    EXPECT_EQ(d.track_information(0xFF).be32(12), second_start);
    // Block 32 now lies behind the closed session, so a write there is off the next writable
    // address.
    EXPECT_EQ(d.write(32, 1).sense(), "5/21/02");
    ASSERT_TRUE(d.write(second_start, 4, 0x33).ok());

    // The TOC lists closed sessions only; a final close without multi-session finalises the disc.
    EXPECT_EQ(d.command({0x43, 0, 0, 0, 0, 0, 0, 0, 100, 0}, 100).data[3], 1);
    // Clearing the top two bits of byte 3 turns multi-session off, so the next session close
    // finalises the disc.
    ASSERT_TRUE(d.edit_write_parameters([](uint8_t* page) { page[3] &= 0x3F; }).ok());
    ASSERT_TRUE(d.close(2).ok());
    info = d.disc_information();
    EXPECT_EQ(disc_status(info), 2);
    EXPECT_EQ(info.data[4], 2);
    // Once the disc is finalised, writes past the last block are refused, and so is the query for
    // the invisible track.
    EXPECT_EQ(d.write(second_start + 4, 1).sense(), "5/21/02");
    EXPECT_EQ(d.track_information(0xFF).sense(), "5/24/00");

    // The disc stays written across runs.
    drive.reopen();
    EXPECT_EQ(disc_status(drive.initiator.disc_information()), 2);
    const Result back = drive.initiator.read(16, 2);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.data.front(), 0x22);
    EXPECT_EQ(drive.initiator.read(second_start, 1).data[0], 0x33);
    // READ CAPACITY returns the last recorded address. Four blocks written at second_start end at
    // second_start + 3.
    EXPECT_EQ(drive.initiator.command({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8).be32(0), second_start + 3);
}

TEST(EmulatedRecorderWriteOnce, ReservedTrackTakesItsSizeWhenClosed) {
    Drive drive("mtDVDR");
    auto& d = drive.initiator;
    // The reservation size is in bytes 6 to 8 of the command, here 0x000100.
    ASSERT_TRUE(d.command({0x53, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0}).ok());  // reserve 256 blocks
    EXPECT_EQ(d.track_information(1).be32(24), 256u);
    // Bytes 8 to 11 of the track information hold the track start, so the invisible track begins
    // at block 256.
    EXPECT_EQ(d.track_information(2).be32(8), 256u) << "the invisible track follows the reservation";
    ASSERT_TRUE(d.write(0, 10).ok());
    // After 10 blocks the next writable address is 10, so a write at 250 is refused even though it
    // lies inside the reservation.
    EXPECT_EQ(d.write(250, 10).sense(), "5/21/02");
    ASSERT_TRUE(d.close(1, 1).ok());
    // The reserved track keeps its 256-block size after closing, although only 10 blocks were
    // written.
    EXPECT_EQ(d.track_information(1).be32(24), 256u);
}

TEST(EmulatedRecorderOverwrite, DvdPlusRwFormatsAndWritesAnywhere) {
    Drive drive("mtDVDPLUSRW");
    auto& d = drive.initiator;
    EXPECT_EQ(disc_status(d.disc_information()), 0);
    EXPECT_EQ(d.configuration(0x002A).data[8 + 4] & 0x01, 0x01);
    // Byte 8 of the capacity list carries the descriptor type, and its low two bits read 1 while
    // the disc is unformatted.
    const Result capacities = d.command({0x23, 0, 0, 0, 0, 0, 0, 0, 124, 0}, 124);
    ASSERT_TRUE(capacities.ok());
    EXPECT_EQ(capacities.data[8] & 0x03, 0x01) << "unformatted";
    std::vector<uint8_t> format(12);
    format[1] = 0x02;  // immediate
    // The format type sits in the upper six bits of byte 8 of the format descriptor.
    format[8] = 0x26 << 2;
    ASSERT_TRUE(d.command_out({0x04, 0x11, 0, 0, 0, 0}, format).ok());
    // Formatting in the background shows as two busy polls, and the third TEST UNIT READY
    // succeeds.
    EXPECT_EQ(d.test_unit_ready().sense(), "2/04/07") << "formatting runs in the background";
    EXPECT_EQ(d.test_unit_ready().sense(), "2/04/07");
    EXPECT_TRUE(d.test_unit_ready().ok());
    EXPECT_EQ(disc_status(d.disc_information()), 2);
    // Writes at 1000 and then at 0 both succeed, so an overwritable disc accepts any address and
    // any order.
    ASSERT_TRUE(d.write(1000, 2, 0x44).ok());
    ASSERT_TRUE(d.write(0, 1, 0x55).ok());
    EXPECT_EQ(d.read(1001, 1).data[100], 0x44);
    // Block 500 lies below the highest block written, 1001, but was never written, so it reads as
    // zeros.
    EXPECT_EQ(d.read(500, 1).data[0], 0x00) << "unwritten blocks below the extent read as zeros";
    EXPECT_EQ(d.track_information(1).be32(24), 2'295'104u);
}

TEST(EmulatedRecorderRewritable, QuickBlankEmptiesACdRw) {
    Drive drive("mtCDRW");
    auto& d = drive.initiator;
    ASSERT_TRUE(d.write(0, 8).ok());
    // On a CD-RW, close(2) with the default parameters finalises the disc, and the disc is
    // reported erasable.
    ASSERT_TRUE(d.close(2).ok());
    EXPECT_EQ(disc_status(d.disc_information()), 2);
    EXPECT_EQ(d.disc_information().data[2] & 0x10, 0x10) << "erasable";
    // The blank runs in the background. The first poll shows busy with the progress bit set in
    // byte 15 of the sense data, the second poll is busy too, and the third succeeds.
    ASSERT_TRUE(d.command({0xA1, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ok());
    const Result busy = d.test_unit_ready();
    EXPECT_EQ(busy.sense(), "2/04/07");
    EXPECT_EQ(busy.reply.sense[15] & 0x80, 0x80) << "progress indication";
    d.test_unit_ready();
    ASSERT_TRUE(d.test_unit_ready().ok());
    EXPECT_EQ(disc_status(d.disc_information()), 0);
    // After the blank the disc is again blank from block 0.
    EXPECT_EQ(d.track_information(0xFF).be32(12), 0u);
}

TEST(EmulatedRecorderTray, EjectAndLoadReportTheMediumChange) {
    Drive drive("mtDVDR");
    auto& d = drive.initiator;
    // With removal prevented, the eject is refused. Once removal is allowed again, the same eject
    // succeeds.
    ASSERT_TRUE(d.command({0x1E, 0, 0, 0, 1, 0}).ok());
    EXPECT_EQ(d.start_stop(true, false).sense(), "5/53/02");
    ASSERT_TRUE(d.command({0x1E, 0, 0, 0, 0, 0}).ok());
    ASSERT_TRUE(d.start_stop(true, false).ok());
    EXPECT_TRUE(drive.recorder->tray_open());
    // An open tray reports no medium and no current profile, just as when no disc is present.
    EXPECT_EQ(d.test_unit_ready().sense(), "2/3a/02");
    EXPECT_EQ(d.configuration(0, 0).be16(6), 0);
    // Closing the tray loads the disc. One poll reports that the drive is becoming ready, the next
    // reports the medium change, and only then is it ready.
    ASSERT_TRUE(d.start_stop(true, true).ok());
    EXPECT_EQ(d.test_unit_ready().sense(), "2/04/01");
    EXPECT_EQ(d.test_unit_ready().sense(), "6/28/00");
    EXPECT_TRUE(d.test_unit_ready().ok());
}

TEST(EmulatedRecorderFaults, InjectedFailuresReachTheInitiator) {
    Drive drive("mtCDR");
    auto& d = drive.initiator;
    RecorderFaults faults;
    faults.write_error_at_lba = 5;
    std::vector<uint32_t> delays;
    // The sleeper is replaced so the 30 ms delay is recorded, not slept. The write and the track
    // query each add one entry, which gives {30, 30}.
    drive.recorder->set_sleeper([&](uint32_t ms) { delays.push_back(ms); });
    faults.command_delay_ms = 30;
    drive.recorder->set_faults(faults);
    // The fault at block 5 stops a 10-block write after five blocks, 5 × 2048 bytes transferred,
    // and those five stay recorded.
    const Result failed = d.write(0, 10);
    EXPECT_EQ(failed.sense(), "3/0c/00");
    EXPECT_EQ(failed.reply.transferred, 5u * 2048);
    EXPECT_EQ(d.track_information(1).be32(12), 5u) << "the blocks before the failure are recorded";
    EXPECT_EQ(delays, std::vector<uint32_t>({30, 30}));

    faults = {};
    // remove_medium_after = 1 lets one command succeed, and the medium is gone for the next.
    faults.remove_medium_after = 1;
    drive.recorder->set_faults(faults);
    EXPECT_TRUE(d.test_unit_ready().ok());
    EXPECT_EQ(d.test_unit_ready().sense(), "2/3a/01");
}

TEST(EmulatedRecorderFaults, FaultFileConfiguresTheDrive) {
    TempFolder folder("faultfile");
    folder.write_file("medium", "mtDVDPLUSR\n");
    // The fault file names its fields as key=value lines. With a write error at block 3, a 4-block
    // write from 0 fails.
    folder.write_file("faults", "write_error_lba=3\nbackground_polls=0\n");
    EmulatedRecorder recorder(folder.path());
    EXPECT_EQ(recorder.faults().write_error_at_lba, 3u);
    Initiator d(recorder);
    EXPECT_EQ(d.write(0, 4).sense(), "3/0c/00");
}

TEST(EmulatedRecorderStoredDisc, ALayoutWhoseSessionsDoNotHoldTogetherIsRefused) {
    // Such a layout was taken once, and the drive then stored a disc it could not read back. A state file
    // is a few short lines.
    const std::string head = "profile=17\nclosed_sessions=";
    struct Case {
        const char* name;
        std::string layout;
        bool taken;
        const char* medium = "mtDVDR";
    } cases[] = {
        {"one closed session, one open", head + "1\ntrack=1 0 10 0 1\ntrack=2 100 5 0 0\n", true},
        {"blank", head + "0\n", true},
        {"first track in session 2", head + "1\ntrack=2 0 10 0 1\n", false},
        {"a session skipped", head + "2\ntrack=1 0 10 0 1\ntrack=3 100 5 0 1\n", false},
        {"an open track in a closed session", head + "1\ntrack=1 0 10 0 0\n", false},
        {"a track in session 5 of one closed session", head + "1\ntrack=5 0 5000 0 1\n", false},
        {"closed sessions without tracks", head + "3\ntrack=1 0 10 0 1\n", false},
        {"past 64 KiB, once read cut short", head + "0\n" + std::string(70'000, '#') + "\n", false},
        // The stored profile can only be one the medium changes to; a pressed disc stored as a DVD-R once
        // took writes into a disc without a data file.
        {"a DVD-RW formatted for overwriting", "profile=19\nclosed_sessions=0\n", true, "mtDVDRW"},
        {"a pressed CD stored as a DVD-R", head + "0\n", false, "mtCDROM"},
        {"a CD-R stored as a DVD-R", head + "0\n", false, "mtCDR"},
    };
    // Each case gets a fresh folder, and a refused layout surfaces as std::runtime_error from the
    // constructor.
    for (const Case& c : cases) {
        TempFolder folder("layout");
        folder.write_file("medium", std::string(c.medium) + "\n");
        folder.write_file("medium.layout", c.layout);
        if (c.taken) {
            EXPECT_NO_THROW(EmulatedRecorder{folder.path()}) << c.name;
        } else {
            EXPECT_THROW(EmulatedRecorder{folder.path()}, std::runtime_error) << c.name;
        }
    }
}

// Reads the whole file as bytes. A missing file gives an empty string.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a killed burn leaves: the data file holds every block written, the stored layout may lag behind it
// (here it is the one stored at the first write of the run, the most it can lag). The drive opened next
// reports every whole block the data reached as written, in the open track or on the overwrite medium.
TEST(EmulatedRecorderStoredDisc, AKilledRunOfWritesLeavesEveryBlockItsDataReached) {
    const struct {
        const char* name;
        const char* medium;
        uint32_t reserve;      // blocks reserved first, 0 for none
        uint32_t cut_bytes;    // the last write cut short by this much (the kill came inside it)
        uint32_t expected;     // blocks the next drive reports
    } cases[] = {
        {"a growing CD-R track", "mtCDR", 0, 0, 9600},
        {"a write cut inside its last block", "mtCDR", 0, 1000, 9599},
        {"a reserved DVD-R track", "mtDVDR", 20000, 0, 9600},
        {"an overwritten BD-RE", "mtBDRE", 0, 0, 9600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder killed("killed");
        {
            Drive drive(c.medium);
            auto& d = drive.initiator;
            if (c.reserve) {
                ASSERT_TRUE(d.command({0x53, 0, 0, 0, 0, 0, static_cast<uint8_t>(c.reserve >> 16),
                                       static_cast<uint8_t>(c.reserve >> 8), static_cast<uint8_t>(c.reserve), 0})
                                .ok());
            }
            // The first write of a run stores a layout marked writing=1. That copy is the oldest
            // state a killed run could leave.
            ASSERT_TRUE(d.write(0, 32).ok());
            const std::string first_store = file_text(drive.folder.path() / "medium.layout");
            EXPECT_NE(first_store.find("writing=1\n"), std::string::npos) << first_store;
            // 300 writes of 32 blocks reach block 9600. Each block carries lba >> 5, so the write
            // at 9568 fills 299, truncated to 43.
            for (uint32_t lba = 32; lba < 9600; lba += 32) ASSERT_TRUE(d.write(lba, 32, static_cast<uint8_t>(lba >> 5)).ok());
            killed.write_file("medium", std::string(c.medium) + "\n");
            killed.write_file("medium.layout", first_store);
            std::filesystem::copy_file(drive.folder.path() / "medium.data", killed.path() / "medium.data");
            // Cutting 1000 bytes leaves block 9599 partial. Only whole blocks count, so 9599 are
            // reported instead of 9600.
            std::filesystem::resize_file(killed.path() / "medium.data", 9600ull * 2048 - c.cut_bytes);
            // The drive that was not killed stores what it holds when it goes.
            drive.recorder.reset();
            const std::string stored = file_text(drive.folder.path() / "medium.layout");
            EXPECT_EQ(stored.find("writing="), std::string::npos) << stored;
            const std::string exact = c.reserve ? "track=1 0 9600 20000 0\n" : "track=1 0 9600 0 0\n";
            EXPECT_NE(stored.find(std::string(c.medium) == "mtBDRE" ? "overwrite_extent=9600\n" : exact), std::string::npos) << stored;
        }
        // The next drive opens only the stale layout and the full data file. It has to take the
        // written length from the data.
        EmulatedRecorder recorder(killed.path());
        Initiator d(recorder);
        // On BD-RE the extent comes from the data, so the last whole block reads back with its
        // fill byte and the block after it fails.
        if (std::string(c.medium) == "mtBDRE") {
            EXPECT_TRUE(d.read(c.expected - 1, 1).ok());
            EXPECT_EQ(d.read(c.expected - 1, 1).data[0], static_cast<uint8_t>((c.expected - 1) / 32));
            EXPECT_FALSE(d.read(c.expected, 1).ok());
            continue;
        }
        const Result info = d.disc_information();
        // On the write-once media, the run leaves the disc appendable with its session still open.
        EXPECT_EQ(disc_status(info), 1);
        EXPECT_EQ(session_state(info), 1);
        const Result track = d.track_information(1);
        EXPECT_EQ(track.be32(12), c.expected) << "next writable address";
        if (c.reserve) {
            EXPECT_EQ(track.be32(24), c.reserve) << "the reservation stays";
        }
        const Result last = d.read(c.expected - 1, 1);
        ASSERT_TRUE(last.ok());
        EXPECT_EQ(last.data[0], static_cast<uint8_t>((c.expected - 1) / 32));
        EXPECT_FALSE(d.read(c.expected, 1).ok());
    }
}

// A minimal blank leaves the old blocks unreadable, and the drive does not keep them either: a run of
// writes killed after it takes only its own blocks, not what the disc held before.
TEST(EmulatedRecorderStoredDisc, AKilledRunAfterAMinimalBlankTakesOnlyItsOwnBlocks) {
    Drive drive("mtCDRW");
    auto& d = drive.initiator;
    // One hundred writes of 20 blocks each fill 2000 blocks before the disc is finalised.
    for (uint32_t lba = 0; lba < 2000; lba += 20) ASSERT_TRUE(d.write(lba, 20).ok());
    ASSERT_TRUE(d.close(2).ok());
    ASSERT_TRUE(d.command({0xA1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ok());  // minimal blank, not immediate
    // The minimal blank empties the data file, so the old blocks cannot come back through it.
    EXPECT_EQ(std::filesystem::file_size(drive.folder.path() / "medium.data"), 0u);
    ASSERT_TRUE(d.write(0, 32, 0x5A).ok());
    TempFolder killed("killed");
    killed.write_file("medium", "mtCDRW\n");
    killed.write_file("medium.layout", file_text(drive.folder.path() / "medium.layout"));
    std::filesystem::copy_file(drive.folder.path() / "medium.data", killed.path() / "medium.data");
    EmulatedRecorder recorder(killed.path());
    Initiator next(recorder);
    // The copied layout and data hold only the new 32 blocks, so block 32 stays unreadable instead
    // of returning old content.
    EXPECT_EQ(next.track_information(1).be32(12), 32u);
    EXPECT_FALSE(next.read(32, 1).ok());
}

TEST(EmulatedRecorderTestWrite, SimulatedBurnLeavesTheDiscBlank) {
    Drive drive("mtCDR");
    auto& d = drive.initiator;
    // Setting bit 4 of byte 2 of the write parameters turns on test writing.
    ASSERT_TRUE(d.edit_write_parameters([](uint8_t* page) { page[2] |= 0x10; }).ok());
    ASSERT_TRUE(d.write(0, 4).ok());
    EXPECT_EQ(d.track_information(1).be32(12), 4u) << "the simulated track advances";
    ASSERT_TRUE(d.close(2).ok());
    // The simulated track advanced within the run, but after reopening the disc is blank again.
    drive.reopen();
    EXPECT_EQ(disc_status(drive.initiator.disc_information()), 0);
}

TEST(EmulatedRecorderTestWrite, ADriveWithoutTheAbilitySaysSoAndRefusesIt) {
    TempFolder folder("notestwrite");
    folder.write_file("medium", "mtCDR\n");
    folder.write_file("faults", "no_test_write=1\n");
    EmulatedRecorder recorder(folder.path());
    Initiator d(recorder);
    const Result capabilities = d.mode_sense(0x2A);
    ASSERT_TRUE(capabilities.ok());
    // Byte 8 + 3 is byte 3 of the capabilities page after the 8-byte mode header. Its bit 2 is
    // clear when no_test_write is set.
    EXPECT_EQ(capabilities.data[8 + 3] & 0x04, 0) << "no test-write bit in the capabilities page";
    EXPECT_EQ(d.edit_write_parameters([](uint8_t* page) { page[2] |= 0x10; }).sense(), "5/26/00");
    EXPECT_TRUE(d.write(0, 4).ok()) << "a real write still works";
}

TEST(EmulatedRecorderProfiles, EveryNamedMediumReportsItsProfileAndRecording) {
    struct Case {
        const char* name;
        uint16_t profile;
        bool erasable;
    } cases[] = {
        {"mtCDR", 0x0009, false},      {"mtCDRW", 0x000A, true},      {"mtDVDR", 0x0011, false},
        {"mtDVDRW", 0x0014, true},     {"mtDVDPLUSRW", 0x001A, true}, {"mtDVDPLUSR", 0x001B, false},
        {"mtDVDPLUSRDL", 0x002B, false}, {"mtBDR", 0x0041, false},     {"mtBDRE", 0x0043, true},
        {"mtDVDRAM", 0x0012, true},
    };
    for (const auto& c : cases) {
        // Each folder is named after its medium, so every case has its own drive.
        Drive drive(c.name, c.name);
        auto& d = drive.initiator;
        EXPECT_EQ(d.configuration(0, 0).be16(6), c.profile) << c.name;
        EXPECT_EQ((d.disc_information().data[2] & 0x10) != 0, c.erasable) << c.name;
    }
    TempFolder folder("unknown");
    folder.write_file("medium", "mtFLOPPY\n");
    // A medium name that is not known throws from the constructor.
    EXPECT_THROW(EmulatedRecorder{folder.path()}, std::runtime_error);
}

TEST(EmulatedRecorderPressedDisc, AudioCdFromCueSheetReadsRawSectors) {
    TempFolder folder("cue");
    // Two audio tracks of 10 and 5 sectors with distinct bytes.
    std::string bin(15 * 2352, '\0');
    // Sectors of 2352 bytes: the first 10 carry i % 251 and the last 5 are all 7, so a raw read
    // across the track boundary shows from which track each byte came.
    for (size_t i = 0; i < bin.size(); ++i) bin[i] = static_cast<char>(i < 10 * 2352 ? i % 251 : 7);
    folder.write_file("disc.bin", bin);
    folder.write_file("disc.cue",
                      "FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n"
                      "  TRACK 02 AUDIO\r\n    INDEX 01 00:00:10\r\n");
    EmulatedRecorder recorder(folder.path());
    Initiator d(recorder);
    EXPECT_EQ(d.configuration(0, 0).be16(6), 0x0008);
    const Result toc = d.command({0x43, 0, 0, 0, 0, 0, 0, 0, 100, 0}, 100);
    ASSERT_TRUE(toc.ok());
    EXPECT_EQ(toc.data[3], 2);
    EXPECT_EQ(toc.data[5], 0x10) << "audio control";
    EXPECT_EQ(toc.be32(16), 10u) << "track 2 start";
    EXPECT_EQ(toc.be32(24), 15u) << "lead-out";
    // A plain data read on an audio track is refused.
    EXPECT_EQ(d.read(0, 1).sense(), "5/64/00");
    // Bytes 2 to 5 of READ CD give the start, sector 9, and bytes 6 to 8 the count, 2. The two
    // sectors are the last one of track 1 and the first one of track 2, compared byte for byte
    // with the image.
    const Result raw = d.command({0xBE, 0x04, 0, 0, 0, 9, 0, 0, 2, 0xF8, 0, 0}, 2 * 2352);
    ASSERT_TRUE(raw.ok());
    EXPECT_TRUE(std::equal(raw.data.begin(), raw.data.end(), bin.begin() + 9 * 2352,
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    // The pressed disc takes no writes, even just past its lead-out.
    EXPECT_EQ(d.write(15, 1).sense(), "5/30/05");
}

TEST(CueSheetParsing, RejectsSheetsItCannotUse) {
    TempFolder folder("cuebad");
    folder.write_file("disc.bin", std::string(2352 * 4, '\0'));
    struct Case {
        const char* what;
        const char* text;
    } cases[] = {
        {"no tracks", "FILE \"disc.bin\" BINARY\n"},
        {"path outside the folder", "FILE \"../x.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
        {"bad time", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n"},
        {"track past the end", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:09\n"},
        {"missing index", "FILE \"disc.bin\" BINARY\nTRACK 01 AUDIO\n"},
        {"wave file", "FILE \"disc.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"},
    };
    // Each sheet must throw CueSheetError. One has a 61 in the seconds field, and another starts
    // track 2 at sector 9, although the image holds only 4 sectors.
    for (const auto& c : cases)
        EXPECT_THROW(parse_cue_sheet(c.text, folder.path()), CueSheetError) << c.what;
}

}  // namespace
}  // namespace sorvin::scsi

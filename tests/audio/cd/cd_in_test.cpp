/*
 * Tests the CD reader and player on a virtual drive. SetUp builds a BIN/CUE disc from two sox-made
 * stereo tones and a data track, then points the drive registry at it; TearDown rescans with empty
 * folders and deletes the files. starts_ holds each track's first sector plus one final end
 * sector, so most expectations are sector differences times 2352. The reader tests cover listing,
 * bit-exact ripping, refused ranges and an empty tray; the player tests cover play, pause, eject
 * and a track ending on its own.
 */
#include "audio/cd/cd_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "audio/pipeline/audio_exception.h"
#include "audio/cd/cd_player.h"
#include "platform/drives/drive_registry.h"

namespace sorvin {
namespace {

namespace fs = std::filesystem;

// One virtual drive holding a disc of two sox-made audio tracks and a data track.
class VirtualCd : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // A random suffix keeps concurrent runs from sharing one folder.
        root_ = fs::temp_directory_path() / ("sorvin-cdin-" + std::to_string(random()));
        const auto drive = root_ / "drives" / "cd";
        fs::create_directories(drive);
        fs::create_directories(root_ / "empty");
        std::string cue = "FILE \"disc.bin\" BINARY\n";
        const char* lengths[] = {"1.2", "0.7"};
        for (int t = 0; t < 2; ++t) {
            const auto raw = root_ / ("t" + std::to_string(t) + ".raw");
            const std::string command = "sox -n -r 44100 -c 2 -b 16 -e signed-integer -L '" + raw.string() +
                                        "' synth " + lengths[t] + " sine " + std::to_string(500 + 300 * t) + " 2>/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0);
            std::ifstream in(raw, std::ios::binary);
            std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Pads to whole 2352-byte sectors: 0.7 s gives 123,480 bytes (52.5 sectors), padded to
            // 53 sectors (124,656); 1.2 s is exactly 90 sectors.
            data.resize((data.size() + 2351) / 2352 * 2352, '\0');
            add_track(cue, "AUDIO", data);
        }
        // Twenty filler sectors make a MODE1 data track, which turns the disc mixed.
        add_track(cue, "MODE1/2352", std::string(2352 * 20, '\x5A'));
        // The end sector after the data track lets starts_[n] - starts_[n-1] give the length of
        // every track n.
        starts_.push_back(static_cast<uint32_t>(bin_.size() / 2352));
        std::ofstream(drive / "disc.bin", std::ios::binary) << bin_;
        std::ofstream(drive / "disc.cue", std::ios::binary) << cue;
        // Only the last folder holds the disc, which is why exactly one drive is listed.
        drives::rescan_drive_registry({root_ / "empty", root_ / "empty", root_ / "drives"});
    }
    void TearDown() override {
        drives::rescan_drive_registry({root_ / "empty", root_ / "empty", root_ / "empty"});
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void add_track(std::string& cue, const std::string& mode, const std::string& data) {
        const uint32_t sector = static_cast<uint32_t>(bin_.size() / 2352);
        char index[16];
        // MSF has 75 sectors a second and 4500 a minute, so sector 90 becomes 00:01:15.
        std::snprintf(index, sizeof index, "%02u:%02u:%02u", sector / 4500, sector / 75 % 60, sector % 75);
        // The track number is one more than the count of starts already recorded.
        cue += "TRACK 0" + std::to_string(starts_.size() + 1) + " " + mode + "\nINDEX 01 " + index + "\n";
        starts_.push_back(sector);
        bin_ += data;
    }
    // Init must come first; the loop asks for up to 10,000 bytes at a time and stops at a null
    // pointer or zero bytes, and Flush ends the read.
    std::string rip(TCDIn& in) {
        in.Init();
        std::string out;
        for (;;) {
            uint8_t* data = nullptr;
            uint32_t bytes = 10'000;
            in.GetData(data, bytes);
            if (!data || bytes == 0) break;
            out.append(reinterpret_cast<char*>(data), bytes);
        }
        in.Flush();
        return out;
    }

    fs::path root_;
    std::string bin_;
    std::vector<uint32_t> starts_;
};

TEST_F(VirtualCd, ListsTheDiscAndItsTracks) {
    TCDIn in;
    EXPECT_EQ(in.DrivesCount(), 1);
    EXPECT_EQ(in.Status(), TCDStatus::cdsReady);
    EXPECT_EQ(in.TracksCount(), 3);
    EXPECT_EQ(in.DiscInfo(), TCDInfo::cdiDiscMixed);
    // Track 1 spans 90 sectors, so its length is 00:01:15.
    EXPECT_EQ(in.Tracks(1).TrackLength, Frames2MSF(starts_[1] - starts_[0]));
    EXPECT_EQ(in.Tracks(3).TrackType, TTrackType::ttData);
    EXPECT_THROW(in.Tracks(4), EAudioException);
    // An out-of-range drive index is ignored and drive 0 stays current.
    in.CurrentDrive(5);
    EXPECT_EQ(in.CurrentDrive(), 0);
}

TEST_F(VirtualCd, RipsEachAudioTrackBitExact) {
    TCDIn in;
    for (int track = 1; track <= 2; ++track) {
        in.StartTrack(track);
        in.EndTrack(track);
        // Track 1 gives 90 × 2352 = 211,680 bytes, or 52,920 frames of 4 bytes.
        const int64_t expected = int64_t{starts_[track] - starts_[track - 1]} * 2352;
        EXPECT_EQ(in.Size(), 0) << "Size is known after Init";
        EXPECT_EQ(in.TotalSamples(), expected / 4);
        const std::string ripped = rip(in);
        ASSERT_EQ(ripped.size(), static_cast<size_t>(expected));
        EXPECT_TRUE(ripped == bin_.substr(size_t{starts_[track - 1]} * 2352, ripped.size())) << "track " << track;
    }
    in.Paranoid(true);
    in.StartTrack(1);
    in.EndTrack(2);
    // Ripping tracks 1 to 2 together covers sector 0 through the end of track 2, including track
    // 1's padding.
    EXPECT_TRUE(rip(in) == bin_.substr(0, size_t{starts_[2]} * 2352)) << "two tracks with cdparanoia";
}

TEST_F(VirtualCd, RefusesRangesItCannotRip) {
    TCDIn in;
    struct Case {
        int start, end;
        const char* message;
    } cases[] = {
        {4, 4, "The start track out of range"},
        {0, 1, "The start track out of range"},
        {3, 3, "Trying to rip a data track"},
        {1, 5, "The end track out of range"},
    };
    // Init must throw the exact message for each case and must not leave the reader busy.
    for (const auto& c : cases) {
        in.StartTrack(c.start);
        in.EndTrack(c.end);
        try {
            in.Init();
            FAIL() << c.message;
        } catch (const EAudioException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_FALSE(in.IsBusy());
    }
}

TEST_F(VirtualCd, EmptyTrayIsNotReady) {
    TCDIn in;
    // Eject leaves the tray empty until CloseTray brings the disc back as ready.
    in.Eject();
    EXPECT_EQ(in.Status(), TCDStatus::cdsNotReady);
    EXPECT_EQ(in.DiscInfo(), TCDInfo::cdiNoDisc);
    in.StartTrack(1);
    in.EndTrack(1);
    EXPECT_THROW(in.Init(), EAudioException);
    in.CloseTray();
    EXPECT_EQ(in.Status(), TCDStatus::cdsReady);
}

TEST_F(VirtualCd, PlayerFollowsPlayPauseAndTray) {
    TCDPlayer player;
    EXPECT_EQ(player.DriveLetter(0), 'D');
    EXPECT_EQ(player.DriveLetter(5), '\0');
    EXPECT_EQ(player.TracksCount(), 3);
    try {
        player.Play(3);
        FAIL();
    } catch (const EAudioException& e) {
        EXPECT_STREQ(e.what(), "Trying to play a data track.");
    }
    player.Play(2);
    EXPECT_EQ(player.Status(), TCDStatus::cdsPlaying);
    EXPECT_EQ(player.Position().Track, 2);
    player.Pause();
    EXPECT_EQ(player.Status(), TCDStatus::cdsPaused);
    // Eject is refused while paused and allowed only after Stop.
    EXPECT_THROW(player.Eject(), EAudioException);
    player.Stop();
    player.Eject();
    EXPECT_EQ(player.Status(), TCDStatus::cdsNotReady);
    EXPECT_THROW(player.Play(1), EAudioException);
    player.CloseTray();
    EXPECT_EQ(player.Status(), TCDStatus::cdsReady);
}

// The status comes from the drive: once track 2 (0.7 s) has played to its end, nothing plays any more and
// the tray opens without a Stop.
TEST_F(VirtualCd, ATrackThatEndsByItselfIsNoLongerPlaying) {
    TCDPlayer player;
    player.Play(2);
    ASSERT_EQ(player.Status(), TCDStatus::cdsPlaying);
    // Polls every 50 ms and gives up after 10 s, far beyond the track's 0.7 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (player.Status() == TCDStatus::cdsPlaying && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(player.Status(), TCDStatus::cdsReady);
    EXPECT_NO_THROW(player.Eject());
    EXPECT_EQ(player.Status(), TCDStatus::cdsNotReady);
    player.CloseTray();
}

TEST(CdMsf, FormatsAndConvertsPositions) {
    struct Case {
        TCDMSF msf;
        const char* text;
    } cases[] = {
        {{0, 9, 37}, "0:09"}, {{0, 9, 38}, "0:10"}, {{2, 59, 50}, "3:00"}, {{3, 7, 40}, "3:08"}, {{3, 59, 38}, "4:00"},
        {{12, 0, 0}, "12:00"},
    };
    // Frames round to the nearest second: 37 of 75 stays at 0:09, 38 rounds up to 0:10, and
    // 2:59:50 becomes 3:00.
    for (const auto& c : cases) EXPECT_EQ(MSFToStr(c.msf), c.text);
    // 4500 × 61 + 150 + 10 = 274,660 frames maps to 61:02:10, so minutes are not wrapped at 60.
    EXPECT_EQ(Frames2MSF(4500 * 61 + 75 * 2 + 10), (TCDMSF{61, 2, 10}));
    EXPECT_EQ(MSF2Frames({61, 2, 10}), 4500u * 61 + 75 * 2 + 10);
}

}  // namespace
}  // namespace sorvin

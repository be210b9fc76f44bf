/*
 * Builds a small audio disc image in a fresh temp folder: sox writes three sine tones as raw
 * samples, each padded to whole 2352-byte sectors and joined into one BIN, and a CUE sheet lists
 * each track's start. The tests then open that sheet through CdAudioDisc. They check the table of
 * contents against the sector starts recorded while building, and check that every track rips byte
 * for byte under several reading settings. The drive-read counters are read after the rip loop and
 * before close_ripper.
 */
#include "platform/drives/cd_audio_disc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace sorvin::drives {
namespace {

namespace fs = std::filesystem;

// An audio CD image of three sox-made tracks (0.5 s, 1 s and 0.2 s, each padded to whole sectors).
class AudioImage : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // A random suffix keeps parallel test processes from sharing or deleting each other's
        // folder.
        folder_ = fs::temp_directory_path() / ("sorvin-cdimage-" + std::to_string(random()));
        fs::create_directories(folder_);
        const char* lengths[] = {"0.5", "1", "0.2"};
        std::string cue = "FILE \"disc.bin\" BINARY\r\n";
        uint32_t sector = 0;
        for (int t = 0; t < 3; ++t) {
            const auto raw = folder_ / ("t" + std::to_string(t) + ".raw");
            // The sox options give 16-bit signed little-endian stereo samples at 44.1 kHz, the
            // byte layout of a CD audio sector. The tones are 300, 500 and 700 Hz, so the three
            // tracks differ and a rip of the wrong range cannot match.
            const std::string command = "sox -n -r 44100 -c 2 -b 16 -e signed-integer -L '" + raw.string() +
                                        "' synth " + lengths[t] + " sine " + std::to_string(300 + 200 * t) +
                                        " 2>/dev/null";
            // If sox is missing or fails, SetUp stops here and the message shows the command.
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            std::ifstream in(raw, std::ios::binary);
            std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Rounds up to whole sectors by padding with zero bytes. For example, 0.5 s is 22050
            // frames of 4 bytes, or 88200 bytes; (88200 + 2351) / 2352 is 38 sectors, which is
            // 89376 bytes.
            data.resize((data.size() + 2351) / 2352 * 2352, '\0');
            char index[64];
            // Turns the running sector count into the MM:SS:FF form at 75 frames a second and 4500
            // a minute. Track 2 starts at sector 38, giving 00:00:38; track 3 starts at 38 + 75 =
            // 113, giving 00:01:38.
            std::snprintf(index, sizeof index, "%02u:%02u:%02u", sector / 4500, sector / 75 % 60, sector % 75);
            // The fixed leading 0 in the track number only holds for fewer than ten tracks.
            cue += "  TRACK 0" + std::to_string(t + 1) + " AUDIO\r\n    INDEX 01 " + index + "\r\n";
            starts_.push_back(sector);
            // Track 2 (1 s, 176400 bytes) fills exactly 75 sectors and track 3 (0.2 s, 35280
            // bytes) exactly 15.
            sector += static_cast<uint32_t>(data.size() / 2352);
            bin_ += data;
        }
        // The end of the last track acts as the lead-out, 128 with these lengths, so starts_[t +
        // 1] - starts_[t] is always the length of track t.
        starts_.push_back(sector);
        // bin_ is kept in memory as the reference for the bit-exact comparisons.
        std::ofstream(folder_ / "disc.bin", std::ios::binary) << bin_;
        std::ofstream(folder_ / "disc.cue", std::ios::binary) << cue;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(folder_, ec);
    }
    std::string cue() const { return (folder_ / "disc.cue").string(); }

    fs::path folder_;
    std::string bin_;
    // Track starts plus the lead-out: four entries for three tracks.
    std::vector<uint32_t> starts_;
};

// toc() has one entry per track plus a lead-out entry, which carries track number 0xAA; an audio
// track has flags 0.
TEST_F(AudioImage, TableOfContentsMatchesTheCueSheet) {
    auto disc = CdAudioDisc::open(cue());
    ASSERT_TRUE(disc);
    ASSERT_EQ(disc->track_count(), 3);
    for (int i = 0; i <= 3; ++i) EXPECT_EQ(disc->toc()[i].start_sector, starts_[i]) << "entry " << i;
    EXPECT_EQ(disc->toc()[0].flags, 0) << "audio";
    EXPECT_EQ(disc->toc()[3].track_number, 0xAA);
}

// Every reading setting rips every track bit-exact, and each shows in the drive reads it makes.
TEST_F(AudioImage, EveryTrackRipsBitExactWithEachReadingSetting) {
    // largest_read is the biggest single drive read expected; reads_overlap asks for more sectors
    // read than ripped, because neighbouring reads cover the same sectors again.
    struct Case {
        const char* name;
        CdAudioDisc::RipSettings settings;
        uint32_t largest_read;  // 0: not checked
        bool reads_overlap;     // more sectors read than ripped
    } cases[] = {
        {"plain", {}, 75, false},
        {"plain, one sector a read", {.read_sectors = 1}, 1, false},
        {"paranoid", {.paranoid = true}, 0, false},
        {"paranoid, four sectors a read", {.paranoid = true, .read_sectors = 4}, 4, false},
        {"jitter correction", {.jitter_correction = true}, 0, true},
        {"jitter correction, overlap 3, compare 5",
         {.jitter_correction = true, .overlap_sectors = 3, .compare_sectors = 5}, 0, true},
        {"multi-read 3", {.multi_read_count = 3}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh disc for each case, so read counters and ripper state from the previous case
        // cannot carry over.
        auto disc = CdAudioDisc::open(cue());
        ASSERT_TRUE(disc);
        for (int t = 0; t < 3; ++t) {
            // The range is half-open: from this track's start up to the next track's start.
            disc->open_ripper(starts_[t], starts_[t + 1], c.settings);
            std::string ripped;
            std::vector<uint8_t> chunk(75 * 2352);
            while (uint32_t n = disc->rip_chunk(chunk.data(), 75)) ripped.append(chunk.begin(), chunk.begin() + n * 2352);
            const CdAudioDisc::DriveReads reads = disc->drive_reads();
            disc->close_ripper();
            const uint32_t sectors = starts_[t + 1] - starts_[t];
            // The length is asserted first, so the substr comparison below covers exactly the
            // ripped bytes.
            ASSERT_EQ(ripped.size(), size_t{sectors} * 2352);
            EXPECT_TRUE(ripped == bin_.substr(size_t{starts_[t]} * 2352, ripped.size())) << "track " << t + 1;
            EXPECT_GE(reads.sectors, sectors) << "track " << t + 1;
            if (c.largest_read != 0) {
                // The expected size is capped at the track length. Plain reads of up to 75 sectors
                // give 38 and 75 for the first two tracks and 15 for the 15-sector third track.
                EXPECT_EQ(reads.largest, std::min(c.largest_read, sectors)) << "track " << t + 1;
            }
            if (c.reads_overlap) {
                EXPECT_GT(reads.sectors, sectors) << "track " << t + 1;
            }
        }
    }
}

// open returns null both for an empty path and for a cue sheet that does not exist.
TEST(CdAudioDisc, NoDiscGivesNull) {
    EXPECT_EQ(CdAudioDisc::open(""), nullptr);
    EXPECT_EQ(CdAudioDisc::open("/nonexistent/disc.cue"), nullptr);
}

}  // namespace
}  // namespace sorvin::drives

// TWaveOut beyond plain round trips: IMA ADPCM encoding (checked by sox), append mode (also to
// files with chunks behind their audio, and one that fails or is stopped), sizes after a stop, a failing input, the 4 GiB limit of the
// format, and the setters.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/audio_input.h"
#include "audio/wave/wave_in.h"
#include "audio/wave/wave_out.h"
#include "support/command_output.h"
#include "support/fixed_format_input.h"
#include "wave_test_support.h"

namespace sorvin {
namespace {

using wave_test::le16_at;
using wave_test::le32_at;
using wave_test::TempDir;

// 16-bit stereo 44.1 kHz from memory: announces `announced` bytes, delivers `good` bytes and then
// either ends or fails with a read error. Optionally waits at its gate after `hold_after` bytes.
class ScriptedInput final : public testing::FixedFormatInput {
public:
    ScriptedInput(std::int64_t announced, std::int64_t good, bool fail)
        : FixedFormatInput(announced), good_(good), fail_(fail) {
        for (std::size_t i = 0; i < sizeof pattern_; ++i) pattern_[i] = static_cast<std::uint8_t>(i + 1);
    }

    void hold_after(std::int64_t bytes) { hold_after_ = bytes; }
    testing::Gate& gate() { return gate_; }

protected:
    void restart() override {
        FSampleSize = 4;
        delivered_ = 0;
    }
    void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
        if (hold_after_ >= 0 && delivered_ >= hold_after_) gate_.pass();
        if (delivered_ >= good_) {
            if (fail_) throw EAudioException("Read error on the source medium");
            Buffer = nullptr;
            Bytes = 0;
            return;
        }
        Bytes = static_cast<std::uint32_t>(std::min<std::int64_t>({Bytes, 4096, good_ - delivered_}));
        Bytes -= Bytes % 4;
        // Byte n of the stream is n + 1 (mod 256), copied from the pattern: the 4 GiB test reads gigabytes.
        std::memcpy(buffer_, pattern_ + delivered_ % 256, Bytes);
        Buffer = buffer_;
        delivered_ += Bytes;
        FPosition += Bytes;
    }

private:
    std::int64_t good_;
    bool fail_;
    std::int64_t delivered_ = 0;
    std::int64_t hold_after_ = -1;
    std::uint8_t buffer_[4096] = {};
    testing::Gate gate_;
    std::uint8_t pattern_[4096 + 256];  // byte i is i + 1 (mod 256)
};

std::string make_tone(const TempDir& dir, const std::string& name, const std::string& format, double seconds,
                      int freq = 440) {
    const std::string path = dir.file(name);
    EXPECT_EQ(testing::sox_synth(path, format, std::to_string(seconds) + " sine " + std::to_string(freq) + " gain -3", 60),
              0);
    return path;
}

std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class WaveWriter : public ::testing::Test {
protected:
    void SetUp() override { SORVIN_REQUIRE_TOOL("sox"); }
    TempDir dir;
    wave_test::MainLoop main;
};

TEST_F(WaveWriter, ImaAdpcmHeaderCountsWholeBlocksAndSoxDecodesIt) {
    // 5,000 frames at 1,017 frames per block: 4.9 blocks, so 5 blocks of 512 bytes.
    const std::string src = make_tone(dir, "mono.wav", "-r 22050 -c 1 -b 16", 5000.0 / 22050);
    const std::string out = dir.file("ima.wav");
    auto ima = [](TWaveOut& w) {
        w.SetWavType(wtDVIADPCM);
        w.SetBlockSize(512);
    };
    ASSERT_EQ(wave_test::convert(src, out, main, ima), "");
    const auto file = wave_test::read_file(out);
    EXPECT_EQ(le16_at(file, 20), 0x11);
    EXPECT_EQ(le16_at(file, 32), 512);
    EXPECT_EQ(le16_at(file, 34), 4);
    EXPECT_EQ(le16_at(file, 38), 1017);          // samples per block
    EXPECT_EQ(le32_at(file, 48), 5000u);         // fact: frames
    EXPECT_EQ(le32_at(file, 56), 5u * 512);      // data size, rounded up to whole blocks
    EXPECT_EQ(le32_at(file, 4), le32_at(file, 56) + 52);
    EXPECT_EQ(file.size(), 60u + 5 * 512);

    // sox reads the file, and decodes the same samples our reader does.
    const auto by_sox = wave_test::sox_decode(out, 16, dir.file("sox.raw"));
    TWaveIn reader;
    reader.FileName(out);
    const auto ours = wave_test::read_all(reader);
    ASSERT_EQ(ours.size(), 5000u * 2);
    ASSERT_GE(by_sox.size(), ours.size());
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), by_sox.begin()));

    // And what it decodes is the tone, within ADPCM's error.
    const auto source = wave_test::as_int16(wave_test::sox_decode(src, 16, dir.file("src.raw")));
    const auto decoded = wave_test::as_int16(ours);
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        signal += double(source[i]) * source[i];
        noise += double(decoded[i] - source[i]) * (decoded[i] - source[i]);
    }
    EXPECT_LT(noise, signal / 100);  // better than 20 dB
}

TEST_F(WaveWriter, ImaAdpcmStereoEndingOnABlockBoundaryGetsNoExtraBlock) {
    // Block align 1,024 for two channels: 1,017 frames a block; exactly two blocks of input.
    const std::string src = make_tone(dir, "stereo.wav", "-r 44100 -c 2 -b 16", 2034.0 / 44100);
    const std::string out = dir.file("ima.wav");
    ASSERT_EQ(wave_test::convert(src, out, main,
                                 [](TWaveOut& w) {
                                     w.SetWavType(wtDVIADPCM);
                                     w.SetBlockSize(1024);
                                 }),
              "");
    const auto file = wave_test::read_file(out);
    EXPECT_EQ(le16_at(file, 38), 1017);
    EXPECT_EQ(le32_at(file, 48), 2034u);
    EXPECT_EQ(le32_at(file, 56), 2048u);
    EXPECT_EQ(file.size(), 60u + 2048);
    const auto by_sox = wave_test::sox_decode(out, 16, dir.file("sox.raw"));
    EXPECT_EQ(by_sox.size(), 2034u * 4);
}

TEST_F(WaveWriter, ImaAdpcmWithFourChannelsInterleavesWholeGroups) {
    const std::string src = dir.file("quad.wav");
    ASSERT_EQ(wave_test::run("sox -n -r 22050 -c 4 -b 16 " + src + " synth 0.1 sine 300 sine 500 sine 700 sine 900 gain -3"),
              0);
    const std::string out = dir.file("ima.wav");
    ASSERT_EQ(wave_test::convert(src, out, main,
                                 [](TWaveOut& w) {
                                     w.SetWavType(wtDVIADPCM);
                                     w.SetBlockSize(1024);
                                 }),
              "");
    const auto file = wave_test::read_file(out);
    EXPECT_EQ(le16_at(file, 22), 4);
    EXPECT_EQ(le16_at(file, 38), 8 * ((1024 - 16) / 16) + 1);  // 505 frames a block
    const auto by_sox = wave_test::sox_decode(out, 16, dir.file("sox.raw"));
    TWaveIn reader;
    reader.FileName(out);
    const auto ours = wave_test::read_all(reader);
    ASSERT_EQ(ours.size(), 2205u * 8);
    ASSERT_GE(by_sox.size(), ours.size());
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), by_sox.begin()));
}

TEST_F(WaveWriter, ImaAdpcmRefusesEightBitInput) {
    const std::string src = make_tone(dir, "u8.wav", "-r 8000 -c 1 -b 8", 0.1);
    EXPECT_EQ(wave_test::convert(src, dir.file("x.wav"), main, [](TWaveOut& w) { w.SetWavType(wtDVIADPCM); }),
              "Cannot encode 8 bit sound into ADPCM.");
}

TEST_F(WaveWriter, AppendAddsSamplesOfTheSameFormat) {
    const std::string a = make_tone(dir, "a.wav", "-r 44100 -c 2 -b 16", 0.1, 440);
    const std::string b = make_tone(dir, "b.wav", "-r 44100 -c 2 -b 16", 0.05, 880);
    const auto expected = concat(wave_test::sox_decode(a, 16, dir.file("a.raw")),
                                 wave_test::sox_decode(b, 16, dir.file("b.raw")));
    ASSERT_EQ(wave_test::convert(b, a, main, [](TWaveOut& w) { w.SetFileMode(TFileOutputMode::foAppend); }), "");
    const auto file = wave_test::read_file(a);
    EXPECT_EQ(le32_at(file, 4), file.size() - 8);
    EXPECT_EQ(wave_test::sox_decode(a, 16, dir.file("ab.raw")), expected);
}

TEST_F(WaveWriter, AppendInADifferentFormatLeavesTheFileAlone) {
    const std::string a = make_tone(dir, "a.wav", "-r 44100 -c 2 -b 16", 0.1);
    const std::string b = make_tone(dir, "b.wav", "-r 22050 -c 2 -b 16", 0.1);
    const std::string f = make_tone(dir, "f.wav", "-r 44100 -c 2 -b 32 -e floating-point", 0.1);
    const auto before = wave_test::read_file(a);
    auto append = [](TWaveOut& w) { w.SetFileMode(TFileOutputMode::foAppend); };
    EXPECT_EQ(wave_test::convert(b, a, main, append), "Cannot append data in different audio format.");
    EXPECT_EQ(wave_test::read_file(a), before);
    const auto float_before = wave_test::read_file(f);
    EXPECT_EQ(wave_test::convert(a, f, main, append), "Cannot append data to this .wav file.");
    EXPECT_EQ(wave_test::read_file(f), float_before);
}

TEST_F(WaveWriter, AppendKeepsChunksThatFollowTheAudio) {
    // 8-bit mono with an odd number of samples: the data chunk has a pad byte, then a LIST chunk
    // of odd size with its own pad byte.
    const std::string a = make_tone(dir, "a.wav", "-r 8000 -c 1 -b 8", 801.0 / 8000, 440);
    const std::string b = make_tone(dir, "b.wav", "-r 8000 -c 1 -b 8", 0.05, 880);
    auto file = wave_test::read_file(a);
    ASSERT_EQ(le32_at(file, 40), 801u);
    if (file.size() == 44u + 801) file.push_back(0);  // the pad byte, unless sox wrote it
    ASSERT_EQ(file.size(), 44u + 802);
    const std::string info = "INFOISFT\x05\x00\x00\x00sorv";
    std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T'};
    wave_test::append_u32(list, static_cast<std::uint32_t>(info.size() + 1));
    list.insert(list.end(), info.begin(), info.end());
    list.push_back('n');
    list.push_back(0);  // pad: the LIST body is odd
    file.insert(file.end(), list.begin(), list.end());
    const std::uint32_t riff = static_cast<std::uint32_t>(file.size() - 8);
    std::memcpy(file.data() + 4, &riff, 4);
    wave_test::write_file(a, file);

    const auto expected = concat(wave_test::sox_decode(a, 8, dir.file("a.raw")),
                                 wave_test::sox_decode(b, 8, dir.file("b.raw")));
    ASSERT_EQ(expected.size(), 801u + 400);
    // A keeper that cannot keep the chunks refuses the append before the file is touched.
    const auto before = wave_test::read_file(a);
    EXPECT_EQ(wave_test::convert(b, a, main,
                                 [](TWaveOut& w) {
                                     w.SetFileMode(TFileOutputMode::foAppend);
                                     w.SetTrailingChunksKeeper([](const std::vector<std::uint8_t>&) {
                                         throw std::runtime_error("the folder is full");
                                     });
                                 }),
              "Cannot append data to this .wav file. the folder is full");
    EXPECT_EQ(wave_test::read_file(a), before);
    std::vector<std::uint8_t> kept;
    ASSERT_EQ(wave_test::convert(b, a, main,
                                 [&kept](TWaveOut& w) {
                                     w.SetFileMode(TFileOutputMode::foAppend);
                                     w.SetTrailingChunksKeeper(
                                         [&kept](const std::vector<std::uint8_t>& chunks) { kept = chunks; });
                                 }),
              "");
    EXPECT_EQ(kept, list) << "the keeper is given the chunks as the file held them";

    const auto after = wave_test::read_file(a);
    EXPECT_EQ(le32_at(after, 40), 1201u);
    EXPECT_EQ(le32_at(after, 4), after.size() - 8);
    // Audio, the pad byte, then the LIST chunk exactly as it was.
    ASSERT_EQ(after.size(), 44u + 1201 + 1 + list.size());
    EXPECT_TRUE(std::equal(list.begin(), list.end(), after.end() - static_cast<long>(list.size())));
    EXPECT_EQ(wave_test::sox_decode(a, 8, dir.file("ab.raw")), expected);
}

TEST_F(WaveWriter, AppendToImaAdpcmCountsTheFramesAdded) {
    const std::string a = make_tone(dir, "a.wav", "-r 22050 -c 1 -b 16", 3000.0 / 22050, 440);
    const std::string b = make_tone(dir, "b.wav", "-r 22050 -c 1 -b 16", 1500.0 / 22050, 880);
    const std::string ima = dir.file("ima.wav");
    ASSERT_EQ(wave_test::convert(a, ima, main,
                                 [](TWaveOut& w) {
                                     w.SetWavType(wtDVIADPCM);
                                     w.SetBlockSize(256);  // 505 frames a block: 3,000 frames in 6 blocks
                                 }),
              "");
    // The appending writer takes the file's type and block size, whatever it was given.
    ASSERT_EQ(wave_test::convert(b, ima, main,
                                 [](TWaveOut& w) {
                                     w.SetFileMode(TFileOutputMode::foAppend);
                                     w.SetBlockSize(1024);
                                 }),
              "");
    const auto file = wave_test::read_file(ima);
    EXPECT_EQ(le16_at(file, 32), 256);
    EXPECT_EQ(le32_at(file, 56), (6u + 3) * 256);    // 1,500 frames in 3 more blocks
    EXPECT_EQ(le32_at(file, 48), 6u * 505 + 1500);  // the old blocks whole, then the frames added
    EXPECT_EQ(le32_at(file, 4), file.size() - 8);
    const auto by_sox = wave_test::sox_decode(ima, 16, dir.file("sox.raw"));
    EXPECT_EQ(by_sox.size(), 9u * 505 * 2);
}

// An append that fails once it has changed the file puts it back byte for byte, the chunk behind its audio
// included; an input too long for the file is refused before the file is changed; an append the user stops
// keeps what it added, the chunk behind it.
TEST_F(WaveWriter, AFailedAppendPutsTheFileBackAndAStoppedOneKeepsWhatItAdded) {
    const std::string a = make_tone(dir, "a.wav", "-r 44100 -c 2 -b 16", 0.1);
    auto file = wave_test::read_file(a);
    ASSERT_EQ(le32_at(file, 40), 17640u);
    const std::vector<std::uint8_t> list = {'L', 'I', 'S', 'T', 6, 0, 0, 0, 'I', 'N', 'F', 'O', 'a', 'b'};
    file.insert(file.end(), list.begin(), list.end());
    const std::uint32_t riff = static_cast<std::uint32_t>(file.size() - 8);
    std::memcpy(file.data() + 4, &riff, 4);
    wave_test::write_file(a, file);
    auto append_from = [&](ScriptedInput& input, TWaveOut& writer) {
        writer.FileName(a);
        writer.SetFileMode(TFileOutputMode::foAppend);
        writer.SetInput(&input);
    };
    {
        ScriptedInput input(4096 * 10, 4096 * 4, true);
        TWaveOut writer;
        append_from(input, writer);
        EXPECT_EQ(wave_test::run_output(writer, main),
                  "Read error on the source medium. The file was put back as it was before the append.");
        EXPECT_FALSE(writer.LeftPartlyAppended());
        EXPECT_TRUE(wave_test::read_file(a) == file);
    }
    {
        ScriptedInput input(std::int64_t{5} << 30, 0, false);
        TWaveOut writer;
        append_from(input, writer);
        EXPECT_NE(wave_test::run_output(writer, main).find("Choose another format for it."), std::string::npos);
        EXPECT_TRUE(wave_test::read_file(a) == file);
    }
    {
        ScriptedInput input(4096 * 100, 4096 * 100, false);
        input.hold_after(4096 * 3);
        TWaveOut writer;
        append_from(input, writer);
        EXPECT_EQ(wave_test::stop_at_gate(writer, input.gate(), main), "");
        const auto after = wave_test::read_file(a);
        ASSERT_GE(after.size(), file.size() + 4096 * 3);
        EXPECT_EQ(le32_at(after, 40), after.size() - 44 - list.size());
        EXPECT_EQ(le32_at(after, 4), after.size() - 8);
        EXPECT_TRUE(std::equal(list.begin(), list.end(), after.end() - static_cast<long>(list.size())));
    }
}

TEST_F(WaveWriter, StoppedRunLeavesSizesOfWhatWasWritten) {
    ScriptedInput input(4096 * 100, 4096 * 100, false);
    input.hold_after(4096 * 3);
    TWaveOut writer;
    writer.FileName(dir.file("stopped.wav"));
    writer.SetInput(&input);
    wave_test::stop_at_gate(writer, input.gate(), main);
    const auto file = wave_test::read_file(dir.file("stopped.wav"));
    ASSERT_GE(file.size(), 44u + 4096 * 3);
    EXPECT_LT(file.size(), 44u + 4096 * 100);
    EXPECT_EQ(le32_at(file, 40), file.size() - 44);
    EXPECT_EQ(le32_at(file, 4), file.size() - 8);
}

TEST_F(WaveWriter, ReadErrorEndsTheRunWithoutPadding) {
    ScriptedInput input(4096 * 10, 4096 * 4, true);
    TWaveOut writer;
    writer.FileName(dir.file("failed.wav"));
    writer.SetInput(&input);
    EXPECT_EQ(wave_test::run_output(writer, main), "Read error on the source medium");
    const auto file = wave_test::read_file(dir.file("failed.wav"));
    EXPECT_EQ(file.size(), 44u + 4096 * 4);
    EXPECT_EQ(le32_at(file, 40), 4096u * 4);
    EXPECT_EQ(le32_at(file, 4), file.size() - 8);
}

// The header announced 10 blocks; the file holds the 4 that came, never 6 blocks of silence after them.
TEST_F(WaveWriter, InputEndingEarlyGetsTheSizesOfWhatCame) {
    ScriptedInput input(4096 * 10, 4096 * 4, false);
    TWaveOut writer;
    writer.FileName(dir.file("short.wav"));
    writer.SetInput(&input);
    EXPECT_EQ(wave_test::run_output(writer, main), "");
    const auto file = wave_test::read_file(dir.file("short.wav"));
    EXPECT_EQ(file.size(), 44u + 4096 * 4);
    EXPECT_EQ(le32_at(file, 40), 4096u * 4);
    EXPECT_EQ(le32_at(file, 4), file.size() - 8);
}

TEST_F(WaveWriter, ImaAdpcmOfAnInputEndingEarlyCountsWhatWasEncoded) {
    ScriptedInput input(4096 * 10, 4096 * 2, false);  // 10,240 frames announced, 2,048 delivered
    TWaveOut writer;
    writer.FileName(dir.file("short_ima.wav"));
    writer.SetWavType(wtDVIADPCM);
    writer.SetBlockSize(1024);  // 1,017 stereo frames a block
    writer.SetInput(&input);
    EXPECT_EQ(wave_test::run_output(writer, main), "");
    const auto file = wave_test::read_file(dir.file("short_ima.wav"));
    EXPECT_EQ(file.size(), 60u + 3 * 1024);
    EXPECT_EQ(le32_at(file, 48), 2048u);
    EXPECT_EQ(le32_at(file, 56), 3u * 1024);
    EXPECT_EQ(le32_at(file, 4), file.size() - 8);
}

TEST_F(WaveWriter, FullDiskEndsTheRunWithTheWriteError) {
    // 40 KB stay gathered behind until the file is finished: that last write's failure is the run's,
    // with the system's reason.
    ScriptedInput input(4096 * 10, 4096 * 10, false);
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TAudioFileStream full("/dev/full", fmOpenWrite);
    TWaveOut writer;
    writer.Stream(&full);
    writer.SetInput(&input);
    EXPECT_EQ(wave_test::run_output(writer, main), "Error writing wave file (No space left on device)");
}

// The RIFF sizes are 32-bit: a WAV file holds 4,294,967,256 bytes of 16-bit stereo behind its 44-byte
// header. A 5 GiB sparse source of known length is refused before a byte is written; an input of unknown
// length fills the file to the limit, and sox and ffprobe read exactly the frames that fit.
TEST_F(WaveWriter, NeverGoesPastWhatAWavFileHolds) {
    SORVIN_REQUIRE_TOOL("ffprobe");
    constexpr std::uint64_t kMostBytes = 4294967256ull;
    if (std::filesystem::space(dir.file("")).available < kMostBytes + (std::uint64_t(2) << 30))
        GTEST_SKIP() << "needs 6 GiB of free disk space beside " << dir.file("");

    std::vector<std::uint8_t> header = wave_test::read_file(make_tone(dir, "tone.wav", "-r 44100 -c 2 -b 16", 0.01));
    header.resize(44);
    std::fill(header.begin() + 40, header.end(), 0xFF);  // the data size a pipe's writer leaves
    const std::string sparse = dir.file("sparse.wav");
    wave_test::write_file(sparse, header);
    std::filesystem::resize_file(sparse, std::uint64_t(5) << 30);
    TWaveIn reader;
    reader.FileName(sparse);
    ASSERT_TRUE(reader.Valid());
    ASSERT_EQ(reader.Size(), (std::int64_t(5) << 30) - 44);
    TWaveOut refused;
    refused.FileName(dir.file("refused.wav"));
    refused.SetInput(&reader);
    EXPECT_EQ(wave_test::run_output(refused, main),
              "A WAV file holds at most 4294967256 bytes of audio here; the input has 5368709076. Choose another "
              "format for it.");
    EXPECT_EQ(std::filesystem::file_size(dir.file("refused.wav")), 0u);

    // 16-bit stereo of unknown length (Size -1) that never ends: a stream whose length nobody knows.
    ScriptedInput endless(-1, std::numeric_limits<std::int64_t>::max(), false);
    TWaveOut writer;
    const std::string full = dir.file("full.wav");
    writer.FileName(full);
    writer.SetInput(&endless);
    EXPECT_EQ(wave_test::run_output(writer, main),
              "A WAV file holds at most 4294967256 bytes of audio here; the input goes on beyond them. The file "
              "holds what fits.");
    EXPECT_EQ(std::filesystem::file_size(full), 44 + kMostBytes);
    const std::string frames = std::to_string(kMostBytes / 4);
    EXPECT_EQ(sorvin::testing::capture_output("soxi -s " + full), frames);
    EXPECT_EQ(sorvin::testing::capture_output("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + full), frames);
    std::filesystem::remove(full);
}

TEST(WaveWriterProperties, SettersIgnoreWhatTheyCannotTake) {
    TWaveOut writer;
    EXPECT_EQ(writer.BlockSize(), 512);
    // A block align an IMA ADPCM run cannot use is kept, so that the run can refuse it by name.
    writer.SetBlockSize(1022);
    EXPECT_EQ(writer.BlockSize(), 1022);
    EXPECT_THROW(writer.set_property("BlockSize", "1022"), EAudioException);
    EXPECT_THROW(writer.set_property("BlockSize", "0"), EAudioException);
    writer.SetBlockSize(1024);
    EXPECT_EQ(writer.BlockSize(), 1024);
    writer.SetWavType(wtMSADPCM);
    EXPECT_EQ(writer.WavType(), wtPCM);

    EXPECT_TRUE(writer.set_property("WavType", "wtDVIADPCM"));
    EXPECT_EQ(writer.WavType(), wtDVIADPCM);
    EXPECT_TRUE(writer.set_property("BlockSize", "256"));
    EXPECT_EQ(writer.BlockSize(), 256);
    EXPECT_TRUE(writer.set_property("CreateNonMsHeaders", "false"));
    EXPECT_FALSE(writer.CreateNonMsHeaders());
    EXPECT_TRUE(writer.set_property("FileMode", "foAppend"));
    EXPECT_EQ(writer.FileMode(), TFileOutputMode::foAppend);
    EXPECT_THROW(writer.set_property("WavType", "mp3"), EAudioException);
    EXPECT_FALSE(writer.set_property("Quality", "5"));
}

TEST_F(WaveWriter, MissingFileNameEndsTheRun) {
    ScriptedInput input(4096, 4096, false);
    TWaveOut writer;
    writer.SetInput(&input);
    EXPECT_EQ(wave_test::run_output(writer, main), "File name is not assigned.");
}

}  // namespace
}  // namespace sorvin

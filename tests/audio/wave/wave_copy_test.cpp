// The WAV writer's system copy: PCM that TWaveIn reads from its file and TWaveOut stores unchanged goes from
// file to file inside the system (copy_file_range), in steps between which progress is posted and a Stop is
// seen. Checked with sox and ffprobe: the samples of every format that passes unchanged (and that the system
// copied them: the target stream's BytesCopiedIn), the inputs whose samples change on the way (never copied),
// a copy stopped part way, a system that refuses the copy from the start or part way, and a full disk.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "audio/pipeline/audio_file_stream.h"
#include "audio/wave/wave_in.h"
#include "audio/wave/wave_out.h"
#include "platform/fs/part_file.h"
#include "support/command_output.h"
#include "support/small_disk.h"
#include "wave_test_support.h"

namespace sorvin {
namespace {

using wave_test::le16_at;
using wave_test::le32_at;
using wave_test::TempDir;

std::string make_sox(const TempDir& dir, const std::string& name, const std::string& format, double seconds) {
    const std::string path = dir.file(name);
    EXPECT_EQ(testing::sox_synth(path, format, std::to_string(seconds) + " sine 440 sine 1234 gain -3", 60), 0);
    return path;
}

std::int64_t ffprobe_frames(const std::string& path) {
    return std::stoll(
        "0" + sorvin::testing::capture_output("ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 " + path));
}

// The audio bytes of a WAV file written by TWaveOut (44-byte or extensible 68-byte header).
std::vector<std::uint8_t> audio_of(const std::vector<std::uint8_t>& file) {
    const std::size_t header = le16_at(file, 20) == 0xFFFE ? 68 : 44;
    return {file.begin() + static_cast<long>(header), file.end()};
}

// The file's bytes behind a descriptor of memfd_create: a file of the kernel's own memory file system, from
// which the system copies to no other file system (EXDEV since Linux 5.19), named /proc/self/fd/N.
class MemoryFile {
public:
    explicit MemoryFile(const std::vector<std::uint8_t>& bytes) : fd_(::memfd_create("source.wav", MFD_CLOEXEC)) {
        if (fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) close();
    }
    ~MemoryFile() { close(); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

// Whether the system copies from `source` to a new file in `folder` (copy_file_range gives bytes).
bool system_copies(const std::string& source, const std::string& folder) {
    TAudioFileStream in(source, kReaderOpenMode);
    TAudioFileStream out(folder + "/probe.bin", fmCreate);
    const bool copies = in.CopyTo(out, 16) > 0;
    std::filesystem::remove(folder + "/probe.bin");
    return copies;
}

class WaveCopy : public ::testing::Test {
protected:
    void SetUp() override {
        SORVIN_REQUIRE_TOOL("sox");
        SORVIN_REQUIRE_TOOL("ffprobe");
    }
    TempDir dir;
    wave_test::MainLoop main;
};

// Every format the writer stores as it reads it is copied by the system, byte for byte: the samples of the
// reader's window as sox decodes them, with sizes that match and no padding, in files of the canonical header
// and of the window's settings (inputs wider than 16 bits or than two channels get the extensible header),
// and progress up to 100 (in a file of several megabytes, where a step moves several blocks, still every whole
// percent). Samples that change on the way (floats delivered as integers, IMA ADPCM decoded or encoded) are
// never copied by the system; nor are those of a file it will not copy from, which still arrive whole.
TEST_F(WaveCopy, WhatPassesUnchangedIsCopiedBySystemAndNothingElse) {
    enum class Headers { Canonical, WindowsSettings };
    enum class Source { File, MemoryFile };
    enum class Reference { Sox, Reader };  // the samples expected: sox's decode of the window, or our reader's
    struct Case {
        const char* name;
        const char* format;
        int bits;
        int frame_bytes;
        double seconds;
        std::int64_t start, end;  // the reader's window
        Headers headers = Headers::Canonical;
        TWavType written = wtPCM;
        Source source = Source::File;
        Reference reference = Reference::Sox;
        bool copied = true;
    };
    constexpr auto kWindow = Headers::WindowsSettings;
    const Case cases[] = {
        {"16-bit stereo", "-r 44100 -c 2 -b 16", 16, 4, 1.0, 0, -1},
        {"24-bit mono: frames that do not divide the block", "-r 48000 -c 1 -b 24", 24, 3, 0.7, 0, -1},
        {"8-bit mono of odd length", "-r 8000 -c 1 -b 8", 8, 1, 4097.0 / 8000, 0, -1},
        {"a window inside the file", "-r 44100 -c 2 -b 16", 16, 4, 1.0, 1001, 30000},
        {"a window to the end", "-r 44100 -c 2 -b 16", 16, 4, 1.0, 4097, -1},
        {"six channels of 24 bits", "-r 44100 -c 6 -b 24", 24, 18, 0.3, 0, -1},
        {"a long file", "-r 48000 -c 2 -b 24", 24, 6, 30.0, 0, -1},
        {"a window of a long file", "-r 48000 -c 2 -b 24", 24, 6, 30.0, 48001, 48000 * 25},
        {"8-bit mono, the window's settings", "-r 44100 -c 1 -b 8", 8, 1, 0.5, 0, -1, kWindow},
        {"24-bit stereo at 96 kHz: sox's 80-byte header in, 68 out", "-r 96000 -c 2 -b 24", 24, 6, 0.5, 0, -1, kWindow},
        {"24-bit, six channels, the window's settings", "-r 48000 -c 6 -b 24", 24, 18, 0.5, 0, -1, kWindow},
        {"32-bit integers", "-r 44100 -c 2 -b 32 -e signed-integer", 32, 8, 0.5, 0, -1, kWindow},
        {"a window of 24-bit stereo to the end", "-r 48000 -c 2 -b 24", 24, 6, 0.5, 4097, -1, kWindow},
        {"32-bit floats, delivered as integers", "-r 44100 -c 2 -b 32 -e floating-point", 32, 8, 0.5, 0, -1, kWindow,
         wtPCM, Source::File, Reference::Reader, false},
        {"IMA ADPCM, decoded to 16 bits", "-r 22050 -c 1 -e ima-adpcm", 16, 2, 0.5, 0, -1, kWindow, wtPCM, Source::File,
         Reference::Reader, false},
        {"16-bit stereo written as IMA ADPCM", "-r 44100 -c 2 -b 16", 16, 4, 0.5, 0, -1, kWindow, wtDVIADPCM,
         Source::File, Reference::Sox, false},
        {"a file the system will not copy from", "-r 44100 -c 2 -b 16", 16, 4, 0.5, 0, -1, kWindow, wtPCM,
         Source::MemoryFile, Reference::Sox, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = make_sox(dir, "src.wav", c.format, c.seconds);
        MemoryFile memory(wave_test::read_file(src));
        if (c.source == Source::MemoryFile) {
            ASSERT_TRUE(memory.ok());
            if (system_copies(memory.path(), dir.file(""))) {
                // Linux before 5.19 copies between file systems: nothing here would refuse.
                std::cout << "[ NOTE ] this system copies from memfd files to " << dir.file("") << "\n";
                continue;
            }
        }
        const std::string read_from = c.source == Source::MemoryFile ? memory.path() : src;
        std::vector<std::uint8_t> expected;
        if (c.reference == Reference::Sox) {
            const auto all = wave_test::sox_decode(src, c.bits, dir.file("src.raw"));
            const auto from = static_cast<long>(c.start * c.frame_bytes);
            const auto to = c.end < 0 ? static_cast<long>(all.size()) : static_cast<long>((c.end + 1) * c.frame_bytes);
            expected.assign(all.begin() + from, all.begin() + to);
        } else {
            TWaveIn reference;
            reference.FileName(src);
            expected = wave_test::read_all(reference);
        }
        std::uint64_t copied = 0;
        {
            TWaveIn reader;
            reader.FileName(read_from);
            reader.StartSample(c.start);
            reader.EndSample(c.end);
            TAudioFileStream target(dir.file("out.wav"), fmCreate);
            TWaveOut writer;
            if (c.headers == Headers::WindowsSettings) {
                writer.CreateNonMsHeaders(false);
                writer.SetBlockSize(1024);
            }
            writer.SetWavType(c.written);
            writer.Stream(&target);
            writer.SetInput(&reader);
            int progress_events = 0;
            writer.SetOnProgress([&](TAudioOutput&) { ++progress_events; });
            ASSERT_EQ(wave_test::run_output(writer, main), "");
            EXPECT_EQ(writer.Progress(), 100);
            if (expected.size() >= 100 * 16384) {
                EXPECT_EQ(progress_events, 100);
            } else {
                EXPECT_GT(progress_events, 0);
            }
            copied = target.BytesCopiedIn();
        }
        const std::string out = dir.file("out.wav");
        const auto file = wave_test::read_file(out);
        EXPECT_EQ(le32_at(file, 4), file.size() - 8);
        if (c.written == wtDVIADPCM) {
            EXPECT_EQ(ffprobe_frames(out), static_cast<std::int64_t>(expected.size()) / c.frame_bytes);
        } else {
            const auto audio = audio_of(file);
            EXPECT_EQ(le32_at(file, file.size() - audio.size() - 4), audio.size());
            EXPECT_TRUE(audio == expected);
            // Read back by sox (the canonical header) or by ffprobe (the window's settings).
            if (c.headers == Headers::Canonical) {
                EXPECT_TRUE(wave_test::sox_decode(out, c.bits, dir.file("out.raw")) == expected);
            } else {
                EXPECT_EQ(ffprobe_frames(out), static_cast<std::int64_t>(expected.size()) / c.frame_bytes);
            }
        }
        EXPECT_EQ(copied, c.copied ? expected.size() : 0u);
    }
}

// A TWaveIn whose system copy goes well for `steps` steps; at the next it either waits at its gate (and
// then goes on) or, from then on, copies nothing, as a system that stops copying part way.
class PartlyCopiedWaveIn final : public TWaveIn {
public:
    enum class Then { Hold, Refuse };
    PartlyCopiedWaveIn(int steps, Then then) : steps_(steps), then_(then) {}
    ~PartlyCopiedWaveIn() override { ReleaseOutputs(); }

    testing::Gate& gate() { return gate_; }

protected:
    std::uint32_t TransferDataInternal(TAudioFileStream& target, std::uint32_t Bytes) override {
        if (calls_++ >= steps_) {
            if (then_ == Then::Refuse) return 0;
            gate_.pass();
        }
        return TWaveIn::TransferDataInternal(target, Bytes);
    }

private:
    const int steps_;
    const Then then_;
    int calls_ = 0;  // worker only
    testing::Gate gate_;
};

// A copy stopped between its steps ends as every stopped run: a valid file of what was copied (a prefix of
// the samples, sizes that say so), after progress; the part file it was written to is then let go, and the
// target the user had stays as it was.
TEST_F(WaveCopy, AStoppedCopyLeavesAValidPrefixAndTheTargetAsItWas) {
    const std::string src = make_sox(dir, "src.wav", "-r 44100 -c 2 -b 16", 20.0);
    const auto all = wave_test::sox_decode(src, 16, dir.file("src.raw"));
    const std::string target = dir.file("target.wav");
    wave_test::write_file(target, std::vector<std::uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'});
    PartFile part = PartFile::create(target, "");
    PartlyCopiedWaveIn reader(3, PartlyCopiedWaveIn::Then::Hold);
    reader.FileName(src);
    TWaveOut writer;
    writer.FileName(part.path());
    writer.SetInput(&reader);
    int progress_events = 0;
    writer.SetOnProgress([&](TAudioOutput&) { ++progress_events; });
    ASSERT_EQ(wave_test::stop_at_gate(writer, reader.gate(), main), "");
    EXPECT_GE(progress_events, 2);
    const auto file = wave_test::read_file(part.path());
    const auto audio = audio_of(file);
    EXPECT_GT(audio.size(), 0u);
    EXPECT_LT(audio.size(), all.size() / 4);
    EXPECT_EQ(le32_at(file, 40), audio.size());
    EXPECT_EQ(le32_at(file, 4), file.size() - 8);
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), all.begin()));
    EXPECT_TRUE(wave_test::sox_decode(part.path(), 16, dir.file("out.raw")) == audio);
    EXPECT_EQ(ffprobe_frames(part.path()), static_cast<std::int64_t>(audio.size() / 4));
    const std::string folder = std::filesystem::path(part.path()).parent_path().string();
    part.discard();
    EXPECT_EQ(wave_test::read_file(target), (std::vector<std::uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// A system that stops copying part way: the rest comes through the reader's buffer from where the copy
// stopped, so the file holds every sample once, in order.
TEST_F(WaveCopy, ACopyRefusedPartWayGoesOnThroughTheBuffer) {
    const std::string src = make_sox(dir, "src.wav", "-r 48000 -c 2 -b 24", 10.0);
    const auto all = wave_test::sox_decode(src, 24, dir.file("src.raw"));
    PartlyCopiedWaveIn reader(5, PartlyCopiedWaveIn::Then::Refuse);
    reader.FileName(src);
    std::uint64_t copied = 0;
    {
        TAudioFileStream target(dir.file("out.wav"), fmCreate);
        TWaveOut writer;
        writer.CreateNonMsHeaders(false);
        writer.Stream(&target);
        writer.SetInput(&reader);
        ASSERT_EQ(wave_test::run_output(writer, main), "");
        copied = target.BytesCopiedIn();
    }
    EXPECT_GT(copied, 0u);
    EXPECT_LT(copied, all.size() / 2);
    const auto file = wave_test::read_file(dir.file("out.wav"));
    EXPECT_TRUE(audio_of(file) == all);
    EXPECT_EQ(le32_at(file, 64), all.size());
    EXPECT_TRUE(wave_test::sox_decode(dir.file("out.wav"), 24, dir.file("out.raw")) == all);
}

// A full disk: /dev/full takes not even the header, so the system copy cannot start; a small disk that
// holds the source runs out of room part way through the system copy. Both runs then fail with the writer's
// text and the system's reason, from the write through the buffer that follows the copy.
TEST_F(WaveCopy, AFullDiskFailsWithTheWriteError) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::filesystem::create_directories(dir.file("small"));
    const testing::SmallDisk disk(dir.file("small"), "1m");
    struct Case {
        const char* name;
        std::string source, target;
        bool copies_first;
    };
    const std::string small = dir.file("small/src.wav");
    const std::vector<Case> cases = {
        {"/dev/full", make_sox(dir, "src.wav", "-r 44100 -c 2 -b 16", 1.0), "/dev/full", false},
        {"a small disk", disk.mounted() ? make_sox(dir, "small/src.wav", "-r 44100 -c 2 -b 16", 3.5) : "",
         dir.file("small/out.wav"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.source.empty()) {
            std::cout << "[ NOTE ] no small disk: " << disk.why_not() << "\n";
            continue;
        }
        TWaveIn reader;
        reader.FileName(c.source);
        TAudioFileStream target(c.target, c.target == "/dev/full" ? fmOpenWrite : fmCreate);
        TWaveOut writer;
        writer.Stream(&target);
        writer.SetInput(&reader);
        EXPECT_EQ(wave_test::run_output(writer, main), "Error writing wave file (No space left on device)");
        if (c.copies_first) {
            EXPECT_GT(target.BytesCopiedIn(), 0u);
        } else {
            EXPECT_EQ(target.BytesCopiedIn(), 0u);
        }
    }
}

}  // namespace
}  // namespace sorvin

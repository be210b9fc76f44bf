// TWaveIn on hand-made files: the header scan's tolerance (case, skipped and padded chunks), the
// float conversion, seeking, and malformed files that must never crash, hang or over-read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "audio/pipeline/audio_exception.h"
#include "audio/wave/wave_in.h"
#include "wave_test_support.h"

namespace sorvin {
namespace {

using wave_test::append_id;
using wave_test::append_u16;
using wave_test::append_u32;
using wave_test::TempDir;

// One chunk for riff() to lay out: its four-character id, the body written in full, and an
// optional size field that may differ from the body's length.
struct Chunk {
    std::string id;
    std::vector<std::uint8_t> body;
    // At -1, riff() writes the body's real length; any value from 0 up is written instead, cast to
    // 32 bits, while the body is still written whole. For example, {"data", ramp(2400), 4000}
    // claims 4000 bytes and holds 2400.
    std::int64_t size = -1;  // the size field when it should lie
};

// RIFF/WAVE file of the chunks, each padded to an even length.
std::vector<std::uint8_t> riff(const std::vector<Chunk>& chunks, const char* riff_id = "RIFF",
                               const char* wave_id = "WAVE") {
    // The chunks are appended first and the RIFF size is patched at the end, so the outer size
    // always matches the bytes built, whatever the chunks claim. For example, a 16-byte fmt body
    // and 4000 data bytes give 12 + 24 + 4008 = 4044 bytes and a RIFF size of 4036.
    std::vector<std::uint8_t> out;
    append_id(out, riff_id);
    // Zero for now; replaced below once the total length is known.
    append_u32(out, 0);
    append_id(out, wave_id);
    for (const Chunk& c : chunks) {
        append_id(out, c.id.c_str());
        // A chunk's size field counts its body only, never the pad byte.
        append_u32(out, c.size >= 0 ? static_cast<std::uint32_t>(c.size) : static_cast<std::uint32_t>(c.body.size()));
        out.insert(out.end(), c.body.begin(), c.body.end());
        // The pad depends on the body's real length, not on an overridden size, so a chunk that
        // lies about its size keeps the padding of its true body.
        if (c.body.size() % 2) out.push_back(0);
    }
    const std::uint32_t size = static_cast<std::uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &size, 4);
    return out;
}

// The fmt body is 16 bytes when `extra` is empty. Otherwise a cbSize equal to extra's length
// follows, then the extra bytes. A block_align of 0 means channels * bits / 8. For example, fmt(1,
// 2, 44100, 16) gives a block align of 4 and a byte rate of 176400.
std::vector<std::uint8_t> fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                              std::uint16_t block_align = 0, std::vector<std::uint8_t> extra = {}) {
    std::vector<std::uint8_t> body;
    append_u16(body, tag);
    append_u16(body, channels);
    append_u32(body, rate);
    // The byte rate comes from the same block align as the next field, so the two never disagree
    // unless a test patches the bytes afterwards.
    append_u32(body, rate * (block_align ? block_align : channels * bits / 8));
    // Where bits do not fill whole bytes (12 bits), or a block is an ADPCM block (256 bytes),
    // callers pass block_align explicitly because the derived value would not fit.
    append_u16(body, block_align ? block_align : static_cast<std::uint16_t>(channels * bits / 8));
    append_u16(body, bits);
    // No cbSize is written for an empty extra, so the plain PCM cases keep the canonical 16-byte
    // body.
    if (!extra.empty()) {
        append_u16(body, static_cast<std::uint16_t>(extra.size()));
        body.insert(body.end(), extra.begin(), extra.end());
    }
    return body;
}

// The pattern makes offset errors show: bytes 0 and 256 both have i * 7 ≡ 0 mod 256, but the i /
// 256 term turns byte 256 into 1. A window shifted by a whole 256 bytes therefore still compares
// unequal.
std::vector<std::uint8_t> ramp(std::size_t bytes) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return data;
}

// A four-byte little-endian body, used here for fact chunks and their sample counts.
std::vector<std::uint8_t> u32le(std::uint32_t v) {
    std::vector<std::uint8_t> out;
    append_u32(out, v);
    return out;
}

// Each test gets its own TempDir. Files written with the same name overwrite one another, which
// the loops below rely on when they reuse "t.wav".
class WaveReader : public ::testing::Test {
protected:
    std::string put(const std::vector<std::uint8_t>& bytes, const std::string& name = "t.wav") {
        const std::string path = dir.file(name);
        wave_test::write_file(path, bytes);
        return path;
    }
    TempDir dir;
};

// With 16-bit stereo a frame is 4 bytes, so 4000 data bytes give Size 4000 (bytes) and
// TotalSamples 1000 (frames).
TEST_F(WaveReader, CanonicalPcmFile) {
    const auto data = ramp(4000);
    TWaveIn reader;
    reader.FileName(put(riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", data}})));
    EXPECT_TRUE(reader.Valid());
    EXPECT_EQ(reader.WavType(), wtPCM);
    EXPECT_EQ(reader.Channels(), 2u);
    EXPECT_EQ(reader.SampleRate(), 44100u);
    EXPECT_EQ(reader.BitsPerSample(), 16u);
    EXPECT_EQ(reader.Size(), 4000);
    EXPECT_EQ(reader.TotalSamples(), 1000);
    EXPECT_EQ(wave_test::read_all(reader), data);
}

// Each variant holds the same 1002 bytes of 16-bit mono (501 frames). The variants are upper- and
// lower-case ids, a 33-byte LIST padded to 34, JUNK and fact chunks around fmt, and an fmt body
// carrying an extension.
TEST_F(WaveReader, ScanAcceptsCaseSkipsChunksAndPadBytes) {
    const auto data = ramp(1002);
    const std::vector<std::vector<std::uint8_t>> files = {
        riff({{"FMT ", fmt(1, 1, 8000, 16)}, {"DATA", data}}, "riff", "wave"),
        riff({{"fmt ", fmt(1, 1, 8000, 16)}, {"LIST", ramp(33)}, {"data", data}}),          // odd, padded
        riff({{"JUNK", ramp(100)}, {"fmt ", fmt(1, 1, 8000, 16)}, {"fact", u32le(7)}, {"data", data}}),
        riff({{"fmt ", fmt(1, 1, 8000, 16, 0, {0, 0})}, {"data", data}}),                    // 18-byte fmt
    };
    // A distinct file name per variant keeps each reader on its own file.
    for (std::size_t i = 0; i < files.size(); ++i) {
        TWaveIn reader;
        reader.FileName(put(files[i], "f" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(reader.Valid()) << "file " << i;
        EXPECT_EQ(reader.Size(), 1002) << "file " << i;
        EXPECT_EQ(wave_test::read_all(reader), data) << "file " << i;
    }
}

// Tag 3 is read as float and delivered as 32-bit integers scaled by 2147483647, floored and
// clipped. For example, 0.5 gives 1073741823, -0.25 gives floor(-536870911.75) = -536870912, and
// 1.5 clips to 0x7FFFFFFF.
TEST_F(WaveReader, FloatSamplesBecome32BitIntegers) {
    // Six values in stereo make three frames. Both the 64-bit and the 32-bit files must come out
    // as the same integers.
    const double values[] = {1.0, -1.0, 0.5, 0.0, 1.5, -0.25};
    std::vector<std::uint8_t> doubles(sizeof values), floats;
    std::memcpy(doubles.data(), values, sizeof values);
    for (double v : values) {
        const float f = static_cast<float>(v);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
        floats.insert(floats.end(), p, p + 4);
    }
    const std::int32_t expected[] = {0x7FFFFFFF, INT32_MIN, 1073741823, 0, 0x7FFFFFFF, -536870912};
    std::vector<std::uint8_t> expected_bytes(sizeof expected);
    std::memcpy(expected_bytes.data(), expected, sizeof expected);

    // Doubles shrink to 4-byte integers, so the reported width is 32 bits and Size is half the
    // stored bytes: 48 bytes of doubles give 24.
    TWaveIn wide;
    wide.FileName(put(riff({{"fmt ", fmt(3, 2, 48000, 64)}, {"data", doubles}}), "f64.wav"));
    EXPECT_EQ(wide.WavType(), wtIEEEFloat);
    EXPECT_EQ(wide.BitsPerSample(), 32u);
    EXPECT_EQ(wide.Size(), static_cast<std::int64_t>(doubles.size() / 2));
    EXPECT_EQ(wave_test::read_all(wide), expected_bytes);

    // 32-bit floats keep their width, so Size equals the stored 24 bytes.
    TWaveIn narrow;
    narrow.FileName(put(riff({{"fmt ", fmt(3, 2, 48000, 32)}, {"data", floats}}), "f32.wav"));
    EXPECT_TRUE(narrow.Valid());
    EXPECT_EQ(narrow.Size(), static_cast<std::int64_t>(floats.size()));
    EXPECT_EQ(wave_test::read_all(narrow), expected_bytes);
}

// EndSample is inclusive: frames 1000 to 1999 are 1000 frames, bytes 4000 to 7999 at 4 bytes a
// frame.
TEST_F(WaveReader, StartSampleAndSeekDeliverFromThatFrame) {
    const auto data = ramp(40000);  // 10,000 frames of 16-bit stereo
    TWaveIn reader;
    reader.FileName(put(riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", data}})));
    reader.StartSample(1000);
    reader.EndSample(1999);
    const auto window = wave_test::read_all(reader);
    EXPECT_EQ(window, std::vector<std::uint8_t>(data.begin() + 4000, data.begin() + 8000));

    // Init opens the reader so that Seek and CopyData can work; without it, GetData raises (see
    // DataAskedWhileNotBusyRaises). Frame 2500 sits at byte 10000, which is what Position reports.
    reader.Init();
    EXPECT_TRUE(reader.Seek(2500));
    EXPECT_EQ(reader.Position(), 2500 * 4);
    std::vector<std::uint8_t> frame(4);
    ASSERT_EQ(reader.CopyData(frame.data(), 4), 4u);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), data.begin() + 10000));
    // Flush ends the run that Init opened.
    reader.Flush();
}

TEST_F(WaveReader, ExtensibleAndFloatFilesSeekToo) {
    // A start sample must not be ignored for any type, or the window would deliver the wrong audio.
    std::vector<std::uint8_t> extra(22, 0);
    // The extension carries valid bits at offset 0, a channel mask at offset 2 and a 16-byte
    // sub-format at offset 6, for 22 bytes in all.
    extra[0] = 16;  // valid bits
    extra[2] = 3;   // channel mask
    // The sub-format the reader must recognise for wtExtPCM. The "extensible, unknown GUID" case
    // fills these bytes with 7 and is refused.
    std::memcpy(extra.data() + 6, "\x01\x00\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 16);
    const auto data = ramp(4000);
    TWaveIn ext;
    ext.FileName(put(riff({{"fmt ", fmt(0xFFFE, 2, 8000, 16, 0, extra)}, {"data", data}}), "ext.wav"));
    ASSERT_EQ(ext.WavType(), wtExtPCM);
    ext.StartSample(100);
    EXPECT_EQ(wave_test::read_all(ext), std::vector<std::uint8_t>(data.begin() + 400, data.end()));

    // Mono doubles i / 128; with StartSample(90) the last 10 samples remain, 40 bytes once
    // converted to 32-bit integers.
    std::vector<std::uint8_t> doubles;
    for (int i = 0; i < 100; ++i) {
        const double v = i / 128.0;
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
        doubles.insert(doubles.end(), p, p + 8);
    }
    TWaveIn wide;
    wide.FileName(put(riff({{"fmt ", fmt(3, 1, 8000, 64)}, {"data", doubles}}), "f64.wav"));
    wide.StartSample(90);
    const auto tail = wave_test::read_all(wide);
    ASSERT_EQ(tail.size(), 40u);
    std::int32_t first;
    std::memcpy(&first, tail.data(), 4);
    // The same scaling as above: 90 / 128 = 0.703125, times 2147483647 is 1509949439.296875,
    // floored to 1509949439.
    EXPECT_EQ(first, static_cast<std::int32_t>(std::floor(90 / 128.0 * 2147483647.0)));
}

// sox encodes 0.3 s of stereo at 22050 Hz in each ADPCM variant. The file is decoded to 16-bit
// stereo, 4 bytes a frame, and a start inside a block must still land on frame 3001 exactly, byte
// 12004 of the whole decode.
TEST_F(WaveReader, AdpcmStartSampleIsExact) {
    SORVIN_REQUIRE_TOOL("sox");
    for (const char* encoding : {"ima-adpcm", "ms-adpcm"}) {
        const std::string path = dir.file(std::string(encoding) + ".wav");
        ASSERT_EQ(wave_test::run("sox -n -r 22050 -c 2 -e " + std::string(encoding) + " " + path +
                                 " synth 0.3 sine 500 gain -3"),
                  0);
        TWaveIn reader;
        reader.FileName(path);
        // The whole decode is the reference. Reading the tail with the same reader after setting
        // StartSample must match it from that frame on.
        const auto whole = wave_test::read_all(reader);
        reader.StartSample(3001);  // inside the third or later block
        const auto tail = wave_test::read_all(reader);
        ASSERT_EQ(tail.size(), whole.size() - 3001 * 4) << encoding;
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), whole.begin() + 3001 * 4)) << encoding;
    }
}

// FileName alone does not open the stream. GetData before Init raises, and the null buffer is
// never touched.
TEST_F(WaveReader, DataAskedWhileNotBusyRaises) {
    TWaveIn reader;
    reader.FileName(put(riff({{"fmt ", fmt(1, 1, 8000, 8)}, {"data", ramp(10)}})));
    std::uint8_t* buffer = nullptr;
    std::uint32_t bytes = 10;
    try {
        reader.GetData(buffer, bytes);
        FAIL() << "no exception";
    } catch (const EAudioException& e) {
        EXPECT_STREQ(e.what(), "The Stream is not opened");
    }
}

// A missing file shows as Valid() false as soon as it is named; the system's error text only comes
// from Init.
TEST_F(WaveReader, MissingFileIsInvalidAndInitRaisesTheSystemText) {
    TWaveIn reader;
    reader.FileName(dir.file("missing.wav"));
    EXPECT_FALSE(reader.Valid());
    try {
        reader.Init();
        FAIL() << "no exception";
    } catch (const EAudioException& e) {
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}

// The data chunk claims 200000 bytes. After the first 16384 the file is cut to 20000 data bytes
// (44 header bytes here: 12 RIFF, 24 fmt, 8 data). The 183616 bytes still promised would take 12
// reads of 16384, so 20 reads must raise rather than return short or reach a quiet end.
TEST_F(WaveReader, FileCutWhileReadingIsAReadError) {
    const auto data = ramp(200000);
    const std::string path = put(riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", data}}));
    TWaveIn reader;
    reader.FileName(path);
    reader.Init();
    std::vector<std::uint8_t> chunk(16384);
    ASSERT_EQ(reader.CopyData(chunk.data(), 16384), 16384u);
    std::filesystem::resize_file(path, 44 + 20000);
    try {
        for (int i = 0; i < 20; ++i) reader.CopyData(chunk.data(), 16384);
        FAIL() << "the missing samples were not reported";
    } catch (const EAudioException& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    // The reader is still ended after the failed read.
    reader.Flush();
}

// A data chunk that promises more than the file holds: what is there is delivered and the reader records
// that the file ends early. Placeholder sizes of files written to a pipe read to the end without a word.
TEST_F(WaveReader, ACutFileDeliversWhatItHoldsAndSaysItEndsEarly) {
    // damage is the text Damage() must report: empty when the size field is honest or a known
    // placeholder.
    struct Row {
        const char* name;
        std::int64_t size_field;
        const char* damage;
    };
    // cut.wav claims 4000 bytes (1000 stereo frames) and holds 2400 (600 frames). The 0xFFFFFFFF
    // and 0x7FFFF000 fields are placeholder sizes and whole.wav is exact, so those three report
    // nothing.
    const Row rows[] = {
        {"cut.wav", 4000, "cut.wav ends early: 600 of 1000 samples"},
        {"ffmpeg.wav", 0xFFFFFFFF, ""},
        {"sox.wav", 0x7FFFF000, ""},
        {"whole.wav", 2400, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TWaveIn reader;
        // Every row stores the same 2400 bytes and changes only the data size field.
        reader.FileName(put(riff({{"fmt ", fmt(1, 2, 8000, 16)}, {"data", ramp(2400), row.size_field}}), row.name));
        EXPECT_EQ(wave_test::read_all(reader).size(), 2400u);
        EXPECT_EQ(reader.Damage(), row.damage);
    }
}

// RF64 and Sony Wave64 files past 4 GiB (what recorders, and our own decode of a long entry, write there),
// as sparse files: the 64-bit data size holds, and the last frames are read where they lie.
TEST_F(WaveReader, SixtyFourBitContainersPastFourGibibytesReadToTheirLastFrame) {
    // Just past what a 32-bit size can hold: 2^32 + 8000 bytes, 1073743824 frames of 4 bytes.
    constexpr std::uint64_t kDataBytes = (std::uint64_t{1} << 32) + 8000;  // stereo 16-bit frames
    const std::vector<std::uint8_t> format = fmt(1, 2, 44100, 16);
    // Low word first, then high word, both little-endian.
    const auto u64le = [](std::uint64_t v) {
        std::vector<std::uint8_t> out;
        append_u32(out, static_cast<std::uint32_t>(v));
        append_u32(out, static_cast<std::uint32_t>(v >> 32));
        return out;
    };
    // Wave64 chunk ids: the RIFF id in the first four bytes, then the family's 12 bytes.
    const auto w64_id = [](const char* id) {
        std::vector<std::uint8_t> out(id, id + 4);
        const std::uint8_t suffix[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
        out.insert(out.end(), suffix, suffix + 12);
        return out;
    };
    struct Case {
        const char* name;
        // The bytes up to the first data byte. The data itself is left to the sparse resize below.
        std::vector<std::uint8_t> header;  // up to the first data byte
    };
    std::vector<Case> cases;
    {
        std::vector<std::uint8_t> h;
        // The 32-bit RIFF and data sizes hold 0xFFFFFFFF, so the reader must take the real sizes
        // from ds64.
        append_id(h, "RF64");
        append_u32(h, 0xFFFFFFFFu);
        append_id(h, "WAVE");
        append_id(h, "ds64");
        // ds64 body: three 64-bit values (RIFF size, data size, frame count) and a 4-byte table
        // length, 28 bytes in all.
        append_u32(h, 28);
        // "WAVE" (4), the ds64 chunk (8 + 28), the fmt chunk header and body, the data chunk
        // header (8) and the data.
        const std::uint64_t riff_size = 4 + 36 + 8 + format.size() + 8 + kDataBytes;
        for (const std::uint64_t v : {riff_size, kDataBytes, kDataBytes / 4}) {
            const auto bytes = u64le(v);
            h.insert(h.end(), bytes.begin(), bytes.end());
        }
        append_u32(h, 0);  // no table
        append_id(h, "fmt ");
        append_u32(h, static_cast<std::uint32_t>(format.size()));
        h.insert(h.end(), format.begin(), format.end());
        append_id(h, "data");
        append_u32(h, 0xFFFFFFFFu);
        cases.push_back({"RF64", h});
    }
    {
        // The 16-byte header id, then its 64-bit size. Wave64 sizes include each chunk's own
        // 24-byte header (16-byte id plus 8-byte size).
        std::vector<std::uint8_t> h = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
        const std::uint64_t fmt_chunk = 24 + format.size();  // 16 + 24 = 40, a multiple of 8
        // The 40 bytes are the 24-byte file header and the 16-byte wave id, then the fmt chunk,
        // the data chunk's 24-byte header and the data.
        const auto riff_size = u64le(40 + fmt_chunk + 24 + kDataBytes);
        h.insert(h.end(), riff_size.begin(), riff_size.end());
        const auto wave = w64_id("wave");
        h.insert(h.end(), wave.begin(), wave.end());
        const auto fmt_id = w64_id("fmt ");
        h.insert(h.end(), fmt_id.begin(), fmt_id.end());
        const auto fmt_size = u64le(fmt_chunk);
        h.insert(h.end(), fmt_size.begin(), fmt_size.end());
        h.insert(h.end(), format.begin(), format.end());
        const auto data_id = w64_id("data");
        h.insert(h.end(), data_id.begin(), data_id.end());
        const auto data_size = u64le(24 + kDataBytes);
        h.insert(h.end(), data_size.begin(), data_size.end());
        cases.push_back({"Sony Wave64", h});
    }
    const std::vector<std::uint8_t> tail = ramp(8000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = put(c.header, "big.wav");
        // The file's end is the header plus all data bytes, about 4 GiB on paper.
        const std::uint64_t end = c.header.size() + kDataBytes;
        std::filesystem::resize_file(file, end);  // sparse: the disk holds only the header and the tail
        {
            // The last 8000 bytes (2000 frames) are written at their true offset, so a reader that
            // miscomputes positions past 4 GiB reads zeros instead of the ramp.
            std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(static_cast<std::streamoff>(end - tail.size()));
            out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
            ASSERT_TRUE(out.good());
        }
        TWaveIn reader;
        reader.FileName(file);
        ASSERT_TRUE(reader.Valid());
        EXPECT_EQ(reader.WavType(), wtPCM);
        EXPECT_EQ(reader.TotalSamples(), static_cast<std::int64_t>(kDataBytes / 4));
        EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(kDataBytes));
        // Both containers account for every byte, so nothing is foreseen as damaged.
        EXPECT_EQ(reader.ForeseenDamage(), "");
        reader.StartSample(static_cast<std::int64_t>(kDataBytes / 4) - 2000);
        EXPECT_EQ(wave_test::read_all(reader), tail);
        // Removed at once so the two cases never share one large file.
        std::filesystem::remove(file);
    }
}

// A data chunk that says less than the frames stored behind it, as a recorder that died before it fixed
// its header leaves it (data size 0 and a RIFF size of the bare header, or the sizes of an earlier update):
// every whole frame is delivered, to the end of the RIFF chunk where its size covers them, else of the file,
// and the header is noted once. What follows a right data size is not taken: a chunk (with or without the
// pad byte of an odd size), an appended tag, the pad byte itself.
TEST_F(WaveReader, AnUnderstatedDataSizeGivesWayToTheFramesBehindIt) {
    const auto audio = ramp(2400);
    // A 44-byte header with a chosen RIFF and data size. Bits pick the layout: 32 gives stereo
    // float (tag 3), 8 gives mono, anything else stereo 16-bit.
    const auto header = [](std::uint32_t riff_size, std::uint32_t data_size, std::uint16_t bits = 16) {
        std::vector<std::uint8_t> out;
        append_id(out, "RIFF");
        append_u32(out, riff_size);
        append_id(out, "WAVE");
        append_id(out, "fmt ");
        append_u32(out, 16);
        const auto format = fmt(bits == 32 ? 3 : 1, bits == 8 ? 1 : 2, 8000, bits);
        out.insert(out.end(), format.begin(), format.end());
        append_id(out, "data");
        append_u32(out, data_size);
        return out;
    };
    const auto cat = [](std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // An empty INFO list: id, size 4, "INFO", 12 bytes. It stands for a real chunk after the
    // audio.
    std::vector<std::uint8_t> list;  // a LIST chunk of 12 bytes
    append_id(list, "LIST");
    append_u32(list, 4);
    append_id(list, "INFO");
    // A 128-byte tag starting with "TAG", appended outside any chunk.
    std::vector<std::uint8_t> id3v1(128, 0);
    std::memcpy(id3v1.data(), "TAGTitle", 8);
    // 1001 bytes of 8-bit mono and the pad byte an odd data chunk carries.
    std::vector<std::uint8_t> odd = ramp(1001);
    odd.push_back(0);  // the pad byte

    struct Row {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t delivered;
        const char* note;
    };
    // Frames per row: 2400 bytes of 16-bit stereo are 600, and 1000 bytes are 250. riff_ends_first
    // has RIFF covering only 1200 bytes, so 300 frames are delivered. float.wav's 8-byte stereo
    // frames make 300 from 2400 bytes. In the rows after it the data size is right, so the LIST,
    // the tag, the pad or an empty data chunk add nothing.
    const Row rows[] = {
        {"recorder.wav", cat(header(36, 0), audio), 2400,
         "recorder.wav has a wrong header: its data chunk says 0 samples, the file holds 600"},
        {"update.wav", cat(header(36 + 1000, 1000), audio), 2400,
         "update.wav has a wrong header: its data chunk says 250 samples, the file holds 600"},
        {"riff_right.wav", cat(header(36 + 2400, 1000), audio), 2400,
         "riff_right.wav has a wrong header: its data chunk says 250 samples, the file holds 600"},
        {"riff_ends_first.wav", cat(cat(header(36 + 1200, 0), audio), list), 1200,
         "riff_ends_first.wav has a wrong header: its data chunk says 0 samples, the file holds 300"},
        // The ramp's bytes read as floats lie far beyond full scale: their clipping is said too.
        {"float.wav", cat(header(36, 0, 32), audio), 2400,
         "float.wav has a wrong header: its data chunk says 0 samples, the file holds 300\n"
         "float.wav has 300 float samples beyond full scale (above 1.0 or below -1.0): they were clipped to full scale"},
        {"list_after.wav", cat(cat(header(36 + 2400 + 12, 2400), audio), list), 2400, ""},
        {"tag_after.wav", cat(cat(header(36 + 2400, 2400), audio), id3v1), 2400, ""},
        {"empty_with_list.wav", cat(header(36 + 12, 0), list), 0, ""},
        {"odd_padded.wav", cat(header(36 + 1002, 1001, 8), odd), 1001, ""},
        {"odd_unpadded.wav", cat(cat(header(36 + 1001 + 12, 1001, 8), ramp(1001)), list), 1001, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TWaveIn reader;
        reader.FileName(put(row.bytes, row.name));
        ASSERT_TRUE(reader.Valid());
        EXPECT_EQ(reader.Size(), static_cast<std::int64_t>(row.delivered));
        const auto pcm = wave_test::read_all(reader);
        EXPECT_EQ(pcm.size(), row.delivered);
        // The 1001-byte rows compare against `odd`, whose first 1001 bytes are ramp(1001). The
        // rest compare a prefix of `audio`, which also covers the 1200 bytes of riff_ends_first.
        const std::vector<std::uint8_t>& stored = row.delivered == 1001 ? odd : audio;
        if (std::string(row.name) != "float.wav")  // the floats are delivered as integers
            EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), stored.begin()));
        EXPECT_EQ(reader.Note(), row.note);
        // An understated size is reported as a note, never as damage.
        EXPECT_EQ(reader.Damage(), "");
    }
}

// The system copy from file to file: integer PCM goes over as stored, in whole frames within the read
// size, with Position; bytes of a block GetData has started, float data (converted), a loop and the end are
// left to GetData; a file cut under the copy is still "Stream read error".
TEST_F(WaveReader, TransferCopiesStoredPcmAndLeavesTheRestToGetData) {
    // The reader's read size shows as 16384 here: a transfer moves whole blocks of it, or whole
    // frames when less than a block is asked. 20000 gives 16384, then 1003 gives 1000 (250
    // frames), so Position is 17384.
    const auto data = ramp(100000);
    const std::string path = put(riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", data}}));
    std::vector<std::uint8_t> expected;
    {
        TAudioFileStream target(dir.file("copy.raw"), fmCreate);
        TWaveIn reader;
        reader.FileName(path);
        reader.Init();
        EXPECT_EQ(reader.TransferData(target, 20000), 16384u) << "whole blocks of the reader's read size";
        EXPECT_EQ(reader.TransferData(target, 1003), 1000u) << "whole frames of less than a block";
        EXPECT_EQ(reader.Position(), 17384);
        std::vector<std::uint8_t> chunk(16384);
        // CopyData starts a block through GetData. Until that block has been taken, TransferData
        // gives nothing, so no byte can go out twice or out of order.
        ASSERT_EQ(reader.CopyData(chunk.data(), 100), 100u);  // starts a block
        EXPECT_EQ(reader.TransferData(target, 16384), 0u) << "the rest of that block comes from GetData";
        ASSERT_EQ(reader.CopyData(chunk.data() + 100, 16384), 16284u);
        // The 16384 bytes taken through GetData are written by hand, so copy.raw keeps every byte
        // in order: 17384 + 16384 = 33768 so far.
        target.Write(chunk.data(), 16384);
        // 40000 asked gives two whole blocks, 32768, which leaves 100000 - 66536 = 33464 for the
        // loop.
        EXPECT_EQ(reader.TransferData(target, 40000), 32768u) << "two blocks";
        std::uint32_t moved = 0;
        while (const std::uint32_t n = reader.TransferData(target, 16384)) moved += n;
        EXPECT_EQ(moved, 100000u - 17384 - 16384 - 32768);
        EXPECT_EQ(reader.Position(), 100000);
        // At the end only GetData answers, and it answers 0.
        EXPECT_EQ(reader.CopyData(chunk.data(), 16384), 0u) << "the end, through GetData";
        reader.Flush();
    }
    // Each byte went to copy.raw once, by system copy or by hand, in file order.
    EXPECT_EQ(wave_test::read_file(dir.file("copy.raw")), data);

    TAudioFileStream target(dir.file("other.raw"), fmCreate);
    const std::string floats = put(riff({{"fmt ", fmt(3, 1, 44100, 32)}, {"data", std::vector<std::uint8_t>(4000, 0)}}),
                                   "f.wav");
    TWaveIn float_reader;
    float_reader.FileName(floats);
    float_reader.Init();
    // Float data must be converted, so it is never copied as stored.
    EXPECT_EQ(float_reader.TransferData(target, 4000), 0u);
    float_reader.Flush();
    TWaveIn looping;
    looping.FileName(path);
    // A looping reader leaves everything to GetData.
    looping.Loop(true);
    looping.Init();
    EXPECT_EQ(looping.TransferData(target, 4000), 0u);
    looping.Flush();

    TWaveIn reader;
    reader.FileName(path);
    reader.Init();
    ASSERT_EQ(reader.TransferData(target, 16384), 16384u);
    // Cut after one copied block, as in FileCutWhileReadingIsAReadError. The loop falls back to
    // CopyData whenever the copy gives 0, so the error must come from one path or the other.
    std::filesystem::resize_file(path, 44 + 20000);
    try {
        for (int i = 0; i < 20; ++i) {
            std::vector<std::uint8_t> chunk(16384);
            if (reader.TransferData(target, 16384) == 0) reader.CopyData(chunk.data(), 16384);
        }
        FAIL() << "the missing samples were not reported";
    } catch (const EAudioException& e) {
        EXPECT_STREQ(e.what(), "Stream read error");
    }
    reader.Flush();
}

// size is checked only for valid cases. For invalid ones, reading must deliver nothing.
struct MalformedCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool valid;
    std::int64_t size;  // expected Size when valid
};

// An IMA extension that holds only the samples per block.
std::vector<std::uint8_t> ima_extra(std::uint16_t samples_per_block) {
    std::vector<std::uint8_t> extra;
    append_u16(extra, samples_per_block);
    return extra;
}

// An MS ADPCM extension: samples per block, a coefficient count, then `present` pairs (256, 0)
// actually written. The count can therefore exceed the pairs that follow.
std::vector<std::uint8_t> ms_extra(std::uint16_t samples_per_block, std::uint16_t pairs, std::size_t present) {
    std::vector<std::uint8_t> extra;
    append_u16(extra, samples_per_block);
    append_u16(extra, pairs);
    for (std::size_t i = 0; i < present; ++i) {
        append_u16(extra, 256);
        append_u16(extra, 0);
    }
    return extra;
}

std::vector<MalformedCase> malformed_cases() {
    const auto data = ramp(100);
    std::vector<MalformedCase> cases;
    cases.push_back({"empty", {}, false, 0});
    cases.push_back({"riff only", {'R', 'I', 'F', 'F'}, false, 0});
    auto truncated = riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", data}});
    // 30 bytes end inside the fmt body, which starts at byte 20: only 10 of its 16 bytes remain.
    truncated.resize(30);
    cases.push_back({"truncated fmt", truncated, false, 0});
    // Both lying data sizes fall back to the 100 bytes present.
    cases.push_back({"data size 0xFFFFFFFF", riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", data, 0xFFFFFFFF}}), true, 100});
    cases.push_back({"data size past the end", riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", data, 1000}}), true, 100});
    // 103 bytes of 4-byte frames keep the 25 whole frames, 100 bytes.
    cases.push_back({"partial last frame", riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"data", ramp(103)}}), true, 100});
    cases.push_back({"chunk size past the end",
                     riff({{"fmt ", fmt(1, 2, 44100, 16)}, {"LIST", ramp(8), 0xFFFFFFF0}, {"data", data}}), false, 0});
    cases.push_back({"fmt size 0xFFFFFFFF", riff({{"fmt ", fmt(1, 2, 44100, 16), 0xFFFFFFFF}, {"data", data}}), false, 0});
    // An explicit block align of 4 keeps the derived fields non-zero, so only the channel count is
    // wrong.
    cases.push_back({"zero channels", riff({{"fmt ", fmt(1, 0, 44100, 16, 4)}, {"data", data}}), false, 0});
    cases.push_back({"zero rate", riff({{"fmt ", fmt(1, 2, 0, 16)}, {"data", data}}), false, 0});
    cases.push_back({"12 bits", riff({{"fmt ", fmt(1, 1, 8000, 12, 2)}, {"data", data}}), false, 0});
    // 65535 channels of 32 bits need a frame far wider than 64 KiB. The block align of 4 is given
    // explicitly because the derived value overflows 16 bits.
    cases.push_back({"frame wider than 64 KiB", riff({{"fmt ", fmt(1, 65535, 8000, 32, 4)}, {"data", data}}), false, 0});
    cases.push_back({"unknown tag", riff({{"fmt ", fmt(0x1234, 1, 8000, 16)}, {"data", data}}), false, 0});
    cases.push_back({"extensible, unknown GUID",
                     riff({{"fmt ", fmt(0xFFFE, 2, 8000, 16, 0, std::vector<std::uint8_t>(22, 7))}, {"data", data}}),
                     false, 0});
    cases.push_back({"extensible, short", riff({{"fmt ", fmt(0xFFFE, 2, 8000, 16)}, {"data", data}}), false, 0});
    // 70000 bytes of JUNK before fmt take the scan past its header window.
    cases.push_back({"header window used up",
                     riff({{"JUNK", std::vector<std::uint8_t>(70000)}, {"fmt ", fmt(1, 1, 8000, 16)}, {"data", data}}),
                     false, 0});
    cases.push_back({"no data chunk", riff({{"fmt ", fmt(1, 1, 8000, 16)}}), false, 0});
    cases.push_back({"IMA without fact", riff({{"fmt ", fmt(0x11, 1, 8000, 4, 256, ima_extra(505))}, {"data", data}}),
                     false, 0});
    // 100 bytes are less than one 65535-byte block. The fact chunk's 9 frames of 16-bit output
    // give Size 18.
    cases.push_back({"IMA block align 65535, one short block",
                     riff({{"fmt ", fmt(0x11, 1, 8000, 4, 0xFFFF, ima_extra(505))}, {"fact", u32le(9)}, {"data", data}}),
                     true, 18});
    auto zero_align = fmt(0x11, 1, 8000, 4, 256, ima_extra(505));
    // Bytes 12 and 13 of the fmt body are the block align (after tag 2, channels 2, rate 4, byte
    // rate 4).
    zero_align[12] = zero_align[13] = 0;
    cases.push_back({"IMA block align 0", riff({{"fmt ", zero_align}, {"fact", u32le(9)}, {"data", data}}), false, 0});
    cases.push_back({"IMA block align 3 (odd, smaller than a header)",
                     riff({{"fmt ", fmt(0x11, 1, 8000, 4, 3, ima_extra(1))}, {"fact", u32le(50)}, {"data", data}}),
                     false, 0});
    // 100 bytes in blocks of 33: 3 whole blocks of 59 frames and a 1-byte tail that cannot hold a
    // header; "fact" asks for more than all of them.
    cases.push_back({"IMA odd block align, fact 0xFFFFFFFF",
                     riff({{"fmt ", fmt(0x11, 1, 8000, 4, 33, ima_extra(59))}, {"fact", u32le(0xFFFFFFFF)}, {"data", data}}),
                     true, 3 * 59 * 2});
    cases.push_back({"IMA 4 bits only", riff({{"fmt ", fmt(0x11, 1, 8000, 3, 256, ima_extra(505))}, {"fact", u32le(9)},
                                               {"data", data}}),
                     false, 0});
    cases.push_back({"MS samples per block beyond the block",
                     riff({{"fmt ", fmt(2, 1, 8000, 4, 64, ms_extra(60000, 7, 7))}, {"fact", u32le(100)}, {"data", data}}),
                     false, 0});
    // Two 50-byte blocks of 88 samples give 176 frames, as fact says, so Size is 352. The claimed
    // 1000 coefficients, with only 2 present, must not be read beyond the chunk.
    cases.push_back({"MS lying coefficient count",
                     riff({{"fmt ", fmt(2, 1, 8000, 4, 50, ms_extra(88, 1000, 2))}, {"fact", u32le(176)}, {"data", data}}),
                     true, 176 * 2});
    cases.push_back({"MPEG data that is not MPEG",
                     riff({{"fmt ", fmt(0x55, 2, 44100, 0, 1, ima_extra(1152))}, {"fact", u32le(1000)}, {"data", data}}),
                     false, 0});
    return cases;
}

TEST_F(WaveReader, MalformedFilesNeverCrashOrOverRead) {
    for (const MalformedCase& c : malformed_cases()) {
        SCOPED_TRACE(c.name);
        TWaveIn reader;
        reader.FileName(put(c.bytes));
        EXPECT_EQ(reader.Valid(), c.valid);
        // Size is only compared for valid files; an invalid reader's Size is not used.
        if (c.valid) EXPECT_EQ(reader.Size(), c.size);
        // A format field outside what the pipeline carries is refused with its name, and an encoding the
        // reader does not decode by what it is, when the file is read.
        std::vector<std::uint8_t> pcm;
        // TotalTime is inside the try because an invalid format may raise here too. Every valid
        // case is far under a second, so it reads 0.
        try {
            EXPECT_EQ(reader.TotalTime(), 0u);
            pcm = wave_test::read_all(reader);
        } catch (const EAudioException& error) {
            // Only invalid files may raise. The regex accepts a named format field with its value,
            // or the unsupported-encoding prefix.
            EXPECT_FALSE(c.valid) << error.what();
            EXPECT_TRUE(std::regex_search(error.what(), std::regex("^(the (channel count|sample rate|sample width) [0-9]+|unsupported WAV encoding: )")))
                << error.what();
        }
        // When reading raised, pcm is still empty, so invalid files are held to zero bytes
        // delivered.
        EXPECT_EQ(static_cast<std::int64_t>(pcm.size()), c.valid ? c.size : 0);
        // Reset before the next case, which overwrites the same t.wav.
        reader.Reset();
    }
}

}  // namespace
}  // namespace sorvin

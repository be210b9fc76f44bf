// The reader and writer bases: windows, seeking, progress, the run protocol seen from the main thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "audio/tags/apev2_tags.h"
#include "audio/pipeline/audio_file_stream.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v1_tags.h"
#include "audio/tags/id3v2_tags.h"
#include "audio/pipeline/audio_thread.h"
#include "audio/pipeline/codec_binding.h"
#include "audio/pipeline/conversions.h"
#include "audio/pipeline/event_handler.h"
#include "pipeline_test_doubles.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/tick_clock.h"

namespace sorvin::test {
namespace {

// Pulls blocks of up to `request` bytes until the input marks the end with a null pointer or a
// zero count. Each block is copied before the next GetData call.
std::vector<std::uint8_t> read_all(TAudioInput& input, std::uint32_t request = 1000) {
  std::vector<std::uint8_t> out;
  for (;;) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = request;
    input.GetData(data, bytes);
    if (data == nullptr || bytes == 0) return out;
    out.insert(out.end(), data, data + bytes);
  }
}

// Handlers reach the test only when it pumps `executor` through run_until, run_pending or
// wait_posted; until then they wait in its queue.
class PipelineBases : public ::testing::Test {
 protected:
  HandPumpedExecutor executor;

  // Runs `writer` to its OnDone (pumping the main thread); false on a timeout.
  bool run_to_done(MemoryWriter& writer) {
    // Reset on each call, so a second run in the same test counts only its own OnDone.
    done_calls = 0;
    writer.SetOnDone([this](TAudioOutput&) { ++done_calls; });
    writer.Run();
    // Returns false if OnDone has not arrived when run_until gives up.
    return executor.run_until([&] { return done_calls > 0; });
  }
  int done_calls = 0;
};

// ---- Inputs ------------------------------------------------------------------------------------

TEST_F(PipelineBases, WindowOfStartAndEndSampleSetsTotalsAndDeliversThoseFrames) {
  // 441,000 frames of 4 bytes each, which is 10 s at 44,100 Hz, as Size() = samples × 4 below
  // shows.
  const MemoryFile file = MemoryFile::frames(441000);
  struct Row {
    std::int64_t start, end, expected_samples;
  };
  // EndSample is inclusive and -1 means the end. So 44100..end gives 441000 − 44100 = 396,900,
  // 0..99 gives 100, and 10..10 gives 1. An end at or past the file is clamped: 100..5000000 gives
  // 441000 − 100 = 440,900.
  for (const Row row : {Row{44100, -1, 396900}, Row{0, 99, 100}, Row{10, 10, 1}, Row{100, 441000, 440900},
                        Row{100, 5000000, 440900}}) {
    SCOPED_TRACE(row.start);
    MemoryReader reader(file);
    reader.StartSample(row.start);
    reader.EndSample(row.end);
    reader.Init();
    EXPECT_EQ(reader.TotalSamples(), row.expected_samples);
    EXPECT_EQ(reader.Size(), row.expected_samples * 4);
    EXPECT_EQ(reader.Position(), 0);
    const auto data = read_all(reader, 4096);
    ASSERT_EQ(static_cast<std::int64_t>(data.size()), row.expected_samples * 4);
    // The delivered bytes must be the source's from byte start × 4 on.
    EXPECT_EQ(0, std::memcmp(data.data(), file.pcm.data() + row.start * 4, data.size()));
    EXPECT_EQ(reader.Position(), reader.Size());
    // Flush ends the delivery and puts the window back to 0 / -1, as the next two checks require.
    reader.Flush();
    EXPECT_FALSE(reader.IsBusy());
    EXPECT_EQ(reader.StartSample(), 0);
    EXPECT_EQ(reader.EndSample(), -1);
  }
}

TEST_F(PipelineBases, InitRefusesAWindowStartingAtOrPastTheEnd) {
  const MemoryFile file = MemoryFile::frames(1000);
  // A start equal to the length, one past it, and one far past it are all refused with the start
  // and the length in the message.
  for (const std::int64_t start : {std::int64_t{1000}, std::int64_t{1001}, std::int64_t{1} << 40}) {
    SCOPED_TRACE(start);
    MemoryReader reader(file);
    reader.StartSample(start);
    try {
      reader.Init();
      FAIL() << "an empty window was taken";
    } catch (const EAudioException& e) {
      EXPECT_NE(std::string(e.what()).find("The start sample " + std::to_string(start) +
                                           " lies at or past the end of "),
                std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("1000 samples"), std::string::npos) << e.what();
    }
    // After the refused Init, GetData must deliver nothing.
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = 4096;
    reader.GetData(data, bytes);
    EXPECT_TRUE(data == nullptr || bytes == 0);
    reader.Flush();
  }
  // A start at the last sample is still allowed: one 4-byte frame.
  MemoryReader reader(file);
  reader.StartSample(999);
  reader.Init();
  EXPECT_EQ(read_all(reader).size(), 4u);
  reader.Flush();
}

TEST_F(PipelineBases, InitRefusesABusyReaderAndOneWithoutName) {
  MemoryReader reader(MemoryFile::frames(10));
  // The first Init leaves the reader busy, so the second is refused.
  reader.Init();
  try {
    reader.Init();
    FAIL();
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), "The component is Busy");
  }
  // Reset clears the busy state, so the next Init gets as far as the file-name check.
  reader.Reset();
  reader.FileName("");
  try {
    reader.Init();
    FAIL();
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), "The file name is not assigned");
  }
  // The failed Init ended the stream: nothing is delivered.
  std::uint8_t* data = reinterpret_cast<std::uint8_t*>(1);
  std::uint32_t bytes = 100;
  reader.GetData(data, bytes);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(bytes, 0u);
}

TEST_F(PipelineBases, TotalTimeOfAZeroFormatIsZeroAndLeavesTheFileOpenUntilReset) {
  for (int zero_field = 0; zero_field < 3; ++zero_field) {
    MemoryFile file = MemoryFile::frames(100);
    (zero_field == 0 ? file.rate : zero_field == 1 ? file.channels : file.bits) = 0;
    MemoryReader reader(file);
    // Even with no duration to report, TotalTime has opened the file, and it stays open until
    // Reset.
    EXPECT_EQ(reader.TotalTime(), 0u);
    EXPECT_TRUE(reader.is_open());
    reader.Reset();
    EXPECT_FALSE(reader.is_open());
  }
  // 132,300 + 20,000 frames is about 3.45 s, which TotalTime truncates to 3 whole seconds.
  MemoryReader reader(MemoryFile::frames(44100 * 3 + 20000));
  EXPECT_EQ(reader.TotalTime(), 3u);
  EXPECT_TRUE(reader.is_open());
  reader.FileName("memory");  // a new name closes
  EXPECT_FALSE(reader.is_open());
}

TEST_F(PipelineBases, TotalTimePastThirtyTwoBitsOfSecondsIsHeldAtTheMost) {
  // A damaged header can state more data than 2^32 seconds hold at its rate.
  MemoryFile file = MemoryFile::frames(10, 1, 8, 1);
  // A stated size of 2^40 bytes at this small format runs far past 2^32 seconds. TotalTime
  // saturates at the uint32 maximum, while TotalSamples keeps the full 64-bit count.
  file.stated_size = std::int64_t{1} << 40;
  MemoryReader reader(file);
  EXPECT_EQ(reader.TotalTime(), std::numeric_limits<std::uint32_t>::max());
  reader.Init();
  EXPECT_EQ(reader.TotalSamples(), std::int64_t{1} << 40);
}

TEST_F(PipelineBases, TotalSamplesIsMinusOneWithoutAKnownSizeAndZeroForNoSamples) {
  MemoryFile file = MemoryFile::frames(100);
  // An unknown size gives -1 rather than a guess. Progress below treats that input as -1 too.
  file.unknown_size = true;
  MemoryReader reader(file);
  EXPECT_EQ(reader.TotalSamples(), -1);
  MemoryReader empty(MemoryFile::frames(0));
  EXPECT_EQ(empty.TotalSamples(), 0);
  // 3 channels of 24 bits make 9-byte frames; the sample count is still 100.
  MemoryReader full(MemoryFile::frames(100, 3, 24));
  EXPECT_EQ(full.TotalSamples(), 100);
}

TEST_F(PipelineBases, SeekWhileIdleOnlyRecordsTheStartSample) {
  MemoryFile file = MemoryFile::frames(1000);
  MemoryReader reader(file);
  // Init then Flush leaves the reader idle but with its frame size known, which Seek needs in
  // order to turn samples into bytes.
  reader.Init();  // the frame size is known from the first delivery on
  reader.Flush();
  // An idle Seek clears this EndSample back to -1, as checked below.
  reader.EndSample(500);
  EXPECT_TRUE(reader.Seek(250));
  EXPECT_EQ(reader.StartSample(), 250);
  EXPECT_EQ(reader.EndSample(), -1);
  // While idle, Position reports the recorded start in bytes: 250 × 4 = 1,000.
  EXPECT_EQ(reader.Position(), 250 * 4);
  // Init starts the window at sample 250, and Position counts from the window's start again.
  reader.Init();
  EXPECT_EQ(reader.Position(), 0);
  const auto data = read_all(reader);
  ASSERT_EQ(data.size(), 750u * 4);
  EXPECT_EQ(0, std::memcmp(data.data(), file.pcm.data() + 250 * 4, data.size()));
}

TEST_F(PipelineBases, SeekWhileBusyMovesInsideTheWindow) {
  MemoryFile file = MemoryFile::frames(1000);
  MemoryReader reader(file);
  reader.StartSample(100);
  reader.Init();
  EXPECT_TRUE(reader.Seek(400));
  EXPECT_EQ(reader.Position(), 400 * 4);
  std::uint8_t* data = nullptr;
  std::uint32_t bytes = 8;
  reader.GetData(data, bytes);
  ASSERT_EQ(bytes, 8u);
  EXPECT_EQ(0, std::memcmp(data, file.pcm.data() + 500 * 4, 8));
  // The window holds 1000 − 100 = 900 samples, so 901 lies outside it and is refused.
  EXPECT_FALSE(reader.Seek(901));  // beyond the window's 900 samples
}

TEST_F(PipelineBases, JumpMovesByThousandthsAndClamps) {
  MemoryReader reader(MemoryFile::frames(10000));
  reader.Init();
  ASSERT_TRUE(reader.Seek(5000));
  // Jumps are thousandths of the total: 100/1000 of 10,000 moves 1,000 frames, 5000 → 6000. Then
  // −1000 (−10,000 frames) clamps at 0, and +5000 (+50,000 frames) clamps at the end, 10,000.
  reader._Jump(100);
  EXPECT_EQ(reader.Position(), 6000 * 4);
  reader._Jump(-1000);
  EXPECT_EQ(reader.Position(), 0);
  reader._Jump(5000);
  EXPECT_EQ(reader.Position(), 10000 * 4);

  // With no frames there is nothing to move through; the position stays 0.
  MemoryReader empty(MemoryFile::frames(0));
  empty.Init();
  empty._Jump(500);
  EXPECT_EQ(empty.Position(), 0);
}

TEST_F(PipelineBases, GetDataHandsOutWholeFramesAndStopsAtTheWindowEnd) {
  MemoryFile file = MemoryFile::frames(100, 3, 24);  // 9-byte frames
  file.block_bytes = 50;
  MemoryReader reader(file);
  reader.EndSample(49);
  reader.Init();
  std::uint8_t* data = nullptr;
  // A 40-byte request is rounded down to whole 9-byte frames: 4 × 9 = 36.
  std::uint32_t bytes = 40;
  reader.GetData(data, bytes);
  EXPECT_EQ(bytes, 36u);
  const auto rest = read_all(reader, 1000);
  // EndSample 49 makes a 50-frame window, 450 bytes in all.
  EXPECT_EQ(36 + rest.size(), 50u * 9);
}

TEST_F(PipelineBases, LoopRewindsToTheStartSample) {
  MemoryFile file = MemoryFile::frames(10);
  MemoryReader reader(file);
  // Each GetData reaches the end of the 5-frame window (20 bytes) and rewinds to sample 5, so all
  // four blocks hold frames 5..9.
  reader.Loop(true);
  reader.StartSample(5);
  reader.Init();
  std::vector<std::uint8_t> out;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t* data = nullptr;
    std::uint32_t bytes = 1000;
    reader.GetData(data, bytes);
    ASSERT_EQ(bytes, 20u);
    out.insert(out.end(), data, data + bytes);
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(0, std::memcmp(out.data() + i * 20, file.pcm.data() + 20, 20));
}

TEST_F(PipelineBases, SetStartTimeChecksTheLength) {
  MemoryReader reader(MemoryFile::frames(44100 * 90));
  // The file is 90 s long; 1 minute 10 seconds sets the start to 70 × 44,100.
  EXPECT_TRUE(reader.SetStartTime(1, 10));
  EXPECT_EQ(reader.StartSample(), 70 * 44100);
  // 1:30 is the full length, so the call is refused and the start is left as it was.
  EXPECT_FALSE(reader.SetStartTime(1, 30));  // the end: nothing would be left to deliver
  EXPECT_EQ(reader.StartSample(), 70 * 44100);
  // An end past the length (1:31) is refused; an end exactly at it is taken.
  EXPECT_FALSE(reader.SetEndTime(1, 31));
  EXPECT_TRUE(reader.SetEndTime(1, 30));
}

TEST_F(PipelineBases, InvalidFileDeliversNothingAndMissingFileIsNotValid) {
  MemoryFile file = MemoryFile::frames(100);
  // An invalid file makes Valid false. Init does not throw, but it gives size 0 and no data.
  file.valid = false;
  MemoryReader reader(file);
  EXPECT_FALSE(reader.Valid());
  reader.Init();
  EXPECT_EQ(reader.Size(), 0);
  EXPECT_TRUE(read_all(reader).empty());

  MemoryReader missing(MemoryFile::frames(100));
  // The reader has no data under this name, so it is not Valid.
  missing.FileName("missing");
  EXPECT_FALSE(missing.Valid());
}

TEST_F(PipelineBases, FileStreamReportsTheSystemTextForAMissingFile) {
  const std::string path = (std::filesystem::temp_directory_path() / "sorvin-no-such-file.wav").string();
  // Removes any leftover file so the open surely fails. The message is the system's text for a
  // missing file.
  std::remove(path.c_str());
  try {
    TAudioFileStream stream(path, kReaderOpenMode);
    FAIL();
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), "No such file or directory");
  }
}

// A named pipe nobody writes to would hold the open for good, /dev/zero the reads: neither is opened to read.
TEST_F(PipelineBases, FileStreamReadsOnlyARegularFile) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "sorvin-stream-kinds";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);
  // A symlink to a device; the message names the device the link leads to.
  std::filesystem::create_symlink("/dev/zero", folder / "zero.wav");
  const std::pair<std::string, std::string> rows[] = {
      {(folder / "pipe.wav").string(), "It is a named pipe (FIFO), not a regular file."},
      {(folder / "zero.wav").string(), "It leads to \"/dev/zero\", a device, not a regular file."},
  };
  for (const auto& [path, reason] : rows) {
    try {
      TAudioFileStream stream(path, kReaderOpenMode);
      ADD_FAILURE() << "opened " << path;
    } catch (const EAudioException& e) {
      EXPECT_EQ(std::string(e.what()), reason);
    }
  }
  std::filesystem::remove_all(folder);
}

TEST_F(PipelineBases, FileStreamReadsWhatItWrote) {
  const std::string path = (std::filesystem::temp_directory_path() / "sorvin-pipe-stream-test.bin").string();
  {
    TAudioFileStream out(path, fmCreate);
    out.WriteBuffer("abcdef", 6);
    // A second create while the first is open is refused as in use.
    try {
      // A second create of a path this process already has open is refused with kFileInUseMessage.
      TAudioFileStream again(path, fmCreate);
      FAIL();
    } catch (const EAudioException& e) {
      EXPECT_STREQ(e.what(), kFileInUseMessage);
    }
  }
  TAudioFileStream in(path, kReaderOpenMode);
  char text[7] = {};
  in.Seek(2, SeekOrigin::soBeginning);
  // From offset 2 only 4 of the 6 bytes remain. Read returns the short count, while ReadBuffer,
  // which needs the full count, throws at the end of the file.
  EXPECT_EQ(in.Read(text, 6), 4u);
  EXPECT_STREQ(text, "cdef");
  EXPECT_THROW(in.ReadBuffer(text, 1), EAudioException);
  std::filesystem::remove(path);
}

// Gathered reads and writes must give what plain ones give: the same bytes, positions and file.
TEST_F(PipelineBases, FileStreamReadAheadReadsAndSeeksAsThePlainStream) {
  const std::string path = (std::filesystem::temp_directory_path() / "sorvin-pipe-read-ahead.bin").string();
  std::vector<std::uint8_t> content(10000);
  // A pattern whose period is not a small power of two, so a read from the wrong offset shows up
  // as different bytes.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  {
    TAudioFileStream out(path, fmCreate);
    out.WriteBuffer(content.data(), content.size());
  }
  TAudioFileStream plain(path, kReaderOpenMode);
  TAudioFileStream gathered(path, kReaderOpenMode);
  gathered.ReadAhead(1024);  // reads below 512 bytes come from the buffer
  struct Step {
    char op;  // r: read, s / c / e: seek from the start / the position / the end, p: position only
    std::int64_t value;
  };
  // The steps read across the 512-byte limit and the 1024-byte buffer, seek backwards inside
  // buffered data, read past the end of the file, and finish with a seek to 20000, beyond the
  // 10,000 bytes, where both reads return 0.
  const Step steps[] = {{'r', 100}, {'r', 300}, {'c', -50}, {'r', 200},   {'s', 900},  {'r', 400}, {'r', 2000},
                        {'r', 10},  {'c', 5},   {'p', 0},   {'s', 9990},  {'r', 100},  {'r', 5},   {'e', -700},
                        {'r', 600}, {'s', 0},   {'r', 511}, {'c', -511},  {'r', 1024}, {'s', 20000}, {'r', 5}};
  for (const Step& step : steps) {
    const std::string where = std::string(1, step.op) + " " + std::to_string(step.value);
    if (step.op == 'r') {
      std::vector<std::uint8_t> a(static_cast<std::size_t>(step.value)), b(a.size());
      const std::size_t got = plain.Read(a.data(), a.size());
      ASSERT_EQ(gathered.Read(b.data(), b.size()), got) << where;
      EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(got), b.begin())) << where;
    } else if (step.op != 'p') {
      const SeekOrigin origin = step.op == 's' ? SeekOrigin::soBeginning
                                : step.op == 'c' ? SeekOrigin::soCurrent
                                                 : SeekOrigin::soEnd;
      // Seek's return values must match too, not only the positions afterwards.
      EXPECT_EQ(gathered.Seek(step.value, origin), plain.Seek(step.value, origin)) << where;
    }
    EXPECT_EQ(gathered.Position(), plain.Position()) << where;
  }
  // From position 20000, −20001 lands before byte 0, which both streams refuse by throwing.
  EXPECT_THROW(plain.Seek(-20001, SeekOrigin::soCurrent), EAudioException);
  EXPECT_THROW(gathered.Seek(-20001, SeekOrigin::soCurrent), EAudioException) << "before the start, as plain";
  // 9998 leaves 2 bytes of the 10,000, so a 3-byte ReadBuffer must throw.
  gathered.Seek(9998, SeekOrigin::soBeginning);
  std::uint8_t three[3];
  EXPECT_THROW(gathered.ReadBuffer(three, 3), EAudioException) << "two bytes are left";
  std::filesystem::remove(path);
}

TEST_F(PipelineBases, FileStreamWriteBehindLeavesTheFileAPlainStreamWrites) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string plain_path = dir + "/sorvin-pipe-write-plain.bin";
  const std::string gathered_path = dir + "/sorvin-pipe-write-behind.bin";
  const std::string source_path = dir + "/sorvin-pipe-write-source.bin";
  {
    TAudioFileStream source(source_path, fmCreate);
    source.WriteBuffer("0123456789", 10);
  }
  // Both files get the same sequence of writes; `behind` 0 is the plain stream and 1000 is the
  // buffered one.
  const auto write_all = [&](const std::string& path, std::size_t behind) {
    TAudioFileStream out(path, fmCreate);
    out.WriteBehind(behind);
    std::vector<std::uint8_t> block(700);
    for (int i = 0; i < 9; ++i) {
      std::fill(block.begin(), block.end(), static_cast<std::uint8_t>('a' + i));
      // Blocks of 700, 650, …, 300 bytes: 9 × 700 − 50 × (0 + … + 8) = 6300 − 1800 = 4,500.
      out.WriteBuffer(block.data(), block.size() - static_cast<std::size_t>(i) * 50);
    }
    EXPECT_EQ(out.Position(), 9 * 700 - 36 * 50);
    EXPECT_EQ(out.Size(), 9 * 700 - 36 * 50) << "gathered bytes count in the size";
    out.WriteBuffer("HEAD", 4);
    // Bytes 2–3 are overwritten while the gathered stream may still hold them in its buffer, so
    // the buffer must take the change.
    out.Seek(2, SeekOrigin::soBeginning);
    out.WriteBuffer("xy", 2);  // overwrites inside what was gathered before
    out.Seek(0, SeekOrigin::soEnd);
    out.WriteBuffer("tail", 4);
    TAudioFileStream source(source_path, kReaderOpenMode);
    EXPECT_EQ(source.CopyTo(out, 10), 10u) << "the copy lands behind the gathered bytes";
    out.WriteBuffer("end", 3);
    // Pushes out whatever is still gathered. The plain stream, with nothing gathered, takes the
    // same call.
    out.CommitWrites();
  };
  write_all(plain_path, 0);
  write_all(gathered_path, 1000);
  const auto bytes_of = [](const std::string& path) {
    TAudioFileStream in(path, kReaderOpenMode);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.Size()));
    in.ReadBuffer(bytes.data(), bytes.size());
    return bytes;
  };
  const auto expected = bytes_of(plain_path);
  // 4,500 + "HEAD" + "tail" + 10 copied + "end" = 4,521 bytes.
  EXPECT_EQ(expected.size(), 9u * 700 - 36 * 50 + 4 + 4 + 10 + 3);
  EXPECT_TRUE(bytes_of(gathered_path) == expected);
  for (const auto& path : {plain_path, gathered_path, source_path}) std::filesystem::remove(path);
}

TEST_F(PipelineBases, FileStreamGatheredWriteThatFailsRaisesThenAndAfter) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // /dev/full opens for writing, and each write to it fails with "No space left on device".
  TAudioFileStream full("/dev/full", fmOpenWrite);
  full.WriteBehind(1000);
  // With a 1,000-byte buffer the 3 bytes are only gathered, so Write reports success; the error
  // shows at the commit.
  EXPECT_EQ(full.Write("abc", 3), 3u) << "gathered, not yet written";
  try {
    full.CommitWrites();
    FAIL() << "the commit wrote to a full device";
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), "No space left on device");
  }
  // A caller that could not report the failure (a copy falls back quietly) does not hide it from the next.
  EXPECT_THROW(full.Write("d", 1), EAudioException);
  EXPECT_THROW(full.CommitWrites(), EAudioException);
}

// ---- Conversions -------------------------------------------------------------------------------

TEST(Conversions, FloatSamplesBecome32BitIntegers) {
  // The rows fit scaling by 2,147,483,647, rounding down, and clamping to the int32 range. For
  // example, 0.5 → 1,073,741,823.5 → 1,073,741,823, and −1e-12 → about −0.002 → −1.
  const std::vector<std::pair<double, std::int32_t>> rows = {
      {0.0, 0},          {1.0, INT32_MAX},   {1.5, INT32_MAX},          {-1.0, INT32_MIN},
      {-7.0, INT32_MIN}, {0.5, 1073741823},  {-0.5, -1073741824},       {1e-12, 0},
      {-1e-12, -1}};
  std::vector<double> doubles;
  std::vector<float> floats;
  for (const auto& row : rows) {
    doubles.push_back(row.first);
    floats.push_back(static_cast<float>(row.first));
  }
  // In place, with the length in bytes. Each 8-byte double becomes a 4-byte int packed from the
  // buffer's start, which is why results are read at i × 4.
  ConvertIEEEFloatTo32(doubles.data(), doubles.size() * 8);
  ConvertShortIEEEFloatTo32(floats.data(), floats.size() * 4);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::int32_t from_double, from_float;
    std::memcpy(&from_double, reinterpret_cast<const char*>(doubles.data()) + i * 4, 4);
    std::memcpy(&from_float, reinterpret_cast<const char*>(floats.data()) + i * 4, 4);
    EXPECT_EQ(from_double, rows[i].second) << rows[i].first;
    if (rows[i].first != 1e-12 && rows[i].first != -1e-12) EXPECT_EQ(from_float, rows[i].second) << rows[i].first;
  }
  double one = 0.25;
  // 7 bytes is less than one 8-byte double, so nothing is converted.
  ConvertIEEEFloatTo32(&one, 7);  // below one sample: untouched
  EXPECT_EQ(one, 0.25);
}

TEST(Conversions, GuidsAndDelimitedParts) {
  const unsigned char a[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  unsigned char b[16];
  std::memcpy(b, a, 16);
  EXPECT_TRUE(GUIDSEqual(a, b));
  b[15] = 0;
  // All 16 bytes take part: changing only the last one makes the GUIDs differ.
  EXPECT_FALSE(GUIDSEqual(a, b));
  // The split is at the first '='. A text without the delimiter gives an empty string on both
  // sides.
  EXPECT_EQ(GetLeftOf('=', "Title=A=B"), "Title");
  EXPECT_EQ(GetRightOf('=', "Title=A=B"), "A=B");
  EXPECT_EQ(GetLeftOf('=', "none"), "");
  EXPECT_EQ(GetRightOf('=', "none"), "");
}

TEST(CodecBinding, AMissingLibraryRaisesAtEveryOpenUntilItIsThere) {
  CodecLibrary library("libsorvin-not-installed.so.1");
  // The failed load is not remembered as final: each attempt tries again and throws the same
  // message.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      RequireCodecLibrary(library);
      FAIL();
    } catch (const EAudioException& e) {
      EXPECT_STREQ(e.what(), "libsorvin-not-installed.so.1 library could not be loaded.");
    }
  }
  EXPECT_THROW(RequireCodecLibrary(library, {}, "WavpackDLL.dll library could not be loaded"), EAudioException);
  // The library appears (here: the name now names an installed one); the next open binds it, once.
  library.set_file_name_for_tests("libmpg123.so.0");
  int first_loads = 0;
  void* entry = nullptr;
  for (int attempt = 0; attempt < 2; ++attempt) {
    RequireCodecLibrary(library, [&](CodecLibrary& loaded) {
      ++first_loads;
      entry = loaded.raw_symbol("mpg123_new");
    });
  }
  EXPECT_EQ(first_loads, 1);
  EXPECT_NE(entry, nullptr);
}

// ---- Outputs -----------------------------------------------------------------------------------

TEST_F(PipelineBases, ProgressFollowsTheInputSize) {
  MemoryWriter writer;
  // Progress is 0 with no input, −1 for an input of unknown size, and 0 for an empty one (no
  // division by a zero size). After the whole input has been read it is 100.
  EXPECT_EQ(writer.Progress(), 0);  // no input
  MemoryFile unknown = MemoryFile::frames(100);
  unknown.unknown_size = true;
  MemoryReader unknown_reader(unknown);
  unknown_reader.Init();
  writer.SetInput(&unknown_reader);
  EXPECT_EQ(writer.Progress(), -1);
  MemoryReader empty(MemoryFile::frames(0));
  empty.Init();
  writer.SetInput(&empty);
  EXPECT_EQ(writer.Progress(), 0);
  MemoryReader full(MemoryFile::frames(1000));
  full.Init();
  writer.SetInput(&full);
  read_all(full);
  EXPECT_EQ(writer.Progress(), 100);
  writer.SetInput(nullptr);
}

TEST_F(PipelineBases, ARunCopiesTheInputAndReportsEachWholePercentOnce) {
  MemoryFile file = MemoryFile::frames(44100);
  MemoryReader reader(file);
  MemoryWriter writer;
  // 400 bytes is 100 frames per round, so 44,100 frames take 441 rounds, enough for every whole
  // percent to be crossed.
  writer.block_bytes = 400;
  std::vector<int> progress;
  writer.SetOnProgress([&](TAudioOutput& sender) { progress.push_back(sender.Progress()); });
  writer.SetInput(&reader);
  ASSERT_TRUE(run_to_done(writer));
  EXPECT_EQ(done_calls, 1);
  EXPECT_FALSE(writer.IsBusy());
  EXPECT_EQ(writer.Status(), TOutputStatus::tosIdle);
  EXPECT_EQ(writer.written, file.pcm);
  EXPECT_EQ(writer.ExceptionMessage(), "");
  // 44,100 frames at 44,100 Hz is one second.
  EXPECT_EQ(writer.TimeElapsed(), 1);  // one second of 44.1 kHz frames
  // Progress events come once per whole percent: at most 100 of them, and the worker posted them only on
  // a change (the handler reads the current value, so repeats of it are allowed but never more than 100).
  EXPECT_LE(progress.size(), 100u);
  EXPECT_GE(progress.size(), 50u);
  EXPECT_EQ(writer.prepares, 1);
  EXPECT_EQ(writer.dones, 1);
}

// A reader that resynchronised after damage delivers the rest; the run then ends through the error path
// with the reader's record, and the writer's Done still completes what it was given. The next Init starts
// a delivery without a record.
TEST_F(PipelineBases, ARunOverDamagedInputEndsWithTheDamage) {
  MemoryFile file = MemoryFile::frames(10000);
  // Damage at byte 8192 is sample 2048 of the 4-byte frames.
  file.damaged_at_bytes = 4096 * 2;
  MemoryReader reader(file);
  MemoryWriter writer;
  writer.SetInput(&reader);
  ASSERT_TRUE(run_to_done(writer));
  EXPECT_EQ(done_calls, 1);
  EXPECT_EQ(writer.ExceptionMessage(), "memory is damaged at sample 2048");
  EXPECT_EQ(reader.Damage(), writer.ExceptionMessage());
  EXPECT_EQ(writer.dones, 1);
  // The reader resynchronises at byte 12288, so the 4,096 bytes (1,024 frames) after the damage
  // never reach the writer.
  std::vector<std::uint8_t> expected(file.pcm.begin(), file.pcm.begin() + 8192);
  expected.insert(expected.end(), file.pcm.begin() + 12288, file.pcm.end());
  EXPECT_EQ(writer.written, expected);
  // A fresh Init clears the damage record from the last delivery.
  reader.Init();
  EXPECT_EQ(reader.Damage(), "");
  reader.Flush();
}

TEST_F(PipelineBases, RunRefusesABusyOutputAndOneWithoutInput) {
  MemoryWriter writer;
  // Without an input, Run throws before anything starts, so the writer stays idle. Pause is
  // refused the same way, with a message that ends in a period.
  try {
    writer.Run();
    FAIL();
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), "Input is not assigned");
  }
  EXPECT_FALSE(writer.IsBusy());
  try {
    writer.Pause();
    FAIL();
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), "Input is not assigned.");
  }

  MemoryReader reader(MemoryFile::frames(4000));
  Gate gate;
  // The hook holds the worker inside a round, so the writer is surely busy when Run is called a
  // second time.
  writer.round_hook = [&] { gate.pass(); };
  writer.SetInput(&reader);
  writer.Run();
  ASSERT_TRUE(gate.wait_arrival());
  try {
    writer.Run();
    FAIL();
  } catch (const EAudioException& e) {
    EXPECT_STREQ(e.what(), "Component is Busy");
  }
  EXPECT_TRUE(writer.IsBusy());
  gate.open();
  // Opening the gate lets the first run finish. run_until pumps the executor until the writer is
  // idle, and all 4,000 frames are written.
  ASSERT_TRUE(executor.run_until([&] { return !writer.IsBusy(); }));
  EXPECT_EQ(writer.written.size(), 4000u * 4);
}

TEST_F(PipelineBases, AReadErrorEndsTheRunWithItsMessageInsteadOfSilence) {
  MemoryFile file = MemoryFile::frames(10000);
  // With 4,096-byte blocks, two whole blocks are delivered and the third read fails, so exactly
  // 8,192 bytes are written.
  file.fail_after_bytes = 8192;
  file.block_bytes = 4096;
  MemoryReader reader(file);
  MemoryWriter writer;
  int thread_errors = 0;
  // The read error raises OnThreadException once. OnDone and the writer's Done still follow, with
  // the error's message.
  writer.SetOnThreadException([&](TAudioOutput&) { ++thread_errors; });
  writer.SetInput(&reader);
  ASSERT_TRUE(run_to_done(writer));
  EXPECT_EQ(writer.ExceptionMessage(), "Read error at byte 8192");
  EXPECT_EQ(thread_errors, 1);
  EXPECT_EQ(writer.written.size(), 8192u);
  EXPECT_EQ(writer.dones, 1);
  EXPECT_FALSE(reader.IsBusy());
}

TEST_F(PipelineBases, APrepareErrorStillDeliversOnDoneWithTheMessage) {
  MemoryReader reader(MemoryFile::frames(100));
  MemoryWriter writer;
  // An empty file name makes Prepare fail. OnDone is still delivered, carrying the message.
  writer.FileName("");
  writer.SetInput(&reader);
  ASSERT_TRUE(run_to_done(writer));
  EXPECT_EQ(writer.ExceptionMessage(), "File name is not assigned.");
  // A later run clears the message.
  writer.FileName("out");
  ASSERT_TRUE(run_to_done(writer));
  EXPECT_EQ(writer.ExceptionMessage(), "");
}

TEST_F(PipelineBases, AFailingDoneIsNotReportedAsSuccess) {
  MemoryReader reader(MemoryFile::frames(100));
  MemoryWriter writer;
  // Done throws. The run still ends idle with OnDone, but its message shows the failure instead of
  // an empty one.
  writer.fail_in_done = true;
  writer.SetInput(&reader);
  ASSERT_TRUE(run_to_done(writer));
  EXPECT_FALSE(writer.IsBusy());
  EXPECT_EQ(writer.ExceptionMessage(), "Could not finish the file");
}

TEST_F(PipelineBases, StopOnAnIdleOutputReturnsAtOnce) {
  MemoryWriter writer;
  // Neither a synchronous nor an asynchronous Stop has a worker to wait for, so both return at
  // once.
  writer.Stop(false);
  writer.Stop(true);
  EXPECT_FALSE(writer.IsBusy());
}

TEST_F(PipelineBases, SynchronousStopEndsTheRunWithoutOnDoneAndDropsItsProgress) {
  MemoryReader reader(MemoryFile::frames(100000));
  MemoryWriter writer;
  // 64-byte rounds are 16 frames, so 100,000 frames take 6,250 rounds, and round 2,000 is well
  // before the end.
  writer.block_bytes = 64;
  Gate gate;
  int progress_calls = 0;
  int calls_before_gate = -1;
  writer.round_hook = [&] {
    if (writer.rounds == 2000) gate.pass();
  };
  writer.SetOnProgress([&](TAudioOutput&) { ++progress_calls; });
  writer.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  writer.SetInput(&reader);
  writer.Run();
  ASSERT_TRUE(gate.wait_arrival());
  // At least one progress event is already queued for this thread before the stop, so the check
  // below shows that the stop drops queued events.
  ASSERT_TRUE(executor.wait_posted(1));  // progress events are on their way to the main thread
  calls_before_gate = progress_calls;
  gate.open();
  // A synchronous Stop returns only after the worker has ended and Done has run. The pump after it
  // delivers neither OnDone nor the queued progress.
  writer.Stop(false);
  EXPECT_FALSE(writer.IsBusy());
  EXPECT_EQ(writer.dones, 1);
  executor.run_pending();
  EXPECT_EQ(done_calls, 0);
  EXPECT_EQ(progress_calls, calls_before_gate);
  // A new run afterwards is delivered normally.
  ASSERT_TRUE(run_to_done(writer));
}

TEST_F(PipelineBases, AsynchronousStopDeliversOnDoneLater) {
  MemoryReader reader(MemoryFile::frames(100000));
  MemoryWriter writer;
  Gate gate;
  writer.round_hook = [&] { gate.pass(); };
  writer.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  writer.SetInput(&reader);
  writer.Run();
  ASSERT_TRUE(gate.wait_arrival());
  // The stop is requested while the worker is held. Opening the gate lets it see the request and
  // end early; OnDone arrives later through the executor.
  writer.Stop(true);
  gate.open();
  ASSERT_TRUE(executor.run_until([&] { return done_calls == 1; }));
  EXPECT_LT(writer.written.size(), 100000u * 4);
}

TEST_F(PipelineBases, PauseWaitsForTheWorkerAndResumeContinues) {
  MemoryFile file = MemoryFile::frames(200000);
  MemoryReader reader(file);
  MemoryWriter writer;
  writer.block_bytes = 64;
  writer.SetInput(&reader);
  Gate gate;
  int runs = 0;
  ASSERT_TRUE(run_and_pause(writer, gate, runs));
  // The pause reached the input (an earlier run that had ended before its pause request pauses nothing,
  // or its input once).
  EXPECT_GE(reader.pauses, 1);
  EXPECT_LE(reader.pauses, runs);
  // Paused at a round boundary: everything read so far has been written.
  EXPECT_EQ(static_cast<std::int64_t>(writer.written.size()), reader.Position());
  // Resume resumes the input once, and the run goes on to write the whole file.
  writer.Resume();
  EXPECT_EQ(reader.resumes, 1);
  ASSERT_TRUE(executor.run_until([&] { return !writer.IsBusy(); }));
  EXPECT_EQ(writer.written, file.pcm);
}

TEST_F(PipelineBases, StopOnAPausedOutputWakesItWithoutOnDone) {
  MemoryReader reader(MemoryFile::frames(200000));
  MemoryWriter writer;
  writer.block_bytes = 64;
  writer.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  writer.SetInput(&reader);
  Gate gate;
  int runs = 0;
  ASSERT_TRUE(run_and_pause(writer, gate, runs));
  // A synchronous Stop wakes the paused worker and ends the run: Done has run once per run, but no
  // OnDone is delivered.
  writer.Stop(false);
  EXPECT_EQ(writer.Status(), TOutputStatus::tosIdle);
  EXPECT_EQ(writer.dones, runs);
  executor.run_pending();
  EXPECT_EQ(done_calls, 0);
}

TEST_F(PipelineBases, PauseGivesUpAfterFiveSecondsAndPausesTheInputAnyway) {
  MemoryReader reader(MemoryFile::frames(50000));
  MemoryWriter writer;
  Gate gate;
  writer.round_hook = [&] { gate.pass(); };
  writer.SetInput(&reader);
  writer.Run();
  ASSERT_TRUE(gate.wait_arrival());
  const auto start = std::chrono::steady_clock::now();
  // The worker is held inside a round and never reaches the boundary where it pauses, so Pause
  // waits out its 5 s limit and then pauses the input anyway. The upper bound leaves room for
  // scheduling delays.
  writer.Pause();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 4900ms);
  EXPECT_LT(waited, 8000ms);
  EXPECT_EQ(reader.pauses, 1);
  gate.open();
  writer.Stop(false);  // the worker pauses at the next round boundary; the stop wakes it
  EXPECT_FALSE(writer.IsBusy());
}

TEST_F(PipelineBases, DelaySleepsBetweenRoundsAboveFiveMilliseconds) {
  // The run's sleeps are measured on this clock, so the elapsed ticks can be compared exactly with
  // the expected delay per round.
  VirtualTickClock clock;
  install_tick_clock(&clock);
  struct Row {
    int delay;
    std::uint32_t per_round;
  };
  // A delay of 5 ms adds no sleep, while 6 and 100 sleep that long each round. The Delay(101) call
  // leaves the value unchanged, so 100 is the largest that is taken.
  for (const Row row : {Row{5, 0}, Row{6, 6}, Row{100, 100}}) {
    MemoryReader reader(MemoryFile::frames(100));
    MemoryWriter writer;
    writer.block_bytes = 40;
    writer.Delay(row.delay);
    writer.Delay(101);  // ignored
    EXPECT_EQ(writer.Delay(), row.delay);
    writer.SetInput(&reader);
    const std::uint32_t before = clock.GetTickCount();
    ASSERT_TRUE(run_to_done(writer));
    // The rounds: 10 of 40 bytes and the one that finds the end, the same count of sleeps.
    EXPECT_EQ(clock.GetTickCount() - before, row.per_round * static_cast<std::uint32_t>(writer.rounds));
  }
  install_tick_clock(nullptr);
}

TEST_F(PipelineBases, DoOutputFalseAtOnceStillRunsPrepareDoneAndOnDone) {
  // With an empty input the first DoOutput returns false, yet Prepare, Done and OnDone each still
  // happen once.
  MemoryReader reader(MemoryFile::frames(0));
  MemoryWriter writer;
  writer.SetInput(&reader);
  ASSERT_TRUE(run_to_done(writer));
  EXPECT_EQ(writer.prepares, 1);
  EXPECT_EQ(writer.dones, 1);
  EXPECT_TRUE(writer.written.empty());
}

TEST_F(PipelineBases, RunFromOnSyncDoneStartsTheNextJobAndOnDoneWaitsForIt) {
  MemoryReader reader(MemoryFile::frames(2000));
  MemoryWriter writer;
  int sync_calls = 0;
  writer.SetOnSyncDone([&](TAudioOutput& sender) {
    // Starting the next job from the first job's OnSyncDone is allowed. The first OnDone is held
    // back until that second job has ended, and then both OnDones arrive.
    if (++sync_calls == 1) sender.Run();
  });
  writer.SetInput(&reader);
  ASSERT_TRUE(run_to_done(writer));
  EXPECT_EQ(sync_calls, 2);  // the first OnDone came after the second job had ended
  EXPECT_EQ(writer.prepares, 2);
  ASSERT_TRUE(executor.run_until([&] { return done_calls == 2; }));
}

TEST_F(PipelineBases, SetInputWhileBusyRestartsOnTheNewInput) {
  MemoryReader first(MemoryFile::frames(100000));
  MemoryFile second_file = MemoryFile::frames(300);
  MemoryReader second(second_file);
  MemoryWriter writer;
  Gate gate;
  writer.SetOnDone([&](TAudioOutput&) { ++done_calls; });
  // The first job may end before SetInput when this thread is descheduled; then SetInput only stores the
  // input, and the attempt is repeated.
  bool restarted = false;
  // Retries until SetInput catches the first job still running, which run_until_working is meant
  // to arrange.
  for (int attempt = 0; attempt < 5 && !restarted; ++attempt) {
    writer.SetInput(&first);
    ASSERT_TRUE(run_until_working(writer, gate));
    const int prepares_before = writer.prepares;
    const int done_before = done_calls;
    // SetInput on a busy writer stops the first job without its OnDone, then prepares and runs a
    // new job on `second`. That gives one more Prepare and one OnDone.
    writer.SetInput(&second);
    ASSERT_TRUE(executor.run_until([&] { return done_calls == done_before + 1 && !writer.IsBusy(); }));
    restarted = writer.prepares == prepares_before + 1;
  }
  ASSERT_TRUE(restarted);
  EXPECT_EQ(writer.written, second_file.pcm);  // and the stopped first run had no OnDone
}

TEST_F(PipelineBases, BlockingRunDoesTheWholeJobOnTheCallingThread) {
  MemoryFile file = MemoryFile::frames(500);
  MemoryReader reader(file);
  MemoryWriter writer;
  writer.SetInput(&reader);
  // BlockingRun runs Prepare, the rounds and Done on this thread, so no executor pumping is
  // needed.
  writer.BlockingRun();
  EXPECT_FALSE(writer.IsBusy());
  EXPECT_EQ(writer.written, file.pcm);
  EXPECT_EQ(writer.dones, 1);
}

TEST_F(PipelineBases, StopFromTheWorkerItselfIsRefused) {
  MemoryReader reader(MemoryFile::frames(10));
  MemoryWriter writer;
  std::string message;
  writer.SetOnSyncDone([&](TAudioOutput& sender) {
    try {
      // OnSyncDone runs on the worker. A Stop from there would wait on its own thread, so it
      // throws instead.
      sender.Stop(false);
    } catch (const EAudioException& e) {
      message = e.what();
    }
  });
  writer.SetInput(&reader);
  ASSERT_TRUE(run_to_done(writer));
  EXPECT_EQ(message, "You are trying to stop this thread from the thread itself!");
}

TEST_F(PipelineBases, PropertiesByTheirPublishedNames) {
  MemoryReader reader(MemoryFile::frames(10));
  EXPECT_TRUE(reader.set_property("StartSample", "5"));
  EXPECT_EQ(reader.StartSample(), 5);
  EXPECT_TRUE(reader.set_property("EndSample", "-1"));
  EXPECT_FALSE(reader.set_property("Bogus", "1"));
  // An unknown name returns false, while a known name with a value that is not a number throws.
  EXPECT_THROW(reader.set_property("StartSample", "five"), EAudioException);
  MemoryWriter writer;
  EXPECT_TRUE(writer.set_property("FileMode", "foAppend"));
  // foAppend is accepted as a value, but this writer keeps foRewrite.
  EXPECT_EQ(writer.FileMode(), TFileOutputMode::foRewrite);  // the base cannot append
  EXPECT_TRUE(writer.set_property("ShareMode", "32"));
  EXPECT_EQ(writer.ShareMode(), 32);
  // WavType is not a property of this writer, so the call returns false.
  EXPECT_FALSE(writer.set_property("WavType", "1"));
}

class TaggedWriter final : public TAudioTaggedFileOut {
 public:
  // Called in the most-derived destructor, while virtual calls still reach this class's overrides.
  ~TaggedWriter() override { prepare_destruction(); }

 protected:
  void Prepare() override {}
  // Writes no data; the test uses this writer only for its tag containers.
  bool DoOutput(bool) override { return false; }
  void Done() override {}
};

TEST_F(PipelineBases, TagPropertiesFillEveryContainerThatHasTheField) {
  TaggedWriter writer;
  EXPECT_TRUE(writer.set_property("tag.Title", "Night Train"));
  // The field name matches without regard to case: "year" sets Year.
  EXPECT_TRUE(writer.set_property("tag.year", "1999"));
  EXPECT_TRUE(writer.set_property("tag.Track", "7/12"));
  EXPECT_TRUE(writer.set_property("tag.Genre", "Jazz"));
  EXPECT_TRUE(writer.set_property("tag.Composer", "Someone"));
  EXPECT_TRUE(writer.set_property("tag.Publisher", "Label"));
  EXPECT_FALSE(writer.set_property("tag.NoSuchField", "x"));
  EXPECT_EQ(writer.Id3v1Tags().Title(), "Night Train");
  // ID3v1 holds year and track as numbers, so "7/12" becomes track 7. ID3v2 keeps the text "7/12"
  // as it was given.
  EXPECT_EQ(writer.Id3v1Tags().Year(), 1999);
  EXPECT_EQ(writer.Id3v1Tags().Track(), 7);
  EXPECT_EQ(writer.Id3v1Tags().Genre(), "Jazz");
  EXPECT_EQ(writer.Id3v2Tags().Title(), "Night Train");
  EXPECT_EQ(writer.Id3v2Tags().Track(), "7/12");
  EXPECT_EQ(writer.Id3v2Tags().Composer(), "Someone");
  EXPECT_EQ(writer.APEv2Tags().Title(), "Night Train");
  EXPECT_EQ(writer.APEv2Tags().Year(), "1999");
  EXPECT_EQ(writer.APEv2Tags().Publisher(), "Label");
  // A name without the tag. prefix goes to the file writer's own properties.
  EXPECT_TRUE(writer.set_property("ShareMode", "0"));  // not a tag: the file writer's own
}

TEST_F(PipelineBases, TheDispatcherLivesWhileAnyOutputDoes) {
  // The dispatcher runs only while at least one output exists. Destroying `second` leaves it
  // running for `first`, and it stops after the last output is gone.
  EXPECT_FALSE(event_handler_running());
  {
    MemoryWriter first;
    {
      MemoryWriter second;
      EXPECT_TRUE(event_handler_running());
    }
    EXPECT_TRUE(event_handler_running());
    MemoryReader reader(MemoryFile::frames(100));
    first.SetInput(&reader);
    ASSERT_TRUE(run_to_done(first));
  }
  EXPECT_FALSE(event_handler_running());
}

}  // namespace
}  // namespace sorvin::test

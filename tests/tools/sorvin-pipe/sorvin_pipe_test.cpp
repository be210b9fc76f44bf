// sorvin-pipe end to end: fixtures made by sox in a temporary folder, our output checked by sox.
#include <cstring>

#include "sorvin_pipe_fixture.h"
#include "support/small_disk.h"

namespace {

using namespace sorvin_pipe_test;

// Each row's expected samples are the frame count, rate times seconds: 8000×1 = 8000, 44100×3 =
// 132300, 48000×0.5 = 24000. The half-second row expects seconds=0, so info prints whole seconds.
TEST_F(SorvinPipe, InfoListsTheFormatOfSoxMadeFiles) {
  struct Row {
    int channels, bits, rate;
    double seconds;
    const char* encoding;
    const char* expected;
  };
  const Row rows[] = {
      {1, 8, 8000, 1.0, "unsigned-integer", "channels=1\nrate=8000\nbits=8\nsamples=8000\nseconds=1\nvalid=1\n"},
      {2, 16, 44100, 3.0, "signed-integer", "channels=2\nrate=44100\nbits=16\nsamples=132300\nseconds=3\nvalid=1\n"},
      {6, 24, 48000, 0.5, "signed-integer", "channels=6\nrate=48000\nbits=24\nsamples=24000\nseconds=0\nvalid=1\n"},
      {2, 32, 96000, 2.0, "floating-point", "channels=2\nrate=96000\nbits=32\nsamples=192000\nseconds=2\nvalid=1\n"},
  };
  // The counter gives each row its own input file, so one row's fixture never overwrites
  // another's.
  int index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    const std::string file =
        make_wav("in" + std::to_string(index++) + ".wav", row.channels, row.bits, row.rate, row.seconds, row.encoding);
    const Result result = pipe({"info", file});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, row.expected);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(SorvinPipe, ConvertCopiesPcmBitExactlyAsSoxReadsIt) {
  struct Row {
    int channels, bits;
  };
  // Eight-bit WAV samples are unsigned, so that row asks sox for unsigned-integer and the others
  // for signed-integer.
  for (const Row row : {Row{1, 8}, Row{2, 16}, Row{3, 24}, Row{8, 32}}) {
    SCOPED_TRACE(row.bits);
    const std::string in = make_wav("in.wav", row.channels, row.bits, 44100, 1.3,
                                    row.bits == 8 ? "unsigned-integer" : "signed-integer");
    // Every row converts onto the same target, so each conversion must replace what the row before
    // it wrote.
    const std::string out = path("out.wave");
    const Result result = pipe({"convert", in, out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(soxi("-c", out), std::to_string(row.channels));
    EXPECT_EQ(soxi("-b", out), std::to_string(row.bits));
    const std::string expected = decoded(in);
    // Two empty decodes would compare equal, so this check keeps the comparison below from passing
    // when sox failed.
    ASSERT_FALSE(expected.empty());
    // EXPECT_TRUE on == keeps gtest from printing both raw sample strings, which can run to
    // megabytes, when they differ.
    EXPECT_TRUE(decoded(out) == expected);
  }
}

TEST_F(SorvinPipe, ConvertTakesTheWindowOfStartAndEndSample) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 2.0);
  const std::string out = path("out.wav");
  // The end sample is inclusive: samples 1000 through 50999 make 50000 frames, the same window as
  // sox's "trim 1000s 50000s".
  Result result = pipe({"convert", in, out, "--start-sample", "1000", "--end-sample", "50999"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(soxi("-s", out), "50000");
  EXPECT_TRUE(decoded(out) == decoded(in, "trim 1000s 50000s"));

  // With no end sample the window runs to the end of the file: 2 s at 44100 is 88200 frames, and
  // starting at 80000 leaves 8200.
  result = pipe({"convert", in, out, "--start-sample", "80000"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(soxi("-s", out), "8200");
  EXPECT_TRUE(decoded(out) == decoded(in, "trim 80000s"));
}

TEST_F(SorvinPipe, ConvertSetsTheWritersPublishedProperties) {
  const std::string in = make_wav("in.wav", 2, 16, 22050, 1.0);
  const std::string out = path("out.wav");
  // A --set value is the name of an enumeration member; soxi reports that encoding as IMA ADPCM,
  // and the rate must survive unchanged.
  const Result result = pipe({"convert", in, out, "--set", "WavType=wtDVIADPCM"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(soxi("-e", out), "IMA ADPCM");
  EXPECT_EQ(soxi("-r", out), "22050");
}

// Without options, a WMA target gets the window's settings (128 kbit/s); input no WMA format takes is
// refused naming what has no match.
TEST_F(SorvinPipe, ConvertToWmaStartsFromTheWindowsSettings) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 1.0);
  Result result = pipe({"convert", in, path("out.wma")});
  ASSERT_EQ(result.status, 0) << result.err;
  // ffprobe prints the stream's bit rate in bit/s, so 128 kbit/s shows up as 128000.
  const Result probed = shell("ffprobe -v error -show_entries stream=bit_rate -of default=nw=1:nk=1 " + quote(path("out.wma")));
  EXPECT_EQ(probed.out, "128000\n");
  // A 24-bit source has no WMA format to match, so the run must fail and leave no target behind.
  result = pipe({"convert", make_wav("deep.wav", 2, 24, 44100, 0.2), path("deep.wma")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Failed to init codec: the WMA formats take 16-bit samples, not 24-bit\n");
  EXPECT_FALSE(fs::exists(path("deep.wma")));
}

TEST_F(SorvinPipe, CompanionFilesFollowTheTargetName) {
  // A hybrid WavPack file comes with its correction file: both must end up under the target's name.
  const std::string in = make_wav("in.wav", 2, 16, 44100, 1.0);
  // Hybrid mode at 256 kbit/s writes a lossy .wv beside a .wvc correction file; both must carry
  // the target's name and no part file may remain.
  const Result result = pipe({"convert", in, path("out.wv"), "--set", "HybridMode=true", "--set", "Bitrate=256"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(fs::exists(path("out.wvc")));
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_NE(entry.path().filename().string().rfind(".sorvin-part", 0), 0u) << entry.path();
  // wvunpack finds out.wvc beside out.wv and uses it, so the unpacked samples must equal the
  // source's exactly.
  const Result unpacked = shell("wvunpack -q " + quote(path("out.wv")) + " -o " + quote(path("back.wav")));
  ASSERT_EQ(unpacked.status, 0) << unpacked.err;
  EXPECT_EQ(decoded(path("back.wav")), decoded(in)) << "lossless with the correction file";
}

TEST_F(SorvinPipe, FailuresAnswerWithOneLineAndStatusOne) {
  const std::string good = make_wav("good.wav", 2, 16, 8000, 0.5);
  const std::string good8 = make_wav("good8.wav", 1, 8, 8000, 0.5, "unsigned-integer");
  const std::string garbage = path("garbage.wav");
  // This is a RIFF header with an impossible size followed by a broken fmt chunk; the next file
  // holds zero bytes.
  std::ofstream(garbage, std::ios::binary) << "RIFF\xff\xff\xff\xffWAVEfmt nonsense";
  const std::string empty = path("empty.wav");
  std::ofstream(empty, std::ios::binary).flush();
  const std::string out = path("out.wav");
  struct Row {
    std::vector<std::string> args;
    std::string message_part;
  };
  // For a folder given to info, the expected text is the folder's own path, so the message must
  // name it.
  const std::vector<Row> rows = {
      {{"info", path("missing.wav")}, "No such file or directory"},
      {{"info", garbage}, "not a valid .wav file"},
      {{"info", empty}, "not a valid .wav file"},
      {{"info", path("song.xyz")}, "no reader for \".xyz\" files"},
      {{"info", dir.string()}, dir.string()},
      {{"convert", path("missing.wav"), out}, "No such file or directory"},
      {{"convert", garbage, out}, "not a valid .wav file"},
      {{"convert", good, path("out.xyz")}, "no writer for \".xyz\" files"},
      {{"convert", good, out, "--set", "NoSuchProperty=1"}, "has no property NoSuchProperty"},
      {{"convert", good, out, "--set", "WavType=wtNothing"}, "wtNothing"},
      {{"convert", good8, out, "--set", "WavType=wtDVIADPCM"}, "Cannot encode 8 bit sound into ADPCM."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const Result result = pipe(row.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(row.message_part), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // Nothing but what the test made is left in the folder (no part files).
  int files = 0;
  // A name starting with a dot counts 100, so any hidden part file pushes the total past the
  // limit, while the test's few visible files stay under it.
  for (const auto& entry : fs::directory_iterator(dir)) files += entry.path().filename().string()[0] == '.' ? 100 : 1;
  EXPECT_LT(files, 100);
}

TEST_F(SorvinPipe, AFailedConversionLeavesTheExistingTargetAsItWas) {
  const std::string in8 = make_wav("in8.wav", 1, 8, 8000, 0.5, "unsigned-integer");
  const std::string out = path("out.wav");
  std::ofstream(out, std::ios::binary) << "precious";
  // Eight-bit sound cannot go into ADPCM, so this conversion fails after the target already
  // exists.
  const Result result = pipe({"convert", in8, out, "--set", "WavType=wtDVIADPCM"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(read_file(out), "precious");
  // A conversion onto its own input works: the target is replaced only at the end.
  const std::string in = make_wav("in.wav", 2, 16, 8000, 0.5);
  const std::string before = decoded(in);
  const Result in_place = pipe({"convert", in, in, "--start-sample", "100"});
  ASSERT_EQ(in_place.status, 0) << in_place.err;
  // The output drops the first 100 frames. Decoded as 32-bit samples on two channels, that is 100
  // × 2 × 4 = 800 bytes.
  EXPECT_TRUE(decoded(in) == before.substr(100 * 2 * 4));
}

// A disk that fills up during the system copy of a WAV file (source and target on one small disk): the run
// fails with the writer's text and the reason, the target the user had stays, and no part folder is left.
TEST_F(SorvinPipe, AFullDiskDuringTheCopyLeavesTheTargetAsItWas) {
  const fs::path small = dir / "small";
  fs::create_directories(small);
  // The input holds 3.5 × 44100 × 4 = 617400 bytes of audio. A second copy of it does not fit on a
  // 1 MiB disk next to the first, so the write runs out of space part way.
  const sorvin::testing::SmallDisk disk(small.string(), "1m");
  // Mounting a small disk can be refused on this machine; the test then skips instead of failing.
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const std::string in = make_wav("small/in.wav", 2, 16, 44100, 3.5);
  const std::string out = path("small/out.wav");
  std::ofstream(out, std::ios::binary) << "precious";
  const Result result = pipe({"convert", in, out});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error writing wave file (No space left on device)\n");
  EXPECT_EQ(read_file(out), "precious");
  for (const auto& entry : fs::directory_iterator(small))
    EXPECT_NE(entry.path().filename().string().rfind(".sorvin-part", 0), 0u) << entry.path();
}

// A WAV whose header a recorder left unfixed: the data chunk says 0 bytes (and the RIFF chunk no more than
// the header), or fewer than are stored. Every frame is converted, as ffmpeg recovers them from the
// zero-size file, and the header is told once, beside the success.
TEST_F(SorvinPipe, ConvertTakesEveryFrameBehindAnUnderstatedDataSize) {
  const std::string source = make_wav("source.wav", 2, 16, 44100, 5.0);
  const std::string intact = read_file(source);
  // Five seconds at 44100 Hz is 220500 frames of 4 bytes each, plus a 44-byte header.
  ASSERT_EQ(intact.size(), 44u + 220500u * 4);
  // Byte 4 holds the RIFF size and byte 40 the data chunk size; the copy changes only those two
  // fields.
  const auto patched = [&](const std::string& name, std::uint32_t riff_size, std::uint32_t data_size) {
    std::string bytes = intact;
    std::memcpy(bytes.data() + 4, &riff_size, 4);
    std::memcpy(bytes.data() + 40, &data_size, 4);
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  };
  // A RIFF size of 36 covers the header alone, and a data size of 0 claims no audio at all.
  const std::string zero = patched("zero.wav", 36, 0);
  // ffmpeg's decode of the zero-size file is the reference: the assertion shows it recovers all
  // 220500 frames.
  const std::string s16_of_zero = shell("ffmpeg -v quiet -i " + quote(zero) + " -f s16le -").out;
  ASSERT_EQ(s16_of_zero.size(), 220500u * 4) << "ffmpeg recovers every frame";
  struct Row {
    std::string file;
    const char* note;
  };
  const Row rows[] = {
      {zero, "zero.wav has a wrong header: its data chunk says 0 samples, the file holds 220500\n"},
      {patched("short.wav", 36 + 4000, 4000),
       "short.wav has a wrong header: its data chunk says 1000 samples, the file holds 220500\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    // Info must also see past the header and count all 220500 frames.
    EXPECT_NE(pipe({"info", row.file}).out.find("samples=220500\n"), std::string::npos);
    const std::string out = path("out.flac");
    const Result result = pipe({"convert", row.file, out});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, row.note);
    // Both rows must decode to the same samples that ffmpeg recovered from zero.wav.
    EXPECT_TRUE(shell("ffmpeg -v quiet -i " + quote(out) + " -f s16le -").out == s16_of_zero);
  }
}

TEST_F(SorvinPipe, UsageErrorsReturnTwo) {
  // The cases are no command, a command missing its files, an option missing its value, a
  // non-numeric value, an unknown option and an unknown command. Each must give status 2, apart
  // from the 1 that failed jobs return.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"info"}, {"convert", "a.wav"}, {"convert", "a.wav", "b.wav", "--start-sample"},
           {"convert", "a.wav", "b.wav", "--start-sample", "x"}, {"convert", "a.wav", "b.wav", "--frobnicate"},
           {"dance"}}) {
    EXPECT_EQ(pipe(args).status, 2);
  }
}

}  // namespace

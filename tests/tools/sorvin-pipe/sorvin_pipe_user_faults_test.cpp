// sorvin-pipe with files made by other programs and with the slips users make: channel order of
// multichannel audio, WavPack speaker masks, damaged files, append, exact AAC windows, empty input and the
// texts of failures. Every result is judged by the format's own tool (ffmpeg, oggenc, wvunpack, mpcdec, sox).
#include <cmath>
#include <cstring>

#include "sorvin_pipe_fixture.h"

#include <sys/stat.h>

namespace {

using namespace sorvin_pipe_test;

const std::string kToneChecker = SORVIN_SOURCE_DIR "/tests/tools/sorvin-pipe/channel_tones.py";

class PipeUserFaults : public SorvinPipe {
 protected:
  static constexpr int kRate = 48000;

  // One tone per channel; with six channels or more, channel 3 is the LFE and gets a low tone (encoders
  // low-pass that channel).
  static std::vector<int> tones(int channels) {
    const std::vector<int> wide = {330, 550, 770, 60, 990, 1210, 1430, 1650};
    const std::vector<int> narrow = {330, 550, 770, 990, 1210};
    const auto& set = channels >= 6 ? wide : narrow;
    return {set.begin(), set.begin() + channels};
  }

  std::string make_tones(const std::string& name, int channels, double seconds = 1.0) {
    std::string line = "sox -n -r " + std::to_string(kRate) + " -c " + std::to_string(channels) + " -b 16 " +
                       quote(path(name)) + " synth " + std::to_string(seconds);
    for (int tone : tones(channels)) line += " sine " + std::to_string(tone);
    const Result made = shell(line + " gain -6");
    EXPECT_EQ(made.status, 0) << made.err;
    return path(name);
  }

  // Decodes `file` with ffmpeg into raw 16-bit PCM in ffmpeg's channel order (WAV order) and checks that
  // every channel holds its own tone.
  void expect_tones_in_wave_order(const std::string& file, int channels) {
    const std::string raw = path("check.raw");
    const Result decoded =
        shell("ffmpeg -v error -y -i " + quote(file) + " -f s16le -acodec pcm_s16le " + quote(raw));
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    std::string line = "/usr/bin/python3 " + quote(kToneChecker) + " " + quote(raw) + " " + std::to_string(channels) +
                       " " + std::to_string(kRate);
    for (int tone : tones(channels)) line += " " + std::to_string(tone);
    const Result checked = shell(line);
    EXPECT_EQ(checked.status, 0) << file << "\n" << checked.out << checked.err;
  }

  Result ffmpeg(const std::string& arguments) { return shell("ffmpeg -v error -y " + arguments); }
};

TEST_F(PipeUserFaults, OurVorbisFilesPutEveryChannelWhereFfmpegExpectsIt) {
  for (int channels : {3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(channels);
    const std::string in = make_tones("in.wav", channels);
    const Result result = pipe({"convert", in, path("out.ogg")});
    ASSERT_EQ(result.status, 0) << result.err;
    expect_tones_in_wave_order(path("out.ogg"), channels);
  }
}

TEST_F(PipeUserFaults, FilesOfOtherEncodersAreReadInWaveOrder) {
  const std::string in = make_tones("in.wav", 6);
  struct Row {
    const char* label;
    std::string make;  // shell line writing `file`
    std::string file;
  };
  const Row rows[] = {
      {"oggenc 5.1", "oggenc -Q -o " + quote(path("oggenc.ogg")) + " " + quote(in), path("oggenc.ogg")},
      {"ffmpeg 5.1 ADTS", "ffmpeg -v error -y -i " + quote(in) + " -c:a aac -b:a 384k " + quote(path("ffmpeg.aac")),
       path("ffmpeg.aac")},
      {"ffmpeg 5.1 M4A", "ffmpeg -v error -y -i " + quote(in) + " -c:a aac -b:a 384k " + quote(path("ffmpeg.m4a")),
       path("ffmpeg.m4a")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Result made = shell(row.make);
    ASSERT_EQ(made.status, 0) << made.err;
    const Result result = pipe({"convert", row.file, path("back.wav")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(soxi("-c", path("back.wav")), "6");
    expect_tones_in_wave_order(path("back.wav"), 6);
  }
}

TEST_F(PipeUserFaults, MultichannelWavPackCarriesItsSpeakerMask) {
  const std::string in = make_tones("in.wav", 6);
  const Result result = pipe({"convert", in, path("out.wv")});
  ASSERT_EQ(result.status, 0) << result.err;
  const Result summary = shell("wvunpack -s " + quote(path("out.wv")));
  ASSERT_EQ(summary.status, 0) << summary.err;
  EXPECT_NE(summary.out.find("6 (5.1 surround)"), std::string::npos) << summary.out;
  expect_tones_in_wave_order(path("out.wv"), 6);  // ffmpeg refuses a file without the mask
}

TEST_F(PipeUserFaults, DamagedWavPackAndMusepackFilesFailAsTheirToolsDo) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 2.0);
  ASSERT_EQ(pipe({"convert", in, path("good.wv")}).status, 0);
  ASSERT_EQ(pipe({"convert", in, path("good.mpc")}).status, 0);
  struct Row {
    const char* label;
    std::string source;
    bool cut;  // cut to half, else flip bits in the middle
    std::string tool;
  };
  const Row rows[] = {
      {"WavPack cut short", path("good.wv"), true, "wvunpack -q -y"},
      {"WavPack with flipped bits", path("good.wv"), false, "wvunpack -q -y"},
      {"Musepack cut short", path("good.mpc"), true, "mpcdec"},
      {"Musepack with flipped bits", path("good.mpc"), false, "mpcdec"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string bytes = read_file(row.source);
    if (row.cut) {
      bytes.resize(bytes.size() / 2);
    } else {
      for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; i += 8) bytes[i] = static_cast<char>(~bytes[i]);
    }
    const std::string damaged = path(std::string("damaged") + fs::path(row.source).extension().string());
    std::ofstream(damaged, std::ios::binary) << bytes;
    const Result reference = shell(row.tool + " " + quote(damaged) + " " + quote(path("reference.wav")));
    // Flipped bits can land where no check of the format sees them (the source is fresh noise each run):
    // judge only damage that the format's own tool finds.
    if (!row.cut && reference.status == 0) continue;
    EXPECT_NE(reference.status, 0) << "the reference tool accepts the file: " << reference.out << reference.err;
    const Result result = pipe({"convert", damaged, path("out.wav")});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_FALSE(fs::exists(path("out.wav")));
    EXPECT_EQ(line_count(result.err), 1) << result.err;
  }
  // A hybrid file whose correction file is missing still decodes (lossy), without an error and with every
  // sample. One whose correction file is cut short or made for another file fails as wvunpack does, naming
  // the correction file and the first sample it does not fit, and info tells it beforehand.
  ASSERT_EQ(pipe({"convert", in, path("hybrid.wv"), "--set", "HybridMode=true", "--set", "Bitrate=256"}).status, 0);
  ASSERT_EQ(pipe({"convert", in, path("other.wv"), "--set", "HybridMode=true", "--set", "Bitrate=320"}).status, 0);
  const std::string correction = read_file(path("hybrid.wvc"));
  fs::remove(path("hybrid.wvc"));
  const Result lossy = pipe({"convert", path("hybrid.wv"), path("lossy.wav")});
  EXPECT_EQ(lossy.status, 0) << lossy.err;
  EXPECT_EQ(soxi("-s", path("lossy.wav")), "88200");
  struct Unusable {
    const char* label;
    std::string bytes;
    std::string from;  // the words of the sample it stops fitting at
  };
  const Unusable unusable[] = {
      {"cut short", correction.substr(0, correction.size() / 4), "damaged at sample "},
      {"another file's", read_file(path("other.wvc")), "damaged at sample 0 "},
  };
  for (const Unusable& row : unusable) {
    SCOPED_TRACE(row.label);
    std::ofstream(path("hybrid.wvc"), std::ios::binary) << row.bytes;
    const Result reference = shell("wvunpack -q -y " + quote(path("hybrid.wv")) + " -o " + quote(path("reference.wav")));
    EXPECT_NE(reference.status, 0) << "wvunpack accepts the correction file";
    const Result info = pipe({"info", path("hybrid.wv")});
    EXPECT_NE(info.out.find("damage=WavPack stream is " + row.from), std::string::npos) << info.out;
    const Result result = pipe({"convert", path("hybrid.wv"), path("with-unusable.wav")});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(row.from), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("its correction file hybrid.wvc does not check out"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path("with-unusable.wav")));
  }
}

TEST_F(PipeUserFaults, AWriterThatCannotAppendRefusesAndKeepsTheFile) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 0.5);
  for (const std::string extension : {".flac", ".wv"}) {
    SCOPED_TRACE(extension);
    const std::string out = path("existing" + extension);
    ASSERT_EQ(pipe({"convert", in, out}).status, 0);
    const std::string before = read_file(out);
    const Result result = pipe({"convert", in, out, "--set", "FileMode=foAppend"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot append"), std::string::npos) << result.err;
    EXPECT_TRUE(read_file(out) == before);
  }
  // A writer that can append does.
  const std::string wav = path("existing.wav");
  ASSERT_EQ(pipe({"convert", in, wav}).status, 0);
  const Result appended = pipe({"convert", in, wav, "--set", "FileMode=foAppend"});
  ASSERT_EQ(appended.status, 0) << appended.err;
  EXPECT_EQ(soxi("-s", wav), "44100");
}

TEST_F(PipeUserFaults, AacWindowsHoldExactlyTheSamplesOfTheFullDecode) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 1.0);
  // Without perceptual noise substitution: the noise the decoder fills such bands with depends on what it
  // decoded before, so only a stream without it has one exact decode.
  ASSERT_EQ(ffmpeg("-i " + quote(in) + " -c:a aac -aac_pns 0 " + quote(path("in.m4a"))).status, 0);
  // A cut whose edit list starts inside the first frame (media time 169): its windows near the start begin
  // with the first frame's own output.
  ASSERT_EQ(ffmpeg("-ss 0.3 -i " + quote(path("in.m4a")) + " -c copy " + quote(path("cut.m4a"))).status, 0);
  for (const char* file : {"in.m4a", "cut.m4a"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(pipe({"convert", path(file), path("full.wav")}).status, 0);
    const std::string full = decoded(path("full.wav"));
    struct Window {
      int start, end;
    };
    for (const Window w : {Window{0, 999}, Window{1, 2047}, Window{1023, 1024}, Window{1024, 30000}, Window{5000, -1},
                           Window{20000, 20959}}) {
      SCOPED_TRACE(std::to_string(w.start) + ".." + std::to_string(w.end));
      const Result result = pipe({"convert", path(file), path("window.wav"), "--start-sample", std::to_string(w.start),
                                  "--end-sample", std::to_string(w.end)});
      ASSERT_EQ(result.status, 0) << result.err;
      const std::size_t frame_bytes = 2 * 4;  // sox decodes into 32-bit samples
      const std::size_t from = static_cast<std::size_t>(w.start) * frame_bytes;
      const std::size_t count = w.end < 0 ? std::string::npos : static_cast<std::size_t>(w.end - w.start + 1) * frame_bytes;
      ASSERT_LT(from, full.size());
      EXPECT_TRUE(decoded(path("window.wav")) == full.substr(from, count));
    }
  }
  // A raw ADTS stream cannot seek: a window is refused, not ignored.
  ASSERT_EQ(ffmpeg("-i " + quote(in) + " -c:a aac " + quote(path("in.aac"))).status, 0);
  const Result refused = pipe({"convert", path("in.aac"), path("adts.wav"), "--start-sample", "1000"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("cannot seek"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(path("adts.wav")));
}

TEST_F(PipeUserFaults, AnEmptyInputGivesEmptyFilesOrARefusal) {
  // A WAV file of 44 bytes: the header, no samples.
  const std::string in = path("empty.wav");
  std::string header = "RIFF";
  const auto le = [&header](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) header += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  le(36, 4);
  header += "WAVEfmt ";
  le(16, 4), le(1, 2), le(2, 2), le(44100, 4), le(44100 * 4, 4), le(4, 2), le(16, 2);
  header += "data";
  le(0, 4);
  std::ofstream(in, std::ios::binary) << header;
  const Result info = pipe({"info", in});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("samples=0\n"), std::string::npos) << info.out;
  struct Row {
    const char* extension;
    std::string count_samples;  // shell line printing the decoded sample count of FILE
  };
  const Row rows[] = {
      {".wav", "soxi -s FILE"},
      {".flac", "flac -s -d -c --force-raw-format --endian=little --sign=signed FILE | wc -c"},
      {".ogg", "oggdec -Q -R -o - FILE | wc -c"},
      {".wv", "wvunpack -q -r FILE -o - | wc -c"},
      {".mpc", "mpcdec FILE /dev/null 2>&1 | grep -c 'samples decoded' ; mpcdec FILE - | wc -c"},
      {".wma", "ffmpeg -v quiet -i FILE -f s16le - | wc -c"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.extension);
    const std::string out = path(std::string("out") + row.extension);
    const Result result = pipe({"convert", in, out});
    if (result.status != 0) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(line_count(result.err), 1) << result.err;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    std::string line = row.count_samples;
    line.replace(line.find("FILE"), 4, quote(out));
    if (line.find("FILE") != std::string::npos) line.replace(line.find("FILE"), 4, quote(out));
    const Result counted = shell("sh -c " + quote(line + " | tail -n 1"));
    ASSERT_EQ(counted.status, 0) << counted.err;
    EXPECT_EQ(counted.out, "0\n") << "the format's decoder finds samples in an empty file";
  }
}

// info tells what a conversion will find where the open already knows it: a WAV file whose header claims
// twice the audio it holds, and a WMA file cut short (counted at the open), say the damage the conversion
// then fails with, in the same words.
TEST_F(PipeUserFaults, InfoTellsTheDamageAConversionWillMeet) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 2.0);
  std::string twice = read_file(in);
  ASSERT_EQ(twice.substr(36, 4), "data");
  const std::uint32_t doubled = 2 * 88200 * 4;
  for (int i = 0; i < 4; ++i) twice[40 + i] = static_cast<char>((doubled >> (8 * i)) & 0xFF);
  std::ofstream(path("twice.wav"), std::ios::binary) << twice;
  ASSERT_EQ(ffmpeg("-i " + quote(in) + " -c:a wmav2 " + quote(path("whole.wma"))).status, 0);
  const std::string whole = read_file(path("whole.wma"));
  std::ofstream(path("cut.wma"), std::ios::binary) << whole.substr(0, whole.size() * 6 / 10);
  for (const char* name : {"twice.wav", "cut.wma", "whole.wma"}) {
    SCOPED_TRACE(name);
    const Result info = pipe({"info", path(name)});
    ASSERT_EQ(info.status, 0) << info.err;
    const Result converted = pipe({"convert", path(name), path("out.wav")});
    const std::size_t at = info.out.find("damage=");
    if (std::string(name) == "whole.wma") {
      EXPECT_EQ(at, std::string::npos) << info.out;
      EXPECT_EQ(converted.status, 0) << converted.err;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << info.out;
    EXPECT_NE(info.out.find("ends early: "), std::string::npos) << info.out;
    EXPECT_EQ(converted.status, 1);
    EXPECT_EQ(converted.err, info.out.substr(at + 7, info.out.find('\n', at) + 1 - (at + 7)));
  }
}

// The WMA formats hold 8 to 48 kHz: an input at another rate is written at the nearest one, as the Windows
// Media runtime resamples it, and the conversion says so in one line.
TEST_F(PipeUserFaults, AWmaTargetSaysTheRateItIsWrittenAt) {
  struct Row {
    int rate;
    int written;
  };
  for (const Row row : {Row{96000, 48000}, Row{12000, 11025}, Row{44100, 44100}}) {
    SCOPED_TRACE(row.rate);
    const std::string in = make_wav("in.wav", 2, 16, row.rate, 0.5);
    const Result result = pipe({"convert", in, path("out.wma")});
    ASSERT_EQ(result.status, 0) << result.err;
    const Result probed = shell("ffprobe -v error -show_entries stream=sample_rate -of csv=p=0 " + quote(path("out.wma")));
    EXPECT_EQ(probed.out, std::to_string(row.written) + "\n");
    if (row.written == row.rate) {
      EXPECT_EQ(result.err, "");
      continue;
    }
    EXPECT_EQ(result.err, "The input's " + std::to_string(row.rate) + " Hz is written at " + std::to_string(row.written) +
                              " Hz, the nearest rate of the WMA formats (8000 to 48000 Hz)\n");
  }
}

TEST_F(PipeUserFaults, FailureTextsSayWhatAndWhere) {
  const std::string in = make_wav("in.wav", 2, 16, 48000, 0.5);
  ASSERT_EQ(ffmpeg("-i " + quote(in) + " -c:a libopus " + quote(path("opus.ogg"))).status, 0);
  const std::string six = make_tones("six.wav", 6, 0.2);
  ASSERT_EQ(ffmpeg("-i " + quote(in) + " -c:a aac " + quote(path("full.aac"))).status, 0);
  std::ofstream(path("tiny.aac"), std::ios::binary) << read_file(path("full.aac")).substr(0, 12);
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Row> rows = {
      {{"convert", path("opus.ogg"), path("out.wav")}, "Failed to open an ogg file: -132 (not an Ogg Vorbis stream)"},
      {{"convert", six, path("out.mpc")}, "Failed to initialize encoder: Musepack takes 1 or 2 channels, not 6"},
      {{"convert", in, path("no/such/folder/out.wav")}, "the folder " + path("no/such/folder") + " does not exist"},
      {{"convert", path("tiny.aac"), path("out.wav")}, "(AAC stream ends early: its data stops after 0 samples)"},
      // A named pipe nobody writes to and a link to /dev/zero are named for what they are, never opened.
      {{"info", path("pipe.wav")}, path("pipe.wav") + ": It is a named pipe (FIFO), not a regular file."},
      {{"convert", path("pipe.wav"), path("out.wav")}, "It is a named pipe (FIFO), not a regular file."},
      {{"info", path("zero.flac")}, "It leads to \"/dev/zero\", a device, not a regular file."},
  };
  ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", path("zero.flac"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const Result result = pipe(row.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(line_count(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(row.message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(row.args.back()) && row.args[0] == "convert");
  }
}

// A 32-bit float WAV file of `frames` stereo frames: a 441 Hz sine whose peak is `peak` (beyond full scale
// above 1); `beyond` receives the count of its samples above 1 or below -1.
std::string float_wav(int frames, double peak, std::int64_t& beyond) {
  auto le = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  std::string data;
  beyond = 0;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < 2; ++c) {
      const float value = static_cast<float>(peak * std::sin(2 * M_PI * 441.0 * f / 44100.0 + c));
      beyond += value > 1.0f || value < -1.0f ? 1 : 0;
      std::uint32_t bits;
      std::memcpy(&bits, &value, 4);
      data += le(bits, 4);
    }
  }
  const auto size = static_cast<std::uint32_t>(data.size());
  return "RIFF" + le(36 + size, 4) + "WAVEfmt " + le(16, 4) + le(3, 2) + le(2, 2) + le(44100, 4) + le(44100 * 8, 4) +
         le(8, 2) + le(32, 2) + "data" + le(size, 4) + data;
}

// Float input beyond full scale, converted into a format of integer samples, is clipped: the result
// stands (status 0) and one line says how many samples were clipped, counted over what was converted (a
// window counts its own). A float WavPack file into WAV alike. Input within full scale says nothing.
TEST_F(PipeUserFaults, FloatInputBeyondFullScaleIsClippedAndSaidOnce) {
  std::int64_t beyond = 0;
  const std::string over = path("over.wav");
  {
    std::ofstream out(over, std::ios::binary);
    out << float_wav(22050, 2.0, beyond);
  }
  ASSERT_GT(beyond, 10000);
  std::int64_t none = 0;
  const std::string within = path("within.wav");
  {
    std::ofstream out(within, std::ios::binary);
    out << float_wav(22050, 0.9, none);
  }
  ASSERT_EQ(none, 0);
  const std::string over_wv = path("over.wv");
  ASSERT_EQ(shell("wavpack -q -y " + quote(over) + " -o " + quote(over_wv)).status, 0);
  ASSERT_NE(shell("wvunpack -s " + quote(over_wv)).out.find("floats"), std::string::npos);
  // The window's own count: the samples of frames 1000 to 1999.
  std::int64_t window_beyond = 0;
  {
    std::int64_t unused = 0;
    const std::string all = float_wav(22050, 2.0, unused);
    for (int i = 1000 * 2; i < 2000 * 2; ++i) {
      float value;
      std::memcpy(&value, all.data() + 44 + 4 * i, 4);
      window_beyond += value > 1.0f || value < -1.0f ? 1 : 0;
    }
  }
  const std::string said = " float samples beyond full scale (above 1.0 or below -1.0): they were clipped to full scale\n";
  struct Row {
    std::string source;
    const char* target;
    std::vector<std::string> window;
    std::string line;  // empty: nothing is said
  };
  const Row rows[] = {
      {over, "out.wav", {}, "over.wav has " + std::to_string(beyond) + said},
      {over, "out.flac", {}, "over.wav has " + std::to_string(beyond) + said},
      {over, "out.wv", {}, "over.wav has " + std::to_string(beyond) + said},
      {over_wv, "back.wav", {}, "over.wv has " + std::to_string(beyond) + said},
      {over, "window.flac", {"--start-sample", "1000", "--end-sample", "1999"},
       "over.wav has " + std::to_string(window_beyond) + said},
      {within, "quiet.flac", {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source + " to " + row.target);
    std::vector<std::string> args = {"convert", row.source, path(row.target)};
    args.insert(args.end(), row.window.begin(), row.window.end());
    const Result result = pipe(args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, row.line);
    // Clipped to full scale, as the reference tool reads the result.
    const std::string stat = shell("sox " + quote(path(row.target)) + " -n stat").err;
    EXPECT_NE(stat.find(row.line.empty() ? "Maximum amplitude:     0.9" : "Maximum amplitude:     1.0"), std::string::npos)
        << stat;
  }
}

}  // namespace

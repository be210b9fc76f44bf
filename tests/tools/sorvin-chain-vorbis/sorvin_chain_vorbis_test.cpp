// sorvin-chain vorbis-encode and vorbis-decode against the reference tools: our files pass ogginfo and
// decode with oggdec to the input's length and close to oggenc's quality; ffprobe and vorbiscomment read
// rate, channels, serial and comments; our decoding of oggenc's files equals oggdec's; a framed stream cut
// anywhere gives the same result.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "audio/chain/ogg_test_support.h"

namespace sorvin {
namespace {

using namespace ogg_test;

// The path is built when the test is compiled: SORVIN_BINARY_DIR must expand to a string literal,
// since it is joined to the rest by adjacent-literal concatenation.
const std::string kTool = SORVIN_BINARY_DIR "/tools/sorvin-chain/sorvin-chain";

// `args` is taken by value, so putting the tool path in front does not change the caller's vector.
codec_test::ToolResult chain(std::vector<std::string> args) {
  args.insert(args.begin(), kTool);
  return run_tool(args);
}

// Signal-to-noise ratio in dB of `decoded` against `source` (both WAV files, compared as 16-bit samples).
double snr_db(const std::string& source, const std::string& decoded, TempDir& dir) {
  // Both files are turned into raw 16-bit samples in the same two scratch files, so each call
  // overwrites the previous call's raw data.
  const std::vector<std::int16_t> a = pcm16(source, dir.file("a.raw")), b = pcm16(decoded, dir.file("b.raw"));
  double signal = 0, noise = 0;
  // Only the shorter length is compared, so extra samples at the end of either file are ignored.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    signal += static_cast<double>(a[i]) * a[i];
    noise += static_cast<double>(a[i] - b[i]) * (a[i] - b[i]);
  }
  // The noise is floored at 1.0 so that identical files give a finite value: with a signal of 1e9
  // and no noise, the result is 10·log10(1e9) = 90 dB.
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

TEST(SorvinChainVorbis, EncodedFilesPassTheReferenceTools) {
  TempDir dir;
  struct Case {
    int bits, channels, rate;
    double quality;
  };
  // The cases range over 8 to 32 bits, 1 to 6 channels and 8 to 96 kHz; the oggenc comparison
  // below runs only for the two 16-bit cases.
  for (const Case& c : {Case{16, 2, 44100, 0.1}, Case{8, 1, 8000, 0.5}, Case{24, 4, 96000, 0.3}, Case{32, 6, 48000, 0.2},
                        Case{16, 3, 22050, 0.9}}) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits " + std::to_string(c.channels) + " ch " + std::to_string(c.rate) + " q" +
                 std::to_string(c.quality));
    // The same names are reused in every case, so each case overwrites the files of the one
    // before.
    const std::string wav = dir.file("in.wav"), ogg = dir.file("out.ogg"), dec = dir.file("dec.wav");
    codec_test::make_wav(wav, c.bits, c.channels, 1.0, c.rate);
    const std::string quality = std::to_string(c.quality);
    // The title uses %C and %R, and the vorbiscomment check below expects them replaced by the
    // channel count and the rate; the artist contains UTF-8 bytes that must come back byte for
    // byte.
    const codec_test::ToolResult run = chain({"vorbis-encode", wav, ogg, "--quality", quality, "--serial", "123456",
                                              "--comment", "TITLE=%C ch at %R Hz", "--comment", "ARTIST=S\xc3\xb8rvin"});
    ASSERT_EQ(run.status, 0) << run.output;
    // The encoder reports as many frames as the input WAV holds.
    EXPECT_EQ(run.output, "frames=" + std::to_string(sample_count(wav)) + "\n");
    const codec_test::ToolResult info = run_tool({"ogginfo", ogg});
    EXPECT_EQ(info.status, 0) << info.output;
    // A zero exit status is not enough: any warning from ogginfo fails the case.
    EXPECT_EQ(info.output.find("WARNING"), std::string::npos) << info.output;
    // ogginfo prints the serial as eight hex digits, and 0x1e240 is the decimal serial passed
    // above.
    EXPECT_NE(info.output.find("serial: 0001e240"), std::string::npos) << info.output;  // 123456
    ASSERT_TRUE(tool_ok({"oggdec", "-Q", "-o", dec, ogg}));
    // oggdec's output must be exactly as long as the input, with no padding or trimming.
    EXPECT_EQ(sample_count(dec), sample_count(wav));
    EXPECT_EQ(run_tool({"vorbiscomment", "-l", ogg}).output,
              "TITLE=" + std::to_string(c.channels) + " ch at " + std::to_string(c.rate) + " Hz\nARTIST=S\xc3\xb8rvin\n");
    const codec_test::ToolResult probe =
        run_tool({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of", "compact", ogg});
    // In ffprobe's compact output, fields are joined by '|', so this requires the rate to be
    // followed directly by the channel count.
    EXPECT_NE(probe.output.find("sample_rate=" + std::to_string(c.rate) + "|channels=" + std::to_string(c.channels)),
              std::string::npos)
        << probe.output;

    // The same quality through oggenc (-q is ten times ours): our SNR within 3 dB of its.
    if (c.bits == 16) {
      const std::string ref = dir.file("ref.ogg"), ref_dec = dir.file("ref.wav");
      // For quality 0.9, to_string gives "9.000000" for oggenc's -q.
      ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-q", std::to_string(c.quality * 10), "-o", ref, wav}));
      ASSERT_TRUE(tool_ok({"oggdec", "-Q", "-o", ref_dec, ref}));
      // For example, if oggenc's SNR is 20 dB, ours must be above 17 dB.
      EXPECT_GT(snr_db(wav, dec, dir), snr_db(wav, ref_dec, dir) - 3.0);
    }
  }
}

TEST(SorvinChainVorbis, CuttingTheFramedStreamChangesNothing) {
  TempDir dir;
  const std::string wav = dir.file("in.wav");
  make_sine_wav(wav, 16, 2, 1.5, 44100);
  // Every encode in this test uses serial 7, so that the chunked runs can be compared byte for
  // byte with this one.
  ASSERT_EQ(chain({"vorbis-encode", wav, dir.file("whole.ogg"), "--serial", "7"}).status, 0);
  const std::vector<std::uint8_t> whole = read_file(dir.file("whole.ogg"));
  for (const char* bytes : {"1", "28", "1000"}) {
    // --chunk feeds the framed stream in pieces of the given size; the output must not depend on
    // where the pieces end.
    ASSERT_EQ(chain({"vorbis-encode", wav, dir.file("cut.ogg"), "--serial", "7", "--chunk", bytes}).status, 0);
    EXPECT_EQ(read_file(dir.file("cut.ogg")), whole) << bytes;
  }
  // Between player and decompressor too.
  ASSERT_EQ(chain({"vorbis-decode", dir.file("whole.ogg"), dir.file("a.wav")}).status, 0);
  // Decoding in 5-byte pieces must give exactly the same WAV bytes as decoding unchunked.
  ASSERT_EQ(chain({"vorbis-decode", dir.file("whole.ogg"), dir.file("b.wav"), "--chunk", "5"}).status, 0);
  EXPECT_EQ(read_file(dir.file("a.wav")), read_file(dir.file("b.wav")));
}

TEST(SorvinChainVorbis, DecodingOggencFilesEqualsOggdec) {
  TempDir dir;
  struct Case {
    int rate, channels;
    const char* quality;
  };
  // The quality strings go to oggenc unchanged, from -1 up to 8.
  for (const Case& c : {Case{44100, 2, "3"}, Case{22050, 1, "0"}, Case{48000, 2, "8"}, Case{11025, 2, "-1"}}) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.channels) + " ch q" + c.quality);
    const std::string wav = dir.file("in.wav"), ogg = dir.file("in.ogg"), ours = dir.file("ours.wav"), ref = dir.file("ref.wav");
    codec_test::make_wav(wav, 16, c.channels, 1.2, c.rate);
    // -c adds a comment that the decoder must report back (checked by the regex below).
    ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-q", c.quality, "-c", "GENRE=Test", "-o", ogg, wav}));
    // -b 16 makes oggdec write 16-bit samples, so the two decodings can be compared sample for
    // sample.
    ASSERT_TRUE(tool_ok({"oggdec", "-Q", "-b", "16", "-o", ref, ogg}));
    const codec_test::ToolResult run = chain({"vorbis-decode", ogg, ours});
    ASSERT_EQ(run.status, 0) << run.output;
    // The expected packet count comes from walking the file's own pages, not from either decoder.
    const int packets = count_packets(walk_pages(read_file(ogg)));
    EXPECT_NE(run.output.find("packets=" + std::to_string(packets) + "\n"), std::string::npos) << run.output;
    // The vendor line must start with Xiph and be followed directly by the one GENRE comment.
    EXPECT_TRUE(std::regex_search(run.output, std::regex("vendor=Xiph[^\n]*\ncomment=GENRE=Test\n"))) << run.output;
    EXPECT_EQ(sample_count(ours), sample_count(ref));
    const std::vector<std::int16_t> a = pcm16(ours, dir.file("a.raw")), b = pcm16(ref, dir.file("b.raw"));
    ASSERT_EQ(a.size(), b.size());
    int worst = 0;
    // This is the largest absolute difference over all interleaved samples; a difference of up to
    // 2 is accepted.
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    EXPECT_LE(worst, 2);
  }
}

TEST(SorvinChainVorbis, DecodingToAnotherFormatResamples) {
  TempDir dir;
  const std::string wav = dir.file("in.wav"), ogg = dir.file("in.ogg"), out = dir.file("out.wav");
  // The input is 1 s of a 500 Hz mono sine at 22050 Hz.
  make_sine_wav(wav, 16, 1, 1.0, 22050, 500.0);
  ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-o", ogg, wav}));
  // The output is asked for at twice the rate and with two channels, with a buffer of 1000.
  ASSERT_EQ(chain({"vorbis-decode", ogg, out, "--rate", "44100", "--channels", "2", "--buffer", "1000"}).status, 0);
  // One second at 44100 Hz should give about 44100 frames; 50 frames of slack are allowed.
  EXPECT_NEAR(static_cast<double>(sample_count(out)), 44100.0, 50.0);
  const std::vector<std::int16_t> pcm = pcm16(out, dir.file("raw"));
  // Each of the two channels must keep the 500 Hz pitch, so resampling must not change the
  // frequency.
  EXPECT_NEAR(crossing_hz(pcm, 2, 0, 44100), 500.0, 5.0);
  EXPECT_NEAR(crossing_hz(pcm, 2, 1, 44100), 500.0, 5.0);
}

TEST(SorvinChainVorbis, AMonoOutputIsTheMixOfTheFronts) {
  TempDir dir;
  // Stereo: the mean of left and right. Six channels: of front left, right and centre; the rear and
  // low-frequency channels stay out. Both against oggdec's decoding of the same file.
  struct Case {
    int channels;
    std::vector<int> fronts;  // channels of oggdec's WAV output that are front speakers
  };
  for (const Case& c : {Case{2, {0, 1}}, Case{6, {0, 1, 2}}}) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels");
    const std::string wav = dir.file("in.wav"), ogg = dir.file("in.ogg"), ref = dir.file("ref.wav"),
                      mono = dir.file("mono.wav");
    make_sine_wav(wav, 16, c.channels, 1.0, 44100);
    ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-o", ogg, wav}));
    ASSERT_TRUE(tool_ok({"oggdec", "-Q", "-b", "16", "-o", ref, ogg}));
    const codec_test::ToolResult run = chain({"vorbis-decode", ogg, mono, "--channels", "1"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::int16_t> ours = pcm16(mono, dir.file("a.raw")), all = pcm16(ref, dir.file("b.raw"));
    // Interleaved samples divided by channels gives frames: for example, 264600 samples in 6
    // channels is 44100 frames.
    const std::size_t frames = all.size() / static_cast<std::size_t>(c.channels);
    ASSERT_EQ(ours.size(), frames);
    int worst = 0;
    double energy = 0;
    for (std::size_t f = 0; f < frames; ++f) {
      double sum = 0;
      // The sample of `channel` in frame f sits at f·channels + channel in the interleaved data.
      for (int channel : c.fronts) sum += all[f * static_cast<std::size_t>(c.channels) + static_cast<std::size_t>(channel)];
      // For stereo with L = 100 and R = 300, the expected mono sample is 200; ours must be within
      // 2 of it.
      worst = std::max(worst, static_cast<int>(std::abs(ours[f] - sum / static_cast<double>(c.fronts.size()))));
      energy += static_cast<double>(ours[f]) * ours[f];
    }
    EXPECT_LE(worst, 2);
    // A mean square above 1e6 is an RMS above 1000, which rules out an all-zero mono output.
    EXPECT_GT(energy / static_cast<double>(frames), 1e6) << "not silence";
  }
}

TEST(SorvinChainVorbis, FailuresEndWithOneLine) {
  TempDir dir;
  const std::string wav = dir.file("in.wav");
  make_sine_wav(wav, 16, 2, 0.2, 44100);
  const codec_test::ToolResult create = chain({"vorbis-encode", wav, "/nonexistent-folder/x.ogg"});
  EXPECT_EQ(create.status, 1);
  // The message names both the file and its missing folder, on one line.
  EXPECT_EQ(create.output, "Cannot create /nonexistent-folder/x.ogg. (the folder \"/nonexistent-folder\" does not exist)\n");
  const codec_test::ToolResult missing = chain({"vorbis-decode", dir.file("missing.ogg"), dir.file("x.wav")});
  EXPECT_EQ(missing.status, 1);
  // The spacing around the colon and the period is part of the expected text.
  EXPECT_EQ(missing.output, "Can't open file : " + dir.file("missing.ogg") + " . No such file or directory\n");
  // With no output file given, the encoder must exit with status 1.
  EXPECT_EQ(chain({"vorbis-encode", wav}).status, 1);
}

}  // namespace
}  // namespace sorvin

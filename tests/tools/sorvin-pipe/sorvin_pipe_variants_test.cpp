// sorvin-pipe with the variants other programs write of the formats it reads: WAV files in other containers
// and encodings (each read as ffmpeg reads it, or refused naming what it holds), raw AAC at low rates, M4A
// files cut with `ffmpeg -ss T -c copy` (their edit list starts inside a frame) and 5.1 AAC at high
// bitrates. Every result is judged against ffmpeg's decode of the same file.
#include <cstring>
#include <functional>

#include "sorvin_pipe_fixture.h"

namespace {

using namespace sorvin_pipe_test;

const std::string kEditListDecode = "sh " SORVIN_SOURCE_DIR "/tests/support/edit_list_decode.sh";

class PipeVariants : public SorvinPipe {
 protected:
  Result ffmpeg(const std::string& arguments) { return shell("ffmpeg -v error -y " + arguments); }

  // ffmpeg's decode of a file as raw 16-bit samples.
  std::string ffmpeg_pcm(const std::string& file) {
    const Result result = shell("ffmpeg -v error -i " + quote(file) + " -f s16le -c:a pcm_s16le -");
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  // Our conversion of `file` to WAV, as raw 16-bit samples; empty when it failed.
  std::string our_pcm(const std::string& file) {
    const std::string out = path("ours.wav");
    fs::remove(out);
    const Result converted = pipe({"convert", file, out});
    EXPECT_EQ(converted.status, 0) << converted.err;
    if (converted.status != 0) return {};
    const Result raw = shell("sox -D " + quote(out) + " -t raw -e signed-integer -b 16 -");
    EXPECT_EQ(raw.status, 0) << raw.err;
    return raw.out;
  }

  std::string info_value(const std::string& info, const std::string& key) {
    const std::size_t at = info.find(key + "=");
    if (at == std::string::npos) return {};
    const std::size_t from = at + key.size() + 1;
    return info.substr(from, info.find('\n', from) - from);
  }

  std::string ffprobe(const std::string& entry, const std::string& file) {
    const Result result =
        shell("ffprobe -v error -select_streams a:0 -show_entries stream=" + entry + " -of csv=p=0 " + quote(file));
    EXPECT_EQ(result.status, 0) << result.err;
    std::string text = result.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == ',')) text.pop_back();
    return text;
  }

  // The largest difference between two runs of 16-bit samples of the same length; -1 when they differ in length.
  static int worst_difference(const std::string& ours, const std::string& theirs) {
    if (ours.size() != theirs.size()) return -1;
    int worst = 0;
    for (std::size_t i = 0; i + 1 < ours.size(); i += 2) {
      std::int16_t a = 0, b = 0;
      std::memcpy(&a, ours.data() + i, 2);
      std::memcpy(&b, theirs.data() + i, 2);
      worst = std::max(worst, std::abs(a - b));
    }
    return worst;
  }
};

// A RIFF file whose "data" chunk comes ahead of its "fmt " chunk (as some programs write it), made from a
// canonical 44-byte file.
void move_data_ahead_of_format(const std::string& canonical, const std::string& out) {
  const std::string bytes = read_file(canonical);
  ASSERT_GE(bytes.size(), 44u);
  ASSERT_EQ(bytes.substr(12, 4), "fmt ");
  std::string body = "WAVE" + bytes.substr(36) + bytes.substr(12, 24);
  std::string file = "RIFF";
  const auto size = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) file += static_cast<char>((size >> (8 * i)) & 0xFF);
  std::ofstream(out, std::ios::binary) << file << body;
}

TEST_F(PipeVariants, WavVariantsAreReadAsFfmpegReadsThemOrRefusedByWhatTheyHold) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 1.0);
  const std::string in_8k = make_wav("in8k.wav", 1, 16, 8000, 1.0);
  struct Row {
    const char* label;
    std::function<void(const std::string& out)> make;
    std::string refusal;  // empty: read as ffmpeg reads it
    int tolerance = 0;    // float samples: ffmpeg rounds them to 16 bits its own way
    bool ffmpeg_reads = true;  // else the source's samples are the reference
  };
  const auto tool = [this](std::string line) {
    return [this, line](const std::string& out) {
      std::string filled = line;
      filled.replace(filled.find("OUT"), 3, quote(out));
      const Result made = shell(filled);
      ASSERT_EQ(made.status, 0) << filled << "\n" << made.err;
    };
  };
  const std::string from = quote(in);
  const Row rows[] = {
      {"A-law (ffmpeg)", tool("ffmpeg -v error -y -i " + from + " -c:a pcm_alaw OUT"), ""},
      {"mu-law (ffmpeg)", tool("ffmpeg -v error -y -i " + from + " -c:a pcm_mulaw OUT"), ""},
      {"A-law (sox)", tool("sox " + from + " -e a-law OUT"), ""},
      {"mu-law (sox)", tool("sox " + from + " -e u-law OUT"), ""},
      {"RF64", tool("ffmpeg -v error -y -i " + from + " -rf64 always OUT"), ""},
      {"RF64 A-law", tool("ffmpeg -v error -y -i " + from + " -c:a pcm_alaw -rf64 always OUT"), ""},
      {"RF64 written to a pipe",
       [&](const std::string& out) {
         const Result made = shell("sh -c \"ffmpeg -v error -i " + in + " -rf64 always -f wav - | cat > " + out + "\"");
         ASSERT_EQ(made.status, 0) << made.err;
       },
       "", 0, false},
      {"Sony Wave64 (sox)", tool("sox " + from + " -t w64 OUT"), ""},
      {"Sony Wave64 of floats (ffmpeg)", tool("ffmpeg -v error -y -i " + from + " -c:a pcm_f32le -f w64 OUT"), "", 1},
      {"data chunk ahead of fmt", [&](const std::string& out) { move_data_ahead_of_format(in, out); }, ""},
      {"GSM 6.10", tool("sox " + quote(in_8k) + " -e gsm-full-rate OUT"), "unsupported WAV encoding: GSM 6.10 (format tag 0x0031)"},
      {"MPEG Layer 2", tool("ffmpeg -v error -y -i " + from + " -c:a mp2 OUT"),
       "unsupported WAV encoding: MPEG-1 Layer 1 or 2 (format tag 0x0050)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string variant = path("variant.wav");
    fs::remove(variant);
    row.make(variant);
    const Result info = pipe({"info", variant});
    if (!row.refusal.empty()) {
      EXPECT_EQ(info.status, 1);
      EXPECT_NE(info.err.find(row.refusal), std::string::npos) << info.err;
      const Result converted = pipe({"convert", variant, path("refused.wav")});
      EXPECT_EQ(converted.status, 1);
      EXPECT_EQ(line_count(converted.err), 1) << converted.err;
      EXPECT_NE(converted.err.find(row.refusal), std::string::npos) << converted.err;
      EXPECT_FALSE(fs::exists(path("refused.wav")));
      continue;
    }
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info_value(info.out, "valid"), "1");
    EXPECT_EQ(info_value(info.out, "samples"), "44100");
    EXPECT_EQ(info_value(info.out, "channels"), "2");
    // Float samples are delivered as 32-bit integers; the rest as 16-bit.
    // ffmpeg reads an RF64 file it wrote to a pipe (its sizes left 0) as empty.
    const std::string theirs = ffmpeg_pcm(row.ffmpeg_reads ? variant : in);
    ASSERT_EQ(theirs.size(), 44100u * 4);
    const int worst = worst_difference(our_pcm(variant), theirs);
    EXPECT_GE(worst, 0) << "the lengths differ";
    EXPECT_LE(worst, row.tolerance);
  }
}

TEST_F(PipeVariants, AacIsReadAtTheStreamsOwnRateAndFromWhereItsEditListStarts) {
  // Raw AAC at 8 and 22.05 kHz: the stream's rate, as ffmpeg reports it; every frame after FAAD2's first
  // (the encoder's priming, which ffmpeg delivers).
  for (const int rate : {8000, 22050}) {
    SCOPED_TRACE(rate);
    const std::string in = make_wav("low.wav", 1, 16, rate, 1.0);
    // Without perceptual noise substitution: decoders fill such bands with noise of their own.
    ASSERT_EQ(ffmpeg("-i " + quote(in) + " -c:a aac -aac_pns 0 " + quote(path("low.aac"))).status, 0);
    const Result info = pipe({"info", path("low.aac")});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info_value(info.out, "rate"), ffprobe("sample_rate", path("low.aac")));
    const std::string ours = our_pcm(path("low.aac"));
    EXPECT_EQ(soxi("-r", path("ours.wav")), std::to_string(rate));
    const std::string theirs = ffmpeg_pcm(path("low.aac"));
    ASSERT_GT(theirs.size(), 2048u);
    EXPECT_EQ(ours.size(), theirs.size() - 2048);
    EXPECT_LE(worst_difference(ours, theirs.substr(2048)), 4);
  }

  // M4A cut with -c copy: its edit list starts 169 samples into its first frame (1.2345 s lies there).
  // Our decode starts where ffmpeg's does and ends where the edit list ends it.
  const std::string chirp = path("chirp.wav");
  ASSERT_EQ(shell("sox -n -r 44100 -c 2 -b 16 " + quote(chirp) + " synth 3 sine 200-2000 gain -3").status, 0);
  ASSERT_EQ(ffmpeg("-i " + quote(chirp) + " -c:a aac -aac_pns 0 " + quote(path("full.m4a"))).status, 0);
  ASSERT_EQ(ffmpeg("-ss 1.2345 -i " + quote(path("full.m4a")) + " -c copy " + quote(path("cut.m4a"))).status, 0);
  for (const char* file : {"full.m4a", "cut.m4a"}) {
    SCOPED_TRACE(file);
    const std::string m4a = path(file);
    const Result info = pipe({"info", m4a});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info_value(info.out, "samples"), ffprobe("duration_ts", m4a));
    const Result theirs = shell(kEditListDecode + " " + quote(m4a) + " -");
    ASSERT_EQ(theirs.status, 0);
    EXPECT_LE(worst_difference(our_pcm(m4a), theirs.out), 4);
  }

  // 5.1 AAC at high bitrates: frames of up to 6,144 bits per channel are whole frames, not damage.
  const std::string six = path("six.wav");
  ASSERT_EQ(shell("sox -n -r 48000 -c 6 -b 16 " + quote(six) + " synth 2 whitenoise gain -3").status, 0);
  for (const char* bitrate : {"384k", "512k"}) {
    SCOPED_TRACE(bitrate);
    const std::string m4a = path("six.m4a");
    ASSERT_EQ(ffmpeg("-i " + quote(six) + " -c:a aac -b:a " + bitrate + " " + quote(m4a)).status, 0);
    const Result converted = pipe({"convert", m4a, path("six-out.wav")});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(soxi("-c", path("six-out.wav")), "6");
    EXPECT_EQ(soxi("-s", path("six-out.wav")), ffprobe("duration_ts", m4a));
  }
}

}  // namespace

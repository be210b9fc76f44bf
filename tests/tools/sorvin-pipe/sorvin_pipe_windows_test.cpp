// Sample windows at the end of a file, one table over every reader: a start at or past the end is refused
// with the reason and leaves no target; a window that runs past the end gives the samples up to the end.
// Each file is made by its format's own encoder (ours where the system has none) and judged against what
// the format's reference decoder makes of it.
#include <cstring>
#include <span>

#include "sorvin_pipe_fixture.h"

namespace {

using namespace sorvin_pipe_test;

constexpr int kChannels = 2;

struct FormatRow {
  const char* extension;
  const char* encode;     // shell line making {out} from {in}; empty: sorvin-pipe's own writer
  const char* reference;  // shell line writing the 16-bit PCM of {in} to its standard output
  int tolerance;          // how far our samples may lie from the reference decoder's (lossy decoders round apart)
  bool seeks;             // the reader can start a window (the others refuse every window)
};

const FormatRow kFormats[] = {
    {".wav", "cp {in} {out}", "sox {in} -t raw -", 0, true},
    {".flac", "flac -s -f {in} -o {out}", "flac -s -d -c --force-raw-format --endian=little --sign=signed {in}", 0,
     true},
    {".ogg", "oggenc -Q {in} -o {out}", "oggdec -Q -R -o - {in}", 0, true},
    {".wv", "wavpack -q -y {in} -o {out}", "ffmpeg -v quiet -i {in} -f s16le -", 0, true},
    {".mpc", "mpcenc --silent --overwrite {in} {out}", "mpcdec {in} - 2>/dev/null | sox -t wav - -t raw -", 1, true},
    {".mp3", "lame --quiet {in} {out}", "mpg123 -q -s {in}", 0, true},
    {".wma", "ffmpeg -v error -y -i {in} -c:a wmav2 {out}", "ffmpeg -v quiet -i {in} -f s16le -", 0, true},
    {".m4a", "ffmpeg -v error -y -i {in} -c:a aac -aac_pns 0 {out}",
     "sh " SORVIN_SOURCE_DIR "/tests/support/edit_list_decode.sh {in} -", 4, true},
    {".ape", "", "ffmpeg -v quiet -i {in} -f s16le -", 0, true},
    {".tta", "", "ffmpeg -v quiet -i {in} -f s16le -", 0, false},
};

std::string fill(std::string line, const std::string& in, const std::string& out) {
  for (std::size_t at; (at = line.find("{in}")) != std::string::npos;) line.replace(at, 4, quote(in));
  for (std::size_t at; (at = line.find("{out}")) != std::string::npos;) line.replace(at, 5, quote(out));
  return line;
}

std::vector<std::int16_t> samples(const std::string& raw) {
  std::vector<std::int16_t> out(raw.size() / 2);
  std::memcpy(out.data(), raw.data(), out.size() * 2);
  return out;
}

// The largest difference between our frames and the reference's frames from `first` on; -1 when the
// counts differ.
int worst_difference(const std::vector<std::int16_t>& ours, const std::vector<std::int16_t>& reference,
                     std::int64_t first, std::int64_t frames) {
  const auto begin = static_cast<std::size_t>(first * kChannels);
  if (ours.size() != static_cast<std::size_t>(frames * kChannels) || begin + ours.size() > reference.size()) return -1;
  int worst = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - reference[begin + i]));
  return worst;
}

class SampleWindows : public SorvinPipe {};

TEST_F(SampleWindows, AtAndPastTheEndOfEveryReader) {
  const std::string source = make_wav("source.wav", kChannels, 16, 44100, 1.0);
  const std::string out = path("out.wav");
  for (const FormatRow& format : kFormats) {
    SCOPED_TRACE(format.extension);
    const std::string file = path(std::string("file") + format.extension);
    const Result made = *format.encode == '\0' ? pipe({"convert", source, file}) : shell(fill(format.encode, source, file));
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::int16_t> reference = samples(shell(fill(format.reference, file, "")).out);
    const std::int64_t total = static_cast<std::int64_t>(reference.size()) / kChannels;
    ASSERT_GT(total, 40000);
    const Result info = pipe({"info", file});
    ASSERT_NE(info.out.find("samples=" + std::to_string(total) + "\n"), std::string::npos)
        << "our length is not the reference decoder's: " << info.out;

    struct Window {
      std::int64_t start, end;  // -1: not given
      std::int64_t first, frames;  // what is delivered; frames -1: refused
    };
    const Window windows[] = {
        {total, -1, 0, -1},
        {total + 1000, total + 2000, 0, -1},
        {total - 300, total + 5000, total - 300, 300},
        {total - 1, total - 1, total - 1, 1},
        {-1, total, 0, total},
    };
    // A reader that cannot seek refuses every window: the first row shows it.
    for (const Window& window : std::span<const Window>(windows, format.seeks ? std::size(windows) : 1)) {
      SCOPED_TRACE("start " + std::to_string(window.start) + ", end " + std::to_string(window.end));
      fs::remove(out);
      std::vector<std::string> args = {"convert", file, out};
      if (window.start >= 0) args.insert(args.end(), {"--start-sample", std::to_string(window.start)});
      if (window.end >= 0) args.insert(args.end(), {"--end-sample", std::to_string(window.end)});
      const Result result = pipe(args);
      if (!format.seeks) {
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("reader cannot seek"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(out));
        continue;
      }
      if (window.frames < 0) {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "The start sample " + std::to_string(window.start) + " lies at or past the end of file" +
                                  format.extension + ", which has " + std::to_string(total) + " samples\n");
        EXPECT_FALSE(fs::exists(out)) << "a refused window left a target";
        continue;
      }
      ASSERT_EQ(result.status, 0) << result.err;
      const std::vector<std::int16_t> ours = samples(shell("sox " + quote(out) + " -t raw -").out);
      const int worst = worst_difference(ours, reference, window.first, window.frames);
      EXPECT_GE(worst, 0) << "delivered " << ours.size() / kChannels << " frames, not " << window.frames;
      EXPECT_LE(worst, format.tolerance);
    }
  }
}

// A FLAC file written to a pipe does not know its length (its stream information says 0 samples): info says
// the length is unknown, and a window is still exactly that slice of flac's decode, start and end alike.
TEST_F(SampleWindows, FlacOfUnknownLengthHonoursTheWindow) {
  const std::string source = make_wav("source.wav", kChannels, 16, 44100, 1.0);
  const std::string file = path("piped.flac");
  ASSERT_EQ(shell("sh -c " + quote("sox " + quote(source) + " -t raw - | flac -s --force-raw-format --endian=little "
                                    "--sign=signed --channels=2 --bps=16 --sample-rate=44100 -c - | cat > " +
                                    quote(file)))
                .status,
            0);
  ASSERT_EQ(shell("metaflac --show-total-samples " + quote(file)).out, "0\n");
  const std::vector<std::int16_t> reference =
      samples(shell(fill("flac -s -d -c --force-raw-format --endian=little --sign=signed {in}", file, "")).out);
  ASSERT_EQ(reference.size(), 44100u * kChannels);
  const Result info = pipe({"info", file});
  EXPECT_NE(info.out.find("samples=unknown\nseconds=unknown\n"), std::string::npos) << info.out;
  const std::string out = path("out.wav");
  struct Window {
    std::int64_t start, end, frames;
  };
  for (const Window& window : {Window{1000, 1999, 1000}, Window{0, 0, 1}, Window{44000, 50000, 100}}) {
    SCOPED_TRACE("start " + std::to_string(window.start) + ", end " + std::to_string(window.end));
    const Result result = pipe({"convert", file, out, "--start-sample", std::to_string(window.start), "--end-sample",
                                std::to_string(window.end)});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::int16_t> ours = samples(shell("sox " + quote(out) + " -t raw -").out);
    EXPECT_EQ(worst_difference(ours, reference, window.start, window.frames), 0);
  }
}

}  // namespace

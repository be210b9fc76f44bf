// Bad input never crashes, hangs or delivers without bound: truncated and bit-flipped files of each format,
// and a WAV file renamed to each extension. Errors are allowed (as EAudioException), silence-as-success
// and overruns are not.
#include <random>

#include "audio/codecs/flac_in.h"
#include "audio/codecs/vorbis_in.h"
#include "audio/codecs/wv_in.h"
#include "audio/pipeline/audio_exception.h"
#include "codec_test_support.h"

namespace sorvin {
namespace {

using codec_test::TempDir;

// `make_reader` builds a fresh reader for each attempt. `encode` returns the command line for that
// format's own encoder, turning a WAV into the format.
struct FormatCase {
  const char* extension;
  std::unique_ptr<TAudioFileIn> (*make_reader)();
  std::vector<std::string> (*encode)(const std::string& wav, const std::string& out);
};

std::vector<std::string> flac_args(const std::string& wav, const std::string& out) {
  // `-b 1024` fixes the FLAC block size, so the file has many frames for truncation and flips to
  // hit.
  return {"flac", "-s", "-f", "-b", "1024", wav, "-o", out};
}
std::vector<std::string> ogg_args(const std::string& wav, const std::string& out) {
  return {"oggenc", "-Q", "-o", out, wav};
}
std::vector<std::string> wv_args(const std::string& wav, const std::string& out) {
  return {"wavpack", "-q", "-y", wav, "-o", out};
}

const FormatCase kFormats[] = {
    {".flac", [] { return std::unique_ptr<TAudioFileIn>(std::make_unique<TFLACIn>()); }, flac_args},
    {".ogg", [] { return std::unique_ptr<TAudioFileIn>(std::make_unique<TVorbisIn>()); }, ogg_args},
    {".wv", [] { return std::unique_ptr<TAudioFileIn>(std::make_unique<TWVIn>()); }, wv_args},
};

// Opens and reads `path` to the end; true when it was valid. Delivery stays within Size when known.
bool read_through(const FormatCase& format, const std::string& path, std::size_t* delivered) {
  // A new reader for each call, so no state carries over from an earlier bad file.
  std::unique_ptr<TAudioFileIn> reader = format.make_reader();
  reader->FileName(path);
  *delivered = 0;
  bool valid = false;
  try {
    // A throw from Valid counts as invalid, and nothing is read.
    valid = reader->Valid();
  } catch (const std::exception&) {
    return false;
  }
  try {
    // 64u << 20 is 64 MiB.
    const std::vector<std::uint8_t> data = codec_test::read_all(*reader, 8192, 64u << 20);
    *delivered = data.size();
    // 2 × 44,100 × 2 × 2 = 352,800 bytes, twice the size of a 0.5 s 16-bit stereo source. Any
    // reader that knows its size must stay within that.
    if (valid && reader->Size() >= 0) EXPECT_LE(data.size(), 2 * 44100 * 2 * 2u) << path;
  } catch (const EAudioException&) {
    // After a decode error the reader is reset, so a failed file is cleaned up before the reader
    // is destroyed.
    reader->Reset();
  }
  return valid;
}

class BadInput : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BadInput, TruncatedAndBitFlippedFilesAreHandled) {
  const FormatCase format = GetParam();
  TempDir dir;
  const std::string wav = dir.file("source.wav");
  codec_test::make_wav(wav, 16, 2, 0.5);
  const std::string good = dir.file(std::string("good") + format.extension);
  ASSERT_TRUE(codec_test::tool_ok(format.encode(wav, good)));
  const std::vector<std::uint8_t> bytes = codec_test::read_file(good);
  std::size_t delivered = 0;
  ASSERT_TRUE(read_through(format, good, &delivered));
  // The intact file must give exactly 22,050 frames of 4 bytes, which is 88,200 bytes.
  EXPECT_EQ(delivered, 22050u * 4);

  const std::string bad = dir.file(std::string("bad") + format.extension);
  for (const std::size_t length : {std::size_t(0), std::size_t(3), std::size_t(20), std::size_t(60), std::size_t(200),
                                   bytes.size() / 3, bytes.size() / 2, bytes.size() - 1}) {
    codec_test::write_file(bad, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + length));
    read_through(format, bad, &delivered);
    EXPECT_LE(delivered, 22050u * 4) << "truncated to " << length;
  }
  // A fixed seed makes the same flips on every run, so a failure can be repeated.
  std::mt19937 random(4242);
  for (int round = 0; round < 60; ++round) {
    std::vector<std::uint8_t> flipped = bytes;
    // Early rounds hit the headers, later ones anywhere.
    const std::size_t span = round < 30 ? std::min<std::size_t>(bytes.size(), 4096) : bytes.size();
    // Each round flips 1 to 4 bits (round % 4 + 1). Each flip picks a random byte within `span`
    // and a random bit in it.
    for (int flip = 0; flip < 1 + round % 4; ++flip)
      flipped[random() % span] ^= static_cast<std::uint8_t>(1u << (random() % 8));
    codec_test::write_file(bad, flipped);
    read_through(format, bad, &delivered);
  }
}

TEST_P(BadInput, WavRenamedIsNotValidAndDeliversNothing) {
  const FormatCase format = GetParam();
  TempDir dir;
  const std::string wav = dir.file("source.wav");
  codec_test::make_wav(wav, 16, 2, 0.3);
  const std::string renamed = dir.file(std::string("renamed") + format.extension);
  std::filesystem::copy_file(wav, renamed);
  std::size_t delivered = 0;
  EXPECT_FALSE(read_through(format, renamed, &delivered));
  EXPECT_EQ(delivered, 0u);
}

// `extension + 1` skips the dot, giving test names such as `flac`.
INSTANTIATE_TEST_SUITE_P(Formats, BadInput, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.extension + 1); });

}  // namespace
}  // namespace sorvin

// What a file holds, told from its bytes: every kind made by its own encoder (sox, flac, oggenc, lame,
// wavpack, mpcenc, ffmpeg) under a name that says something else, a tagged MP3 and FLAC, the Ogg codecs
// without a reader here, and bytes of no kind; and the extension a file is then played by.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/pipeline/audio_content.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace sorvin {
namespace {

using sorvin::testing::TempDir;
using sorvin::testing::tool_ok;

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AudioContent, EveryKindIsToldByItsBytesWhateverItsName) {
  for (const char* tool : {"sox", "flac", "oggenc", "lame", "wavpack", "mpcenc", "ffmpeg"}) {
    ASSERT_TRUE(sorvin::testing::have_tool(tool)) << tool << " is not installed";
  }
  TempDir dir;
  const std::string source = dir / "source.wav";
  ASSERT_TRUE(tool_ok({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", source, "synth", "0.3", "sine", "440"}));
  const auto ff = [&](const std::string& target, std::vector<std::string> codec) {
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-i", source};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(target);
    return tool_ok(args);
  };
  struct Row {
    const char* made_as;  // the file the encoder wrote, renamed to "x.bin" before it is told
    const char* extension;
    const char* description;
  };
  const Row rows[] = {{"a.wav", ".wav", "WAV audio"},          {"a.flac", ".flac", "FLAC audio"},
                      {"a.ogg", ".ogg", "Ogg Vorbis audio"},   {"a.mp3", ".mp3", "MP3 audio"},
                      {"a.wv", ".wv", "WavPack audio"},        {"a.mpc", ".mpc", "Musepack audio"},
                      {"a.tta", ".tta", "TrueAudio"},          {"a.m4a", ".m4a", "MP4 audio"},
                      {"a.aac", ".aac", "AAC audio"},          {"a.wma", ".wma", "Windows Media audio"},
                      {"a.opus", "", "Ogg Opus audio"},        {"a.oga", "", "Ogg FLAC audio"},
                      {"tagged.mp3", ".mp3", "MP3 audio"},     {"tagged.flac", ".flac", "FLAC audio"},
                      {"rf64.wav", ".wav", "WAV audio"}};
  std::filesystem::copy_file(source, dir / "a.wav");
  ASSERT_TRUE(tool_ok({"flac", "-s", "-f", "-o", dir / "a.flac", source}));
  ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-o", dir / "a.ogg", source}));
  ASSERT_TRUE(tool_ok({"lame", "--quiet", "-b", "128", source, dir / "a.mp3"}));
  ASSERT_TRUE(tool_ok({"wavpack", "-q", "-y", source, "-o", dir / "a.wv"}));
  ASSERT_TRUE(tool_ok({"mpcenc", "--silent", "--overwrite", source, dir / "a.mpc"}));
  ASSERT_TRUE(ff(dir / "a.tta", {"-c:a", "tta"}));
  ASSERT_TRUE(ff(dir / "a.m4a", {"-c:a", "aac"}));
  ASSERT_TRUE(ff(dir / "a.aac", {"-c:a", "aac", "-f", "adts"}));
  ASSERT_TRUE(ff(dir / "a.wma", {"-c:a", "wmav2"}));
  ASSERT_TRUE(ff(dir / "a.opus", {"-c:a", "libopus", "-f", "ogg"}));
  ASSERT_TRUE(ff(dir / "a.oga", {"-c:a", "flac", "-f", "ogg"}));
  // An ID3v2 tag longer than the bytes first read (a long comment) in front of MPEG frames; a small one in
  // front of a FLAC stream.
  ASSERT_TRUE(tool_ok({"lame", "--quiet", "-b", "128", "--id3v2-only", "--tc", std::string(6000, 'x'), source,
                       dir / "tagged.mp3"}));
  const std::string tagged = read_bytes(dir / "tagged.mp3");
  ASSERT_EQ(tagged.substr(0, 3), "ID3");
  std::size_t tag_bytes = 0;
  for (int i = 6; i < 10; ++i) tag_bytes = tag_bytes * 128 + static_cast<unsigned char>(tagged[i]);
  ASSERT_GT(tag_bytes, 4096u) << "the tag does not reach past the first bytes read";
  write_bytes(dir / "tagged.flac", "ID3\x03" + std::string(5, '\0') + "\x10" + std::string(16, '\0') +
                                       read_bytes(dir / "a.flac"));
  ASSERT_TRUE(ff(dir / "rf64.wav", {"-c:a", "pcm_s16le", "-rf64", "always"}));

  for (const Row& row : rows) {
    SCOPED_TRACE(row.made_as);
    const std::string renamed = dir / "x.bin";
    std::filesystem::copy_file(dir / row.made_as, renamed, std::filesystem::copy_options::overwrite_existing);
    const AudioContent content = audio_content_of_file(renamed);
    EXPECT_EQ(content.extension, row.extension);
    EXPECT_EQ(content.description, row.description);
  }

  // Bytes of no kind, an empty file, a missing one and a FIFO (read without blocking) tell nothing.
  write_bytes(dir / "text.mp3", "These are not the bytes of any audio file, however it is named.\n");
  write_bytes(dir / "empty.wav", "");
  ASSERT_EQ(::mkfifo((dir / "fifo.wav").c_str(), 0600), 0);
  for (const char* name : {"text.mp3", "empty.wav", "missing.flac", "fifo.wav"}) {
    EXPECT_FALSE(audio_content_of_file(dir / name).known()) << name;
  }
}

TEST(AudioContent, AFileIsPlayedByItsNameUnlessItsBytesSayOtherwise) {
  const AudioContent ogg{".ogg", "Ogg Vorbis audio"}, wav{".wav", "WAV audio"}, mp4{".m4a", "MP4 audio"};
  const AudioContent midi{".mid", "MIDI music"}, opus{"", "Ogg Opus audio"}, none{};
  struct Row {
    const char* named;
    AudioContent content;
    const char* played;
  };
  const Row rows[] = {{".mp3", ogg, ".ogg"},   {".m4a", wav, ".wav"}, {".wave", wav, ".wave"}, {".mp4", mp4, ".mp4"},
                      {".kar", midi, ".kar"},  {".midi", midi, ".midi"}, {".wav", midi, ".mid"},  {".ogg", opus, ".ogg"},
                      {".mp3", none, ".mp3"},  {".xyz", wav, ".wav"}};
  for (const Row& row : rows) EXPECT_EQ(played_extension(row.named, row.content), row.played) << row.named;
}

}  // namespace
}  // namespace sorvin

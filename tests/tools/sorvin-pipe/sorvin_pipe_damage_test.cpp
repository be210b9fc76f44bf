// sorvin-pipe over damaged copies of real files made by the formats' own encoders: WMA (ffmpeg wmav1 and
// wmav2), MP3 (lame), AAC (ffmpeg, ADTS), M4A (ffmpeg, with its movie box behind and in front of the data),
// Musepack (mpcenc) and WavPack (wavpack). Each copy is cut short, has bytes zeroed or flipped in the
// middle, or one header field set to a value the format cannot hold (damaged_copies.py). The table printed
// holds, for each copy, what the format's own decoder recovers (ffmpeg, mpg123, mpcdec, wvunpack), what the
// conversion to WAV delivers, its exit status, its message and its peak memory.
//
// What must hold: a conversion that succeeds delivers exactly the samples the peer recovers (never
// silence in their place, never fewer); one that fails says what is wrong and where (the field, the
// sample), on one line, and leaves no file; no copy takes 200 MB.
#include <iomanip>
#include <iostream>
#include <sstream>

#include "sorvin_pipe_fixture.h"

namespace {

using namespace sorvin_pipe_test;

const std::string kCopier = SORVIN_SOURCE_DIR "/tests/tools/sorvin-pipe/damaged_copies.py";
constexpr long kMemoryLimitKilobytes = 200 * 1024;

struct Format {
  const char* label;
  const char* extension;
  std::string encode;  // shell line from IN (a WAV) to OUT
  std::string decode;  // shell line from FILE to PEER: raw 16-bit samples, or a WAV (peer_writes_wav)
  bool peer_writes_wav;
  // Sample frames the peer gives in front of ours from an intact file: ffmpeg keeps the AAC encoder's
  // priming frame of a raw stream, which FAAD2 takes for its own delay.
  std::int64_t peer_lead;
  // For each header copy, a text its message holds; empty where the copy converts as its peer decodes it.
  std::vector<std::pair<std::string, std::string>> header_messages;
};

std::vector<Format> formats() {
  const std::string ffmpeg_raw = "ffmpeg -v quiet -y -i FILE -f s16le -c:a pcm_s16le PEER";
  const std::string ffmpeg_edit_list = "sh " SORVIN_SOURCE_DIR "/tests/support/edit_list_decode.sh FILE PEER";
  return {
      {"WMA 1", ".wma", "ffmpeg -v error -y -i IN -c:a wmav1 -b:a 128k OUT", ffmpeg_raw, false, 0,
       {{"channels", "64 channels"}, {"rate", "sample rate of 4294967295 Hz"}, {"duration", ""}}},
      {"WMA 2", ".wma", "ffmpeg -v error -y -i IN -c:a wmav2 -b:a 128k OUT", ffmpeg_raw, false, 0,
       {{"channels", "64 channels"}, {"rate", "sample rate of 4294967295 Hz"}, {"duration", ""}}},
      {"MP3", ".mp3", "lame --quiet -b 128 IN OUT", "mpg123 -q -w PEER FILE", true, 0,
       {{"frames", ""}, {"id3v2_size", "ID3v2 tag gives a size of 268435455 bytes"}}},
      {"AAC", ".aac", "ffmpeg -v error -y -i IN -c:a aac -b:a 128k OUT", ffmpeg_raw, false, 1024,
       {{"frequency_index", "sampling frequency index 15"}, {"frame_length", "frame length of 8191 bytes"}}},
      {"M4A", ".m4a", "ffmpeg -v error -y -i IN -c:a aac -b:a 128k OUT", ffmpeg_edit_list, false, 0,
       {{"channels", ""}, {"sample_size", "AAC frame 10 is said to hold 2147483632 bytes"}}},
      {"M4A, movie box first", ".m4a", "ffmpeg -v error -y -i IN -c:a aac -b:a 128k -movflags +faststart OUT", ffmpeg_edit_list,
       false, 0, {{"channels", ""}, {"sample_size", "AAC frame 10 is said to hold 2147483632 bytes"}}},
      {"Musepack", ".mpc", "mpcenc --silent --overwrite IN OUT", "mpcdec FILE PEER", true, 0,
       {{"samples", "the header gives 1125899906842624 samples"}}},
      {"WavPack", ".wv", "wavpack -q -y IN -o OUT", "wvunpack -q -y FILE -o PEER", true, 0,
       {{"total_samples", "a block fails its check"}, {"block_size", "the first block gives a size of 2147483632 bytes"}}},
  };
}

std::string with(std::string line, const std::vector<std::pair<std::string, std::string>>& words) {
  for (const auto& [word, value] : words) {
    for (std::size_t at = line.find(word); at != std::string::npos; at = line.find(word, at + value.size()))
      line.replace(at, word.size(), value);
  }
  return line;
}

struct Outcome {
  int status = -1;
  std::int64_t frames = -1;  // -1: no file
  std::string message;       // the last line of stderr, without the peak memory line
  int message_lines = 0;
  long peak_kilobytes = 0;
};

class PipeDamage : public SorvinPipe {
 protected:
  std::int64_t frames_of_wav(const std::string& file) {
    if (!fs::exists(file)) return -1;
    return std::atoll(soxi("-s", file).c_str());
  }

  Outcome peer(const Format& format, const std::string& file) {
    const std::string output = path(format.peer_writes_wav ? "peer.wav" : "peer.raw");
    fs::remove(output);
    Outcome outcome;
    outcome.status = shell(with(format.decode, {{"FILE", quote(file)}, {"PEER", quote(output)}})).status;
    if (format.peer_writes_wav) outcome.frames = frames_of_wav(output);
    else if (fs::exists(output)) outcome.frames = static_cast<std::int64_t>(fs::file_size(output) / 4);
    return outcome;
  }

  Outcome ours(const std::string& file) {
    const std::string output = path("ours.wav");
    fs::remove(output);
    const Result result = shell("/usr/bin/time -f peak=%M " + quote(kTool) + " convert " + quote(file) + " " + quote(output));
    Outcome outcome;
    outcome.status = result.status;
    outcome.frames = frames_of_wav(output);
    std::istringstream lines(result.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("peak=", 0) == 0) outcome.peak_kilobytes = std::atol(line.c_str() + 5);
      else if (line.rfind("Command exited", 0) != 0) outcome.message = line, ++outcome.message_lines;
    }
    return outcome;
  }
};

TEST_F(PipeDamage, DamagedCopiesGiveThePeersSamplesOrSayWhatIsWrong) {
  const std::string in = make_wav("in.wav", 2, 16, 44100, 2.5);
  long worst_kilobytes = 0;
  std::ostringstream table;
  table << std::left << std::setw(22) << "format" << std::setw(24) << "copy" << std::setw(22) << "peer: status, frames"
        << std::setw(22) << "ours: status, frames" << std::setw(9) << "peak KB" << "message\n";
  for (const Format& format : formats()) {
    SCOPED_TRACE(format.label);
    const std::string good = path(std::string("good") + format.extension);
    const Result made = shell(with(format.encode, {{"IN", quote(in)}, {"OUT", quote(good)}}));
    ASSERT_EQ(made.status, 0) << made.err;
    const Result copied = shell("/usr/bin/python3 " + quote(kCopier) + " " + quote(good) + " " + quote(dir.string()));
    ASSERT_EQ(copied.status, 0) << copied.err;
    std::istringstream lines("good intact " + good + "\n" + copied.out);
    for (std::string name, kind, file; lines >> name >> kind >> file;) {
      SCOPED_TRACE(name);
      const Outcome theirs = peer(format, file);
      const Outcome mine = ours(file);
      worst_kilobytes = std::max(worst_kilobytes, mine.peak_kilobytes);
      const std::string shown = with(mine.message, {{dir.string() + "/", ""}});
      table << std::setw(22) << format.label << std::setw(24) << name << std::setw(6) << theirs.status << std::setw(16)
            << theirs.frames << std::setw(6) << mine.status << std::setw(16) << mine.frames << std::setw(9)
            << mine.peak_kilobytes << shown << "\n";
      EXPECT_LT(mine.peak_kilobytes, kMemoryLimitKilobytes);
      std::string expected;  // a text the failure must give; empty: the conversion must succeed
      if (kind == "cut") expected = "ends early";
      if (kind == "damaged") expected = " at sample ";
      if (kind.rfind("header:", 0) == 0) {
        const auto row = std::find_if(format.header_messages.begin(), format.header_messages.end(),
                                      [&](const auto& entry) { return "header:" + entry.first == kind; });
        ASSERT_NE(row, format.header_messages.end()) << kind;
        expected = row->second;
      }
      if (mine.status == 0) {
        // Exactly the peer's samples, after what the peer puts in front.
        EXPECT_EQ(mine.frames + format.peer_lead, theirs.frames);
        // Damage where no check of the format sees it (data without a checksum) may convert; a cut or an
        // impossible header may not.
        EXPECT_TRUE(kind == "intact" || kind == "damaged" || expected.empty()) << mine.message;
        continue;
      }
      EXPECT_EQ(mine.status, 1);
      EXPECT_EQ(mine.frames, -1) << "a failed conversion leaves no file";
      EXPECT_EQ(mine.message_lines, 1);
      EXPECT_NE(kind, "intact");
      // A file cut inside its first block is refused by the WavPack library in its own words.
      const bool library_words = mine.message.find("can't read all of WavPack file") != std::string::npos;
      EXPECT_TRUE(!expected.empty() && (mine.message.find(expected) != std::string::npos || library_words ||
                                        (kind == "damaged" && mine.message.find("ends early") != std::string::npos)))
          << mine.message;
    }
  }
  std::cout << table.str() << "worst peak memory: " << worst_kilobytes << " KB\n";
}

}  // namespace

// Damaged copies of real files, one table over every format: cut at several points, bytes zeroed or
// flipped in the middle, header fields set to absurd values. For each row: what the format's peer decoders
// recover, what Sorvin delivers (its reader, and `sorvin-pipe convert` to WAV with its exit status and
// message) and the peak memory of the conversion. The rules: never more frames than a peer recovers and no
// silence in place of audio; never fewer than the peers without an error; damage is never silent; the
// message says where; a failed conversion leaves no file; memory stays below 200 MB.
// A read error of the medium (a real EIO, made by a preloaded read()) must end a conversion as an error.
// A format joins the table with one FormatRow (its encoder, peers and absurd header fields).
#include <cstdio>
#include <functional>
#include <iostream>

#include "format_table.h"
#include "sorvin_pipe_fixture.h"
#include "support/damaged_files.h"
#include "support/file_bytes.h"

namespace {

using namespace sorvin_pipe_test;
using sorvin::testing::Bytes;
using sorvin::testing::PeerDecoder;

constexpr int kChannels = 2;
constexpr std::int64_t kSourceFrames = 8 * 44100;
constexpr long kMostMemoryKib = 200 * 1024;

struct HeaderDamage {
  const char* label;
  std::function<void(Bytes&)> apply;
  const char* expected;  // what the refusal must hold: the field and its value
};

struct FormatRow {
  const char* extension;
  const char* encode;  // shell line making {out} from the source {in}; empty: sorvin-pipe's own writer
  std::vector<PeerDecoder> peers;
  bool finds_byte_damage;  // a format whose data carries checks (CRCs, packet structure); raw PCM does not
  std::vector<HeaderDamage> header_damages;
};

// The Vorbis identification packet's field at `field` (from the packet's start) on the first page.
void set_vorbis_id_field(Bytes& bytes, std::size_t field, std::uint64_t value, int width) {
  const std::size_t packet = 27 + bytes.at(26);
  sorvin::testing::put_le(bytes, packet + field, value, width);
  sorvin::testing::fix_ogg_page_crc(bytes, 0);
}

// A field of the 22-byte TrueAudio header, with the header's CRC made right again.
void set_tta_field(Bytes& bytes, std::size_t offset, std::uint32_t value, int width) {
  sorvin::testing::put_le(bytes, offset, value, width);
  sorvin::testing::put_le(bytes, 18, sorvin::testing::crc32_ieee(bytes.data(), 18), 4);
}

const std::vector<FormatRow>& formats() {
  using sorvin::testing::kFfmpegPeer;
  using sorvin::testing::kFlacPeer;
  using sorvin::testing::kOggdecPeer;
  using sorvin::testing::put_le;
  static const std::vector<FormatRow> rows = {
      {".wav", "cp {in} {out}", {kFfmpegPeer}, false,
       {{"65,535 channels", [](Bytes& b) { put_le(b, 22, 65535, 2); }, "the channel count 65535 is outside 1 to 32"},
        {"rate 0xFFFFFFFF", [](Bytes& b) { put_le(b, 24, 0xFFFFFFFF, 4); },
         "the sample rate 4294967295 Hz is outside 1 to 768000 Hz"},
        {"64-bit integer samples", [](Bytes& b) { put_le(b, 34, 64, 2); }, "the sample width 64 bits is not 8, 16, 24"}}},
      {".flac", "flac -s -f {in} -o {out}", {kFfmpegPeer, kFlacPeer}, true,
       // STREAMINFO's 20-bit rate field at byte 18: 1,048,575 Hz.
       {{"rate 1,048,575", [](Bytes& b) { b.at(18) = 0xFF; b.at(19) = 0xFF; b.at(20) |= 0xF0; },
         "the sample rate 1048575 Hz is outside 1 to 768000 Hz"}}},
      {".ogg", "oggenc -Q {in} -o {out}", {kFfmpegPeer, kOggdecPeer}, true,
       {{"rate 0xFFFFFFFF", [](Bytes& b) { set_vorbis_id_field(b, 12, 0xFFFFFFFF, 4); },
         "the sample rate 4294967295 Hz is outside 1 to 768000 Hz"},
        // The setup header no longer fits 255 channels: the library refuses the headers.
        {"255 channels", [](Bytes& b) { set_vorbis_id_field(b, 11, 255, 1); }, "the Vorbis headers are damaged"}}},
      {".tta", "", {kFfmpegPeer}, true,
       {{"65,535 channels", [](Bytes& b) { set_tta_field(b, 6, 65535, 2); }, "the channel count 65535 is outside 1 to 32"},
        {"rate 0xFFFFFFFF", [](Bytes& b) { set_tta_field(b, 10, 0xFFFFFFFF, 4); },
         "the sample rate 4294967295 Hz is outside 1 to 1000000 Hz"},
        {"0-bit samples", [](Bytes& b) { set_tta_field(b, 8, 0, 2); }, "the sample width 0 bits is outside 1 to 24 bits"},
        // At 8 Hz a frame holds 8 samples: the seek table of 0xFFFFFFFF samples would take 2 GiB.
        {"rate 8, length 0xFFFFFFFF",
         [](Bytes& b) {
           set_tta_field(b, 10, 8, 4);
           set_tta_field(b, 14, 0xFFFFFFFF, 4);
         },
         "the data length of 4294967295 samples needs a seek table of "}}},
      // The fields of the header behind the 52-byte descriptor, and of the descriptor.
      {".ape", "", {kFfmpegPeer}, true,
       {{"rate 1,000,000", [](Bytes& b) { put_le(b, 72, 1000000, 4); },
         "the sample rate 1000000 Hz is outside 1 to 768000 Hz"},
        {"0xFFFFFFFF blocks per frame", [](Bytes& b) { put_le(b, 56, 0xFFFFFFFF, 4); },
         "the count of blocks per frame 4294967295 is outside 1 to 4194304"},
        {"0xFFFFFFFF frames", [](Bytes& b) { put_le(b, 64, 0xFFFFFFFF, 4); }, "the frame count 4294967295 is outside "},
        {"stored WAV header of 0xFFFFFFF0 bytes", [](Bytes& b) { put_le(b, 20, 0xFFFFFFF0, 4); },
         "the stored WAV header size 4294967280 is outside "},
        {"64-bit samples", [](Bytes& b) { put_le(b, 68, 64, 2); }, "the sample width 64 bits is not 8, 16 or 24 bits"}}},
  };
  return rows;
}

struct DamageRow {
  std::string label;
  Bytes bytes;
  const char* expected;  // what the message must hold; nullptr: no damage is to be found
};

std::vector<DamageRow> damages(const FormatRow& format, const Bytes& good) {
  using namespace sorvin::testing;
  const char* byte_damage = format.finds_byte_damage ? " is damaged at sample " : nullptr;
  std::vector<DamageRow> rows = {
      {"cut at 99.9 %", cut_to(good, 0.999), " ends early"},
      {"cut at 50 %", cut_to(good, 0.5), " ends early"},
      {"cut at 10 %", cut_to(good, 0.1), " ends early"},
      {"4 KiB zeroed in the middle", zeroed_middle(good, 4096), byte_damage},
      {"64 bytes flipped in the middle", flipped_middle(good, 64), byte_damage},
  };
  for (const HeaderDamage& header : format.header_damages) {
    Bytes bytes = good;
    header.apply(bytes);
    rows.push_back({header.label, bytes, header.expected});
  }
  return rows;
}

// What our reader delivers from `file`: its PCM, and its damage record or the text it raised.
struct Delivery {
  Bytes pcm;
  std::string message;
};

Delivery read_with_our_reader(const std::string& file) {
  Delivery delivery;
  auto reader = sorvin::pipe::find_format(file)->make_reader();
  reader->FileName(file);
  try {
    reader->Init();
    for (;;) {
      std::uint8_t* data = nullptr;
      std::uint32_t bytes = 65536;
      reader->GetData(data, bytes);
      if (data == nullptr || bytes == 0) break;
      delivery.pcm.insert(delivery.pcm.end(), data, data + bytes);
    }
    delivery.message = reader->Damage();
  } catch (const std::exception& error) {
    delivery.message = error.what();
  }
  reader->Reset();
  return delivery;
}

std::string one_line(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class DamageTable : public SorvinPipe {
 protected:
  // The intact file of `format`, encoded from `source`.
  std::string make_good(const FormatRow& format, const std::string& source) {
    const std::string good = path(std::string("good") + format.extension);
    if (*format.encode == '\0') {
      EXPECT_EQ(pipe({"convert", source, good}).status, 0);
    } else {
      std::string line = format.encode;
      line.replace(line.find("{in}"), 4, quote(source));
      line.replace(line.find("{out}"), 5, quote(good));
      EXPECT_EQ(shell(line).status, 0) << line;
    }
    return good;
  }
};

TEST_F(DamageTable, DamageIsReportedAndNothingIsMadeUp) {
  const std::string source = make_wav("source.wav", kChannels, 16, 44100, 8.0);
  long worst_memory = 0;
  for (const FormatRow& format : formats()) {
    const std::string good = make_good(format, source);
    for (const DamageRow& row : damages(format, sorvin::testing::read_file(good))) {
      SCOPED_TRACE(std::string(format.extension) + ", " + row.label);
      const std::string damaged = path(std::string("damaged") + format.extension);
      sorvin::testing::write_file(damaged, row.bytes);
      std::int64_t peer_most = 0, peer_least = kSourceFrames, peer_silence = 0;
      std::string peer_figures;
      for (const PeerDecoder& peer : format.peers) {
        const Bytes pcm = sorvin::testing::peer_output(peer, damaged);
        const std::int64_t frames = static_cast<std::int64_t>(pcm.size()) / (2 * kChannels);
        peer_most = std::max(peer_most, frames);
        peer_least = std::min(peer_least, frames);
        peer_silence = std::max(peer_silence, sorvin::testing::longest_silence(pcm, kChannels));
        peer_figures += std::string(peer.name) + " " + std::to_string(frames) + ", ";
      }

      const std::string out = path("out.wav");
      fs::remove(out);
      int status = -1;
      const long memory = sorvin::testing::peak_memory_kib(
          quote(kTool) + " convert " + quote(damaged) + " " + quote(out) + " 2>" + quote(path("err.txt")),
          path("time.txt"), &status);
      const std::string message = one_line(read_file(path("err.txt")));
      const Delivery ours = read_with_our_reader(damaged);
      const std::int64_t delivered = static_cast<std::int64_t>(ours.pcm.size()) / (2 * kChannels);
      worst_memory = std::max(worst_memory, memory);
      std::cout << format.extension << " | " << row.label << " | " << peer_figures << "Sorvin " << delivered
                << " | exit " << status << " | " << message << " | " << memory / 1024 << " MiB\n";

      EXPECT_GT(memory, 0);
      EXPECT_LT(memory, kMostMemoryKib);
      EXPECT_LE(delivered, peer_most) << "more frames than any peer recovers";
      // Silence where the damaged file itself holds it (zeroed PCM) is the file's; any other is made up.
      EXPECT_LE(sorvin::testing::longest_silence(ours.pcm, kChannels), std::max<std::int64_t>(peer_silence, 63))
          << "silence in place of audio";
      EXPECT_NE(message.find(ours.message), std::string::npos) << "the conversion and the reader tell the same";
      if (row.expected == nullptr) {
        EXPECT_EQ(status, 0) << message;
        EXPECT_EQ(delivered, peer_least) << "fewer frames than a peer, without an error";
        if (status == 0) {
          EXPECT_EQ(soxi("-s", out), std::to_string(delivered));
        }
        continue;
      }
      EXPECT_EQ(status, 1);
      EXPECT_FALSE(fs::exists(out)) << "a failed conversion left a file";
      EXPECT_NE(message.find(row.expected), std::string::npos) << message;
      // "ends early: N of M samples" (or "N samples, then the file is cut off"): N is what was delivered.
      if (message.find(" ends early: ") != std::string::npos) {
        EXPECT_NE(message.find(" ends early: " + std::to_string(delivered) + " "), std::string::npos) << message;
        EXPECT_GE(delivered, peer_least) << "the intact part is not delivered";
      }
    }
  }
  std::cout << "worst peak memory: " << worst_memory / 1024 << " MiB\n";
}

// A read error of the medium in the middle of a file (EIO from read(), as a failing disk gives it) ends
// the conversion with the system's words: it is never taken for the end of the file, and the half-made
// target is not left behind as if it were the whole.
TEST_F(DamageTable, AReadErrorIsAnErrorNeverTheEnd) {
  const std::string source = make_wav("source.wav", kChannels, 16, 44100, 8.0);
  for (const FormatRow& format : formats()) {
    SCOPED_TRACE(format.extension);
    const std::string good = make_good(format, source);
    const std::string out = path("out.wav");
    fs::remove(out);
    const Result result =
        shell("env LD_PRELOAD=" + quote(SORVIN_READ_ERROR_PRELOAD) + " SORVIN_READ_ERROR_FILE=" +
              quote(std::string("/good") + format.extension) + " SORVIN_READ_ERROR_AT=" +
              std::to_string(fs::file_size(good) / 2) + " " + quote(kTool) + " convert " + quote(good) + " " + quote(out));
    std::cout << format.extension << " | read error at the middle | exit " << result.status << " | "
              << one_line(result.err) << "\n";
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("Input/output error"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out)) << "a conversion cut by a read error left a file";
  }
}

}  // namespace

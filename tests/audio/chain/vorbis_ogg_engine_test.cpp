// The engines under the Ogg components, checked with the reference tools: the encoder and page writer make
// files ogginfo, oggdec and ffprobe accept (headers on pages of their own, an EOS page, the exact length, the
// Vorbis channel order), the packet file counts what an independent page walk counts, and the decoder
// matches oggdec on oggenc's files. Damaged files never crash or hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "audio/chain/ogg_packet_file.h"
#include "audio/chain/ogg_page_writer.h"
#include "audio/chain/vorbis_channel_order.h"
#include "audio/chain/vorbis_decoder.h"
#include "audio/chain/vorbis_encoder.h"
#include "ogg_test_support.h"

namespace sorvin {
namespace {

using namespace ogg_test;

// Each case's sample depth, channel count and rate; the same bits value sets both the sox read of
// the WAV and the encoder's input format.
struct Format {
  int bits, channels, rate;
};

// Encodes `wav` (read through sox) into `ogg` in buffers of 1024 frames.
void encode_file(const std::string& wav, const std::string& ogg, const Format& f, float quality,
                 const std::vector<VorbisCommentItem>& comments, int serial, const std::string& scratch) {
  // The WAV as raw interleaved samples at f.bits per sample. The chunk arithmetic below assumes
  // this frame layout.
  const std::vector<std::uint8_t> raw = codec_test::sox_raw(wav, f.bits, scratch);
  const VorbisChainApi api = chain_api();
  OggPageWriter writer(api, ogg, serial);
  VorbisEncoderFormat format{f.channels, f.rate, f.bits, f.bits, 0};
  // The callback gets a const packet. The local copy only gives the writer a non-const ogg_packet.
  // It is shallow, so its packet pointer still refers to the encoder's bytes, and it is handed on
  // within the callback.
  VorbisEncoder encoder(api, format, quality, comments, [&](const ogg_packet& p) {
    ogg_packet copy = p;
    writer.add_packet(copy);
  });
  // Bytes in 1024 frames. For 2 channels at 16 bits that is 1024 x 2 x 2 = 4096. The std::min
  // below shortens the last chunk to whatever remains.
  const std::size_t chunk = 1024u * static_cast<std::size_t>(f.channels * f.bits / 8);
  for (std::size_t at = 0; at < raw.size(); at += chunk) encoder.encode(raw.data() + at, std::min(chunk, raw.size() - at));
  // The encoder is finished first: its closing packets reach the writer through the callback, and
  // only then does writer.finish close the stream.
  encoder.finish();
  writer.finish();
}

// What decode_file saw: interleaved 16-bit output, the decoder's channel count and rate, the
// packet count the file reported, and the vendor string and comments from the headers.
struct Decoded {
  std::vector<std::int16_t> pcm;
  int channels = 0, rate = 0;
  std::int64_t packets = 0;
  std::string vendor;
  std::vector<std::string> comments;
};

// Feeds every packet of `ogg` to a VorbisDecoder. The first three packets go to header(), and
// every later one goes to decode(), which appends to out.pcm. `read_size` is passed on to
// OggPacketFile::open; the tests use 1024 and 333.
Decoded decode_file(const std::string& ogg, int read_size = 1024) {
  const VorbisChainApi api = chain_api();
  std::unique_ptr<OggPacketFile> file = OggPacketFile::open(api, ogg, read_size);
  VorbisDecoder decoder(api);
  Decoded out;
  // Taken from the file before any packet is read. The tests compare it with count_packets over an
  // independent page walk.
  out.packets = file->length();
  ogg_packet packet{};
  int index = 0;
  for (;;) {
    const OggPacketFile::Next next = file->next(packet);
    if (next == OggPacketFile::Next::End) break;
    // A result that is neither a packet nor the end is skipped. Reading goes on, and index does
    // not move, so the header count stays right.
    if (next != OggPacketFile::Next::Packet) continue;
    if (index++ < 3) {
      decoder.header(packet);
    } else {
      decoder.decode(packet, out.pcm);
    }
  }
  out.channels = decoder.channels();
  out.rate = decoder.sample_rate();
  out.vendor = decoder.vendor();
  out.comments = decoder.comments();
  return out;
}

TEST(VorbisOggEngine, FilesPassTheReferenceToolsAcrossFormats) {
  TempDir dir;
  // Depths of 8 to 32 bits, mono to six channels, rates of 8 kHz to 96 kHz. The six-channel case
  // brings in the low LFE tone.
  const std::vector<Format> formats = {{16, 2, 44100}, {8, 1, 8000},  {24, 2, 96000},
                                       {32, 1, 22050}, {16, 6, 48000}, {16, 3, 32000}};
  for (const Format& f : formats) {
    SCOPED_TRACE(std::to_string(f.bits) + " bits, " + std::to_string(f.channels) + " ch, " + std::to_string(f.rate));
    const std::string wav = dir.file("in.wav"), ogg = dir.file("out.ogg");
    make_sine_wav(wav, f.bits, f.channels, 0.7, f.rate, 220.0);
    // Serial 123456 is checked on the first page below.
    encode_file(wav, ogg, f, 0.3f, {}, 123456, dir.file("scratch.raw"));
    const codec_test::ToolResult info = run_tool({"ogginfo", ogg});
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(info.output.find("WARNING"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("ERROR"), std::string::npos) << info.output;
    ASSERT_TRUE(tool_ok({"oggdec", "-Q", "-o", dir.file("dec.wav"), ogg}));
    // The reference decoder's frame count must equal the input's exactly: no padding or lost
    // frames at either end.
    EXPECT_EQ(sample_count(dir.file("dec.wav")), sample_count(wav));

    const std::vector<PageInfo> pages = walk_pages(read_file(ogg));
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages.front().flags & 2, 2);
    EXPECT_EQ(pages.front().serial, 123456u);
    EXPECT_EQ(pages.back().flags & 4, 4);  // the stream ends with an EOS page
    // The last page's granule position is the total frame count, which is what lets decoders trim
    // the final block.
    EXPECT_EQ(pages.back().granule, sample_count(wav));
    // Header pages: granule 0, the third header ends its page, audio starts on a fresh page.
    std::size_t first_audio = 0;
    int headers = 0;
    while (first_audio < pages.size() && headers < 3) headers += pages[first_audio++].packets_ended;
    EXPECT_EQ(headers, 3);
    for (std::size_t i = 0; i < first_audio; ++i) EXPECT_EQ(pages[i].granule, 0) << i;
    // The third header must not run on into the first audio page.
    EXPECT_FALSE(pages[first_audio - 1].ends_open);
    ASSERT_LT(first_audio, pages.size());
    // Flag bit 1 clear: the first audio page does not continue a packet from a header page.
    EXPECT_EQ(pages[first_audio].flags & 1, 0);

    // Our own decoder: the same length and the tone of every channel in its place.
    const Decoded decoded = decode_file(ogg);
    // The output is interleaved, so its length is frames x channels.
    EXPECT_EQ(decoded.pcm.size(), static_cast<std::size_t>(sample_count(wav) * f.channels));
    EXPECT_EQ(decoded.packets, count_packets(pages));
    for (int c = 0; c < f.channels; ++c) {
      // Each channel's zero-crossing frequency must be within 6 Hz of the tone written into that
      // channel. A swapped channel would show another channel's tone.
      EXPECT_NEAR(crossing_hz(decoded.pcm, f.channels, c, f.rate), tone_hz(f.channels, c, 220.0), 6.0) << "channel " << c;
    }
  }
}

TEST(VorbisOggEngine, SixChannelsLandInVorbisOrderForOtherDecoders) {
  // ffmpeg decodes Vorbis 5.1 into the wave order again: each channel keeps its tone.
  TempDir dir;
  const std::string wav = dir.file("in.wav"), ogg = dir.file("out.ogg"), back = dir.file("back.wav");
  make_sine_wav(wav, 16, 6, 0.7, 48000, 200.0);
  encode_file(wav, ogg, {16, 6, 48000}, 0.4f, {}, 7, dir.file("scratch.raw"));
  ASSERT_TRUE(tool_ok({"ffmpeg", "-v", "error", "-y", "-i", ogg, "-c:a", "pcm_s16le", back}));
  // The ffmpeg output is read back in wave order. The tone checks then prove the encoder wrote the
  // Vorbis 5.1 order that ffmpeg expects.
  const std::vector<std::int16_t> pcm = pcm16(back, dir.file("scratch2.raw"));
  for (int c = 0; c < 6; ++c) EXPECT_NEAR(crossing_hz(pcm, 6, c, 48000), tone_hz(6, c, 200.0), 6.0) << "channel " << c;
}

TEST(VorbisOggEngine, CommentsReachVorbiscommentWithCodesExpanded) {
  TempDir dir;
  const std::string wav = dir.file("in.wav"), ogg = dir.file("out.ogg");
  make_sine_wav(wav, 16, 2, 0.3, 44100);
  const VorbisEncoderFormat format{2, 44100, 16, 16, 0};
  const std::vector<VorbisCommentItem> comments = {
      {"ARTIST", "S\xc3\xb8rvin"}, {"FORMAT", PopulateComent("%C ch %r Hz %b bit q%Q 100%% %x%", format, 0.1)}};
  EXPECT_EQ(comments[1].second, "2 ch 44100 Hz 16 bit q0.1 100% ");
  encode_file(wav, ogg, {16, 2, 44100}, 0.1f, comments, 99, dir.file("scratch.raw"));
  const codec_test::ToolResult listed = run_tool({"vorbiscomment", "-l", ogg});
  // vorbiscomment lists one NAME=value line per item. The non-ASCII artist must survive byte for
  // byte.
  EXPECT_EQ(listed.output, "ARTIST=S\xc3\xb8rvin\nFORMAT=2 ch 44100 Hz 16 bit q0.1 100% \n");
  const codec_test::ToolResult probe =
      run_tool({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels", "-of", "compact", ogg});
  EXPECT_NE(probe.output.find("sample_rate=44100|channels=2"), std::string::npos) << probe.output;
  const Decoded decoded = decode_file(ogg);
  EXPECT_EQ(decoded.comments, (std::vector<std::string>{"ARTIST=S\xc3\xb8rvin", "FORMAT=2 ch 44100 Hz 16 bit q0.1 100% "}));
  EXPECT_FALSE(decoded.vendor.empty());
  // No items: the vendor alone.
  encode_file(wav, ogg, {16, 2, 44100}, 0.1f, {}, 99, dir.file("scratch.raw"));
  // With no items, the comment header holds only the vendor, which vorbiscomment does not list.
  EXPECT_EQ(run_tool({"vorbiscomment", "-l", ogg}).output, "");
}

TEST(VorbisOggEngine, DecoderMatchesOggdecOnOggencFiles) {
  TempDir dir;
  const std::vector<std::pair<Format, std::string>> cases = {
      {{16, 2, 44100}, "0"}, {{16, 1, 22050}, "5"}, {{16, 2, 48000}, "9"}, {{16, 6, 44100}, "3"}};
  for (const auto& [f, quality] : cases) {
    SCOPED_TRACE(std::to_string(f.channels) + " ch " + std::to_string(f.rate) + " q" + quality);
    const std::string wav = dir.file("in.wav"), ogg = dir.file("ref.ogg"), ref = dir.file("ref.raw");
    codec_test::make_wav(wav, 16, f.channels, 0.6, f.rate);
    ASSERT_TRUE(tool_ok({"oggenc", "-Q", "-q", quality, "-o", ogg, wav}));
    // Raw output keeps the Vorbis channel order (oggdec's WAV output permutes 5.1 wrongly); we give wave order.
    ASSERT_TRUE(tool_ok({"oggdec", "-Q", "-R", "-b", "16", "-o", ref, ogg}));
    const std::vector<std::uint8_t> raw = read_file(ref);
    // A read size of 333 differs from the 1024 used elsewhere, so the packet file also gets reads
    // that do not match the other tests.
    const Decoded decoded = decode_file(ogg, 333);
    ASSERT_EQ(decoded.pcm.size() * 2, raw.size());
    // order[c] is the Vorbis-order index of wave channel c.
    const std::vector<int> order = vorbis_to_wave_order(f.channels);
    const std::size_t channels = static_cast<std::size_t>(f.channels);
    int worst = 0;
    for (std::size_t i = 0; i < decoded.pcm.size(); ++i) {
      // The reference sample for output index i sits in the same frame at the Vorbis position of
      // i's channel. For six channels and i = 7 that is frame 1, so the index is 6 + order[1].
      const std::size_t source = (i / channels) * channels + static_cast<std::size_t>(order[i % channels]);
      // Little-endian 16-bit sample from two bytes; the cast restores its sign.
      const int expected = static_cast<std::int16_t>(raw[2 * source] | (raw[2 * source + 1] << 8));
      worst = std::max(worst, std::abs(decoded.pcm[i] - expected));
    }
    // The two decoders may differ by at most 2 least-significant steps per sample.
    EXPECT_LE(worst, 2);
    EXPECT_EQ(decoded.packets, count_packets(walk_pages(read_file(ogg))));
  }
}

TEST(VorbisOggEngine, DamagedFilesNeitherCrashNorHang) {
  TempDir dir;
  const std::string wav = dir.file("in.wav"), good = dir.file("good.ogg");
  make_sine_wav(wav, 16, 2, 4.0, 44100);
  encode_file(wav, good, {16, 2, 44100}, 0.2f, {}, 5, dir.file("scratch.raw"));
  const std::vector<std::uint8_t> bytes = read_file(good);
  const std::vector<PageInfo> pages = walk_pages(bytes);
  ASSERT_GT(pages.size(), 5u);

  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> damaged;
  // Half the file, cut mid-stream.
  damaged.push_back({"truncated", std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)});
  std::vector<std::uint8_t> cut = bytes;
  // Removes page 4 whole, leaving a gap in the page sequence.
  cut.erase(cut.begin() + static_cast<long>(pages[4].offset), cut.begin() + static_cast<long>(pages[5].offset));
  damaged.push_back({"page cut out", cut});
  std::vector<std::uint8_t> flipped = bytes;
  // XORs every 997th byte starting at byte 100, so page checksums fail throughout.
  for (std::size_t i = 100; i < flipped.size(); i += 997) flipped[i] ^= 0x5A;
  damaged.push_back({"bit flips", flipped});
  damaged.push_back({"empty", {}});
  damaged.push_back({"garbage", std::vector<std::uint8_t>(5000, 0x4F)});
  // Only the first two pages.
  std::vector<std::uint8_t> headers_only(bytes.begin(), bytes.begin() + static_cast<long>(pages[2].offset));
  damaged.push_back({"headers only", headers_only});

  for (const auto& [name, content] : damaged) {
    SCOPED_TRACE(name);
    const std::string path = dir.file("bad.ogg");
    codec_test::write_file(path, content);
    // A damaged file may throw std::runtime_error. If it decodes, it must not yield more samples
    // than the intact file (frames x 2 channels). Any other exception, crash or hang fails the
    // test.
    try {
      const Decoded decoded = decode_file(path);
      EXPECT_LE(decoded.pcm.size(), static_cast<std::size_t>(sample_count(wav) * 2));
    } catch (const std::runtime_error&) {
    }
  }

  // A second logical stream beside the first (it begins before the first has ended): refused at the open
  // with the component's text. After the first has ended (a chained file) it is the next link.
  const std::string other = dir.file("other.ogg"), multiplexed = dir.file("multiplexed.ogg"),
                    chained = dir.file("chained.ogg");
  encode_file(wav, other, {16, 2, 44100}, 0.2f, {}, 6, dir.file("scratch.raw"));
  const std::vector<std::uint8_t> second = read_file(other);
  // Offsets of page 1 in each file: page 0 is the BOS page the test puts first, ahead of the other
  // stream's pages.
  const auto first_page = static_cast<std::ptrdiff_t>(pages.at(1).offset);
  const auto second_page = static_cast<std::ptrdiff_t>(walk_pages(second).at(1).offset);
  // Layout: the first stream's BOS page, the second's BOS page, the rest of the first, then the
  // rest of the second. The second stream therefore begins before the first one's EOS.
  std::vector<std::uint8_t> side_by_side(bytes.begin(), bytes.begin() + first_page);
  side_by_side.insert(side_by_side.end(), second.begin(), second.begin() + second_page);
  side_by_side.insert(side_by_side.end(), bytes.begin() + first_page, bytes.end());
  side_by_side.insert(side_by_side.end(), second.begin() + second_page, second.end());
  codec_test::write_file(multiplexed, side_by_side);
  try {
    decode_file(multiplexed);
    ADD_FAILURE() << "a second stream was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "ogg_stream_pagein failed.");
  }
  // Plain concatenation: the second stream starts after the first's EOS page. The packet count
  // must cover both links.
  std::vector<std::uint8_t> both = bytes;
  both.insert(both.end(), second.begin(), second.end());
  codec_test::write_file(chained, both);
  EXPECT_EQ(OggPacketFile::open(chain_api(), chained, 1024)->length(), count_packets(walk_pages(both)));
  // Not Vorbis (Ogg FLAC): packets, but no audio.
  const std::string flac = dir.file("flac.oga");
  // Ogg FLAC made by ffmpeg: its packets are counted, but the Vorbis decoder yields no samples for
  // them.
  ASSERT_TRUE(tool_ok({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "flac", flac}));
  const Decoded decoded = decode_file(flac);
  EXPECT_GT(decoded.packets, 0);
  EXPECT_TRUE(decoded.pcm.empty());
  // A missing file.
  try {
    decode_file(dir.file("missing.ogg"));
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    // The message carries the path between "Can't open file : " and " .".
    EXPECT_EQ(std::string(error.what()), "Can't open file : " + dir.file("missing.ogg") + " .");
  }
}

TEST(VorbisOggEngine, WriterReportsFilesItCannotCreateOrWrite) {
  const VorbisChainApi api = chain_api();
  try {
    // Creation fails in the constructor, and the message names the missing folder.
    OggPageWriter writer(api, "/nonexistent-folder/x.ogg", 1);
    ADD_FAILURE();
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Cannot create /nonexistent-folder/x.ogg. (the folder \"/nonexistent-folder\" does not exist)");
  }
  // Every write to /dev/full fails with "No space left on device", and the test expects that text
  // in the error.
  if (!std::ifstream("/dev/full").good()) GTEST_SKIP() << "no /dev/full";
  OggPageWriter writer(api, "/dev/full", 1);
  std::vector<std::uint8_t> data(100, 1);
  ogg_packet packet{};
  packet.packet = data.data();
  packet.bytes = 100;
  // Only the first packet carries b_o_s; it is cleared after the first add_packet, and packetno
  // counts up.
  packet.b_o_s = 1;
  try {
    for (int i = 0; i < 3; ++i) {
      packet.packetno = i;
      writer.add_packet(packet);
      packet.b_o_s = 0;
    }
    // The write error may surface in add_packet or in finish. Both sit inside the try, so either
    // passes; reaching ADD_FAILURE means no error was reported.
    writer.finish();
    ADD_FAILURE() << "a failed write went unnoticed";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Can't write file : /dev/full . (No space left on device)");
  }
}

}  // namespace
}  // namespace sorvin

// The framed Ogg packet record: its 28 header bytes field by field, and reassembly from a stream cut anywhere.
#include "audio/chain/framed_ogg_packet.h"

#include <gtest/gtest.h>

#include <numeric>

namespace sorvin {
namespace {

// The packet points into data without copying it, so data must outlive the returned packet.
ogg_packet make_packet(std::vector<std::uint8_t>& data, std::int64_t granule, std::int64_t number, int bos, int eos) {
  ogg_packet packet{};
  packet.packet = data.data();
  packet.bytes = static_cast<long>(data.size());
  packet.granulepos = granule;
  packet.packetno = number;
  packet.b_o_s = bos;
  packet.e_o_s = eos;
  return packet;
}

TEST(FramedOggPacket, HeaderIsLittleEndianFieldByField) {
  std::vector<std::uint8_t> data = {0xAA, 0xBB, 0xCC};
  // e_o_s gets 0x01020304 rather than 1, which shows the field is written whole rather than
  // reduced to a flag. packetno −2 checks the sign bytes.
  const ogg_packet packet = make_packet(data, 0x0102030405060708LL, -2, 1, 0x01020304);
  const std::vector<std::uint8_t> record = frame_ogg_packet(packet);
  const std::vector<std::uint8_t> expected = {
      3,    0,    0,    0,                                        // bytes
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,              // granulepos
      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,              // packetno -2
      1,    0,    0,    0,                                        // b_o_s
      0x04, 0x03, 0x02, 0x01,                                      // e_o_s
      0xAA, 0xBB, 0xCC};
  EXPECT_EQ(record, expected);
  // Decoding the same record must give back each field the framing wrote.
  const FramedPacketHeader header = decode_framed_header(record.data());
  EXPECT_EQ(header.bytes, 3);
  EXPECT_EQ(header.granulepos, 0x0102030405060708LL);
  EXPECT_EQ(header.packetno, -2);
  EXPECT_EQ(header.b_o_s, 1);
  EXPECT_EQ(header.e_o_s, 0x01020304);
}

struct Seen {
  std::vector<std::uint8_t> data;
  std::int64_t granule, number;
  int bos, eos;
  // The defaulted == compares the payload copy and all four header fields, so one comparison of
  // vectors checks everything delivered.
  bool operator==(const Seen&) const = default;
};

// cuts must be ascending offsets no larger than the stream, because cut − from is unsigned. A
// repeated cut feeds zero bytes. Once the final feed has sent the rest, partial() must be false,
// meaning no half-read record is held.
std::vector<Seen> feed_in_pieces(const std::vector<std::uint8_t>& stream, const std::vector<std::size_t>& cuts) {
  FramedPacketAssembler assembler;
  std::vector<Seen> seen;
  auto collect = [&](ogg_packet& p) {
    seen.push_back({std::vector<std::uint8_t>(p.packet, p.packet + p.bytes), p.granulepos, p.packetno,
                    static_cast<int>(p.b_o_s), static_cast<int>(p.e_o_s)});
  };
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    assembler.feed(stream.data() + from, cut - from, collect);
    from = cut;
  }
  assembler.feed(stream.data() + from, stream.size() - from, collect);
  EXPECT_FALSE(assembler.partial());
  return seen;
}

TEST(FramedOggPacket, ReassemblyDoesNotDependOnWhereTheStreamIsCut) {
  // The three records together make a stream of 28+40 + 28 + 28+7 = 131 bytes.
  std::vector<std::uint8_t> first(40), empty, last(7);
  std::iota(first.begin(), first.end(), 1);
  std::iota(last.begin(), last.end(), 100);
  std::vector<std::uint8_t> stream;
  for (const ogg_packet& p : {make_packet(first, 0, 0, 1, 0), make_packet(empty, -1, 1, 0, 0),
                              make_packet(last, 4410, 2, 0, 1)}) {
    const std::vector<std::uint8_t> record = frame_ogg_packet(p);
    EXPECT_EQ(record.size(), kFramedPacketHeaderBytes + static_cast<std::size_t>(p.bytes));
    stream.insert(stream.end(), record.begin(), record.end());
  }
  const std::vector<Seen> whole = feed_in_pieces(stream, {});
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_EQ(whole[0].data, first);
  EXPECT_TRUE(whole[1].data.empty());  // a 0-byte packet is a packet
  EXPECT_EQ(whole[2], (Seen{last, 4410, 2, 0, 1}));
  // A split inside the header (10 header bytes, 18 more plus some data, the rest), then every single cut
  // and byte-by-byte delivery.
  EXPECT_EQ(feed_in_pieces(stream, {10, 30}), whole);
  // Tries every single split point from 1 to 130, including cuts inside each header and inside
  // each payload.
  for (std::size_t cut = 1; cut < stream.size(); ++cut) EXPECT_EQ(feed_in_pieces(stream, {cut}), whole) << cut;
  // Cutting at every offset from 1 to 130 delivers the stream one byte per feed.
  std::vector<std::size_t> every(stream.size() - 1);
  std::iota(every.begin(), every.end(), 1);
  EXPECT_EQ(feed_in_pieces(stream, every), whole);
}

TEST(FramedOggPacket, DamagedLengthThrowsAndResets) {
  // −1 is negative, and the other length is one above the allowed maximum; each must be refused as
  // soon as the header is read.
  for (std::int32_t length : {-1, kFramedPacketMaxBytes + 1}) {
    std::vector<std::uint8_t> record(kFramedPacketHeaderBytes, 0);
    // Writes the length little-endian; for −1 each shifted byte is 0xFF.
    for (int i = 0; i < 4; ++i) record[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    FramedPacketAssembler assembler;
    EXPECT_THROW(assembler.feed(record.data(), record.size(), [](ogg_packet&) {}), FramedPacketError) << length;
    // After the throw the assembler must hold no partial record, so a later feed starts on a fresh
    // header.
    EXPECT_FALSE(assembler.partial());
  }
}

}  // namespace
}  // namespace sorvin

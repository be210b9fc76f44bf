// framed_ogg_packet.h: the record that carries one Ogg packet on the chain's binary pins (encoder to Ogg
// writer, Ogg player to decoder): a 28-byte little-endian header (int32 packet length, int64 granule
// position, int64 packet number, int32 beginning-of-stream flag, int32 end-of-stream flag), no padding,
// followed by the packet bytes. Senders put one record in each buffer; receivers reassemble records across
// buffer boundaries with FramedPacketAssembler.
// Thread: any; an assembler belongs to one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include <ogg/ogg.h>

namespace sorvin {

inline constexpr std::size_t kFramedPacketHeaderBytes = 28;
// A record announcing more packet bytes than this is damaged (an Ogg packet of a Vorbis stream is far smaller).
inline constexpr std::int32_t kFramedPacketMaxBytes = 16 * 1024 * 1024;

struct FramedPacketHeader {
  std::int32_t bytes = 0;
  std::int64_t granulepos = 0;
  std::int64_t packetno = 0;
  std::int32_t b_o_s = 0;
  std::int32_t e_o_s = 0;
};

// A record header that cannot be right: a negative length or one above kFramedPacketMaxBytes.
class FramedPacketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The record of `packet`: kFramedPacketHeaderBytes + packet.bytes bytes.
std::vector<std::uint8_t> frame_ogg_packet(const ogg_packet& packet);
// Writes the 28 header bytes for `packet` at `out`.
void encode_framed_header(const ogg_packet& packet, std::uint8_t* out);
// Reads the 28 header bytes at `in`, field by field.
FramedPacketHeader decode_framed_header(const std::uint8_t* in);

// Reassembles records from a byte stream cut anywhere.
class FramedPacketAssembler {
 public:
  // Called once per complete record; the packet's memory lives until the callback returns.
  using PacketHandler = std::function<void(ogg_packet& packet)>;

  // Consumes all `size` bytes, calling `on_packet` for each record they complete. A damaged header throws
  // FramedPacketError; the assembler is then reset (the bytes after it are not trusted).
  void feed(const std::uint8_t* data, std::size_t size, const PacketHandler& on_packet);
  // Forgets a partly received record.
  void reset();
  // Whether part of a record is held.
  bool partial() const { return header_filled_ > 0; }

 private:
  std::uint8_t header_[kFramedPacketHeaderBytes] = {};
  std::size_t header_filled_ = 0;
  FramedPacketHeader current_;
  std::vector<std::uint8_t> data_;
  std::size_t data_filled_ = 0;
};

}  // namespace sorvin

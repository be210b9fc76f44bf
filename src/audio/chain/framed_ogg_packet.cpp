/*
 * Converts between libogg packets and the length-prefixed records of the binary pins, and rebuilds
 * records from a byte stream cut at any point. frame_ogg_packet writes the header with
 * encode_framed_header and appends the packet bytes. FramedPacketAssembler::feed fills its 28-byte
 * header buffer, decodes it with decode_framed_header and checks the length, then fills data_
 * until the packet is whole and passes it to the handler. header_filled_, data_ and data_filled_
 * carry a partial record from one feed call to the next.
 */
#include "audio/chain/framed_ogg_packet.h"

#include <algorithm>
#include <cstring>

namespace sorvin {
namespace {

// Lowest byte first: value 0x0102 with bytes 4 gives 02 01 00 00.
void put_le(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get_le(const std::uint8_t* in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
  return value;
}

}  // namespace

void encode_framed_header(const ogg_packet& packet, std::uint8_t* out) {
  // The 32-bit fields go through int32 and then uint32, so a negative value keeps its
  // two's-complement bits in 4 bytes, and decode reverses the same steps.
  put_le(out + 0, static_cast<std::uint32_t>(static_cast<std::int32_t>(packet.bytes)), 4);
  put_le(out + 4, static_cast<std::uint64_t>(packet.granulepos), 8);
  put_le(out + 12, static_cast<std::uint64_t>(packet.packetno), 8);
  put_le(out + 20, static_cast<std::uint32_t>(static_cast<std::int32_t>(packet.b_o_s)), 4);
  put_le(out + 24, static_cast<std::uint32_t>(static_cast<std::int32_t>(packet.e_o_s)), 4);
}

FramedPacketHeader decode_framed_header(const std::uint8_t* in) {
  FramedPacketHeader header;
  header.bytes = static_cast<std::int32_t>(static_cast<std::uint32_t>(get_le(in + 0, 4)));
  header.granulepos = static_cast<std::int64_t>(get_le(in + 4, 8));
  header.packetno = static_cast<std::int64_t>(get_le(in + 12, 8));
  header.b_o_s = static_cast<std::int32_t>(static_cast<std::uint32_t>(get_le(in + 20, 4)));
  header.e_o_s = static_cast<std::int32_t>(static_cast<std::uint32_t>(get_le(in + 24, 4)));
  return header;
}

std::vector<std::uint8_t> frame_ogg_packet(const ogg_packet& packet) {
  // A negative length copies no packet bytes, though the header still records the length as given.
  const std::size_t bytes = packet.bytes > 0 ? static_cast<std::size_t>(packet.bytes) : 0;
  std::vector<std::uint8_t> record(kFramedPacketHeaderBytes + bytes);
  encode_framed_header(packet, record.data());
  if (bytes > 0) std::memcpy(record.data() + kFramedPacketHeaderBytes, packet.packet, bytes);
  return record;
}

void FramedPacketAssembler::reset() {
  header_filled_ = 0;
  data_filled_ = 0;
  data_.clear();
}

void FramedPacketAssembler::feed(const std::uint8_t* data, std::size_t size, const PacketHandler& on_packet) {
  std::size_t used = 0;
  while (used < size) {
    if (header_filled_ < kFramedPacketHeaderBytes) {
      const std::size_t take = std::min(kFramedPacketHeaderBytes - header_filled_, size - used);
      std::memcpy(header_ + header_filled_, data + used, take);
      header_filled_ += take;
      used += take;
      // The header is still incomplete and all input is used; the next feed resumes at
      // header_filled_.
      if (header_filled_ < kFramedPacketHeaderBytes) return;
      current_ = decode_framed_header(header_);
      // The length is checked before data_ is sized, so a damaged header never asks for more than
      // kFramedPacketMaxBytes.
      if (current_.bytes < 0 || current_.bytes > kFramedPacketMaxBytes) {
        reset();
        throw FramedPacketError("Damaged Ogg packet record: length " + std::to_string(current_.bytes));
      }
      data_.assign(static_cast<std::size_t>(current_.bytes), 0);
      data_filled_ = 0;
    }
    const std::size_t take = std::min(data_.size() - data_filled_, size - used);
    if (take > 0) std::memcpy(data_.data() + data_filled_, data + used, take);
    data_filled_ += take;
    used += take;
    // A record of length 0 passes straight through here (take 0, data_filled_ 0 equals size 0), so
    // its packet is delivered in the same pass as its header.
    if (data_filled_ < data_.size()) return;

    ogg_packet packet{};
    packet.bytes = current_.bytes;
    packet.granulepos = current_.granulepos;
    packet.packetno = current_.packetno;
    packet.b_o_s = current_.b_o_s;
    packet.e_o_s = current_.e_o_s;
    // Reset before the call, so that a handler that throws leaves the assembler at a record boundary.
    std::vector<std::uint8_t> held = std::move(data_);
    reset();
    // An empty packet still points at memory: libogg copies from the pointer it is given.
    static std::uint8_t empty_packet = 0;
    packet.packet = held.empty() ? &empty_packet : held.data();
    on_packet(packet);
  }
}

}  // namespace sorvin

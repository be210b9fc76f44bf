#pragma once
// packet_memory.h: the buffers of one write's packets, in one anonymous mapping made when the queue is made.
//
// The mapping is reserved whole but costs memory only as far as it is used; it is advised for huge pages, so
// a queue that fills once (a burn primes its cache before the drive is written) takes a page fault per
// 2 MiB instead of one per 4 KiB (on this kind of machine the faults, not the copies, were most of a burn's
// time). The bytes are whatever the last user left: nothing clears them.
//
// Ownership: owns the mapping and unmaps it when destroyed; buffers it hands out are borrowed.
// Threads: buffer() may be called from any thread; the bytes belong to whoever holds the packet.
// Failure: the constructor throws std::bad_alloc when the system refuses the mapping.

#include <cstddef>
#include <cstdint>

namespace sorvin::burner {

class PacketMemory {
 public:
  PacketMemory(std::size_t buffers, std::size_t buffer_bytes);
  ~PacketMemory();
  PacketMemory(const PacketMemory&) = delete;
  PacketMemory& operator=(const PacketMemory&) = delete;

  std::uint8_t* buffer(std::size_t index) const { return base_ + index * buffer_bytes_; }

 private:
  std::uint8_t* mapping_ = nullptr;
  std::size_t mapping_bytes_ = 0;
  std::uint8_t* base_ = nullptr;  // the first buffer, at a huge-page boundary
  std::size_t buffer_bytes_ = 0;
};

}  // namespace sorvin::burner

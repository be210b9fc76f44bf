#pragma once
// md5_stream.h: TMD5Stream, an MD5 digest (RFC 1321) fed like a write-only stream.
// Write adds bytes; GetDigest answers the 16-byte digest and starts over; GetDigestString answers it as 32
// upper-case hexadecimal characters, digest byte 0 first. Read answers 0; Seek answers the bytes added.
// Plain value; one thread at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvin::burner {

class TMD5Stream {
 public:
  TMD5Stream() { Initialize(); }

  void Initialize();
  void AddByte(std::uint8_t byte);
  std::size_t Write(const void* Buffer, std::size_t Count);
  std::size_t Read(void*, std::size_t) { return 0; }
  std::int64_t Seek(std::int64_t, int) const { return static_cast<std::int64_t>(BlockCount * 64 + BufCount); }
  std::array<std::uint8_t, 16> GetDigest();
  std::string GetDigestString();

 private:
  void UpdateDigest(const std::uint8_t* block);

  std::uint64_t BlockCount = 0;  // 64-byte blocks processed
  std::uint32_t BufCount = 0;    // bytes in the current block
  std::array<std::uint8_t, 64> Buffer{};
  std::uint32_t A = 0, B = 0, C = 0, D = 0;
};

}  // namespace sorvin::burner

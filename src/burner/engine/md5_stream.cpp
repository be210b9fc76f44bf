#include "burner/engine/md5_stream.h"

#include <cstring>

namespace sorvin::burner {
namespace {

constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

inline std::uint32_t rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

}  // namespace

void TMD5Stream::Initialize() {
  BlockCount = 0;
  BufCount = 0;
  Buffer.fill(0);
  A = 0x67452301;
  B = 0xefcdab89;
  C = 0x98badcfe;
  D = 0x10325476;
}

void TMD5Stream::UpdateDigest(const std::uint8_t* block) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = static_cast<std::uint32_t>(block[i * 4]) | (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
           (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
  }
  std::uint32_t a = A, b = B, c = C, d = D;
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const std::uint32_t next = b + rotl(a + f + kT[i] + m[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  A += a;
  B += b;
  C += c;
  D += d;
  ++BlockCount;
}

void TMD5Stream::AddByte(std::uint8_t byte) {
  Buffer[BufCount++] = byte;
  if (BufCount == 64) {
    UpdateDigest(Buffer.data());
    BufCount = 0;
  }
}

std::size_t TMD5Stream::Write(const void* data, std::size_t Count) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t left = Count;
  while (left > 0 && BufCount != 0) {
    AddByte(*p++);
    --left;
  }
  while (left >= 64) {  // whole blocks straight from the caller's bytes
    UpdateDigest(p);
    p += 64;
    left -= 64;
  }
  while (left > 0) {
    AddByte(*p++);
    --left;
  }
  return Count;
}

std::array<std::uint8_t, 16> TMD5Stream::GetDigest() {
  const std::uint64_t bits = (BlockCount * 64 + BufCount) * 8;
  AddByte(0x80);
  while (BufCount != 56) AddByte(0);
  for (int i = 0; i < 8; ++i) AddByte(static_cast<std::uint8_t>(bits >> (8 * i)));
  std::array<std::uint8_t, 16> digest{};
  const std::uint32_t words[4] = {A, B, C, D};
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) digest[w * 4 + i] = static_cast<std::uint8_t>(words[w] >> (8 * i));
  Initialize();
  return digest;
}

std::string TMD5Stream::GetDigestString() {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : GetDigest()) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace sorvin::burner

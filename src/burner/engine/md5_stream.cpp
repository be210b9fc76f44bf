/*
 * Computes an MD5 digest over data written in pieces. Initialize sets the four state words and
 * empties the 64-byte Buffer. Write keeps a partial block in Buffer and hashes whole blocks
 * directly from the caller's memory through UpdateDigest, which adds one block into A to D and
 * counts it in BlockCount. GetDigest pads the message, writes out A to D, and calls Initialize, so
 * the stream is ready for a new message.
 */
#include "burner/engine/md5_stream.h"

#include <cstring>

namespace sorvin::burner {
namespace {

// One constant per step: step i adds kT[i].
constexpr std::uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Every shift count passed here is between 4 and 23, so the shift by 32 - c never reaches 32.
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
  // Each 4-byte group of the block is read as a little-endian word.
  for (int i = 0; i < 16; ++i) {
    m[i] = static_cast<std::uint32_t>(block[i * 4]) | (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
           (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) | (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
  }
  // The state is worked on in copies and added back only after all 64 steps.
  std::uint32_t a = A, b = B, c = C, d = D;
  // The four rounds of RFC 1321 3.4, written out step by step (the compiler keeps everything in registers).
  // x is the word the step before computed: w + k + t is summed first, so only f(x, y, z) waits for it.
  const auto step = [](auto f, std::uint32_t& w, std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t k,
                       std::uint32_t t, int s) { w = x + rotl(f(x, y, z) + (w + k + t), s); };
  const auto F = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); };
  // (x & z) | (y & ~z), added: the two parts share no bit, and y & ~z need not wait for x.
  const auto G = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (y & ~z) + (x & z); };
  const auto H = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; };
  const auto I = [](std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); };
#pragma GCC unroll 4
  // Round one takes the message words in order.
  for (int i = 0; i < 16; i += 4) {
    step(F, a, b, c, d, m[i], kT[i], 7);
    step(F, d, a, b, c, m[i + 1], kT[i + 1], 12);
    step(F, c, d, a, b, m[i + 2], kT[i + 2], 17);
    step(F, b, c, d, a, m[i + 3], kT[i + 3], 22);
  }
#pragma GCC unroll 4
  for (int i = 16; i < 32; i += 4) {
    // Round two picks words with (5i+1) mod 16. For i = 16 the four steps use words 1, 6, 11 and
    // 0.
    step(G, a, b, c, d, m[(5 * i + 1) % 16], kT[i], 5);
    step(G, d, a, b, c, m[(5 * i + 6) % 16], kT[i + 1], 9);
    step(G, c, d, a, b, m[(5 * i + 11) % 16], kT[i + 2], 14);
    step(G, b, c, d, a, m[(5 * i + 16) % 16], kT[i + 3], 20);
  }
#pragma GCC unroll 4
  for (int i = 32; i < 48; i += 4) {
    // Round three uses (3i+5) mod 16. For i = 32 the steps use words 5, 8, 11 and 14.
    step(H, a, b, c, d, m[(3 * i + 5) % 16], kT[i], 4);
    step(H, d, a, b, c, m[(3 * i + 8) % 16], kT[i + 1], 11);
    step(H, c, d, a, b, m[(3 * i + 11) % 16], kT[i + 2], 16);
    step(H, b, c, d, a, m[(3 * i + 14) % 16], kT[i + 3], 23);
  }
#pragma GCC unroll 4
  for (int i = 48; i < 64; i += 4) {
    // Round four uses 7i mod 16. For i = 48 the steps use words 0, 7, 14 and 5.
    step(I, a, b, c, d, m[(7 * i) % 16], kT[i], 6);
    step(I, d, a, b, c, m[(7 * i + 7) % 16], kT[i + 1], 10);
    step(I, c, d, a, b, m[(7 * i + 14) % 16], kT[i + 2], 15);
    step(I, b, c, d, a, m[(7 * i + 21) % 16], kT[i + 3], 21);
  }
  A += a;
  B += b;
  C += c;
  D += d;
  // GetDigest derives the message length from BlockCount, so every hashed block must be counted
  // here.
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
  // A partly filled buffer is topped up first, so later whole blocks stay aligned with the
  // message's 64-byte boundaries.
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
  // Every byte is taken, so the answer is always Count.
  return Count;
}

std::array<std::uint8_t, 16> TMD5Stream::GetDigest() {
  // The length is taken before padding, because padding also goes through AddByte. Example: with
  // 60 bytes buffered, 0x80 makes 61, zeros fill to 64 and flush a block, and more zeros then fill
  // to 56.
  const std::uint64_t bits = (BlockCount * 64 + BufCount) * 8;
  AddByte(0x80);
  while (BufCount != 56) AddByte(0);
  // The bit length is written low byte first. Its eighth byte brings BufCount to 64 and triggers
  // the final block.
  for (int i = 0; i < 8; ++i) AddByte(static_cast<std::uint8_t>(bits >> (8 * i)));
  std::array<std::uint8_t, 16> digest{};
  const std::uint32_t words[4] = {A, B, C, D};
  // Each state word is output low byte first, A first.
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) digest[w * 4 + i] = static_cast<std::uint8_t>(words[w] >> (8 * i));
  // After this reset, a second GetDigest with no Write in between answers the digest of empty
  // input.
  Initialize();
  return digest;
}

std::string TMD5Stream::GetDigestString() {
  // Gives 32 uppercase hexadecimal characters, two per digest byte, high nibble first.
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (std::uint8_t byte : GetDigest()) {
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  return text;
}

}  // namespace sorvin::burner

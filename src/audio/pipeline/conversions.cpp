/*
 * Converts float and double samples in place to 32-bit integers, counting clipped samples, and
 * offers GUID comparison and split-at-delimiter text helpers; every function works on its
 * arguments alone.
 */
#include "audio/pipeline/conversions.h"

#include <cmath>
#include <cstring>

namespace sorvin {
namespace {

// The order matters: NaN fails both range tests and reaches isnan, giving 0; inside (-1, 1) floor
// keeps the result at or above -2147483647, e.g. 0.5 gives 1073741823 and -0.5 gives -1073741824.
std::int32_t float_to_int32(double value) {
  if (value >= 1.0) return INT32_MAX;
  if (value <= -1.0) return INT32_MIN;
  if (std::isnan(value)) return 0;
  return static_cast<std::int32_t>(std::floor(value * 2147483647.0));
}

}  // namespace

std::size_t ConvertIEEEFloatTo32(void* Buffer, std::size_t Size, std::vector<std::uint32_t>* beyond) {
  auto* bytes = static_cast<unsigned char*>(Buffer);
  // Trailing bytes beyond a whole double are ignored; Size 20 converts two samples.
  const std::size_t count = Size / 8;
  std::size_t clipped = 0;
  // Reading sample i (8 bytes at 8i) before writing result i (4 bytes at 4i) never overwrites an
  // unread sample, so the conversion is safe in place going forwards.
  for (std::size_t i = 0; i < count; ++i) {
    double value;
    std::memcpy(&value, bytes + i * 8, sizeof value);
    // NaN is never counted, since both comparisons fail for it.
    if (BeyondFullScale(value)) {
      ++clipped;
      if (beyond != nullptr) beyond->push_back(static_cast<std::uint32_t>(i));
    }
    const std::int32_t result = float_to_int32(value);
    std::memcpy(bytes + i * 4, &result, sizeof result);
  }
  return clipped;
}

std::size_t ConvertShortIEEEFloatTo32(void* Buffer, std::size_t Size, std::vector<std::uint32_t>* beyond) {
  auto* bytes = static_cast<unsigned char*>(Buffer);
  const std::size_t count = Size / 4;
  std::size_t clipped = 0;
  for (std::size_t i = 0; i < count; ++i) {
    float value;
    std::memcpy(&value, bytes + i * 4, sizeof value);
    if (BeyondFullScale(value)) {
      ++clipped;
      if (beyond != nullptr) beyond->push_back(static_cast<std::uint32_t>(i));
    }
    const std::int32_t result = float_to_int32(value);
    std::memcpy(bytes + i * 4, &result, sizeof result);
  }
  return clipped;
}

bool GUIDSEqual(const void* G1, const void* G2) { return std::memcmp(G1, G2, 16) == 0; }

// With '=' and "a=b=c", GetLeftOf gives "a" and GetRightOf gives "b=c".
std::string GetLeftOf(char Delim, const std::string& S) {
  const auto at = S.find(Delim);
  return at == std::string::npos ? std::string() : S.substr(0, at);
}

std::string GetRightOf(char Delim, const std::string& S) {
  const auto at = S.find(Delim);
  return at == std::string::npos ? std::string() : S.substr(at + 1);
}

}  // namespace sorvin

// conversions.h: small sample and text helpers shared by several readers.
// Pure functions, any thread; they never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvin {

// Converts Size / 8 doubles at Buffer, in place, into 32-bit signed integers packed from the start of
// the buffer: >= 1 gives 0x7FFFFFFF, <= -1 gives INT32_MIN, anything else floor(v * 2147483647).
// A Size below 8 does nothing. Buffer needs no particular alignment. Returns the count of samples beyond
// full scale (above 1 or below -1), which the integers clip; `beyond`, when given, receives their indexes.
std::size_t ConvertIEEEFloatTo32(void* Buffer, std::size_t Size, std::vector<std::uint32_t>* beyond = nullptr);

// The same for Size / 4 floats, each replaced in place by its 32-bit integer.
std::size_t ConvertShortIEEEFloatTo32(void* Buffer, std::size_t Size, std::vector<std::uint32_t>* beyond = nullptr);

// Whether a float sample lies beyond full scale (above 1 or below -1): an integer format clips it.
inline bool BeyondFullScale(double value) { return value > 1.0 || value < -1.0; }

// Byte-wise equality of two 16-byte GUIDs.
bool GUIDSEqual(const void* G1, const void* G2);

// The part of S before / after the first Delim; empty when Delim does not occur.
std::string GetLeftOf(char Delim, const std::string& S);
std::string GetRightOf(char Delim, const std::string& S);

}  // namespace sorvin

#pragma once
// udf_strings.h: the small recurring UDF fields: OSTA compressed unicode and dstrings (UDF 2.1.1, 2.1.3),
// the CS0 charspec (2.1.2), entity identifiers (ECMA-167 1/7.4, UDF 2.1.5) and timestamps (1/7.3).
//
// Pure functions over caller-owned buffers. Any thread. Texts too long for a field are cut at a whole
// character (never inside a surrogate pair), so nothing is written past a field.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvin::burner {

// UDF revision the structures follow (1.50; partition contents "+NSR02").
inline constexpr std::uint16_t kUdfRevision = 0x0150;

// OSTA compressed unicode of `text` into at most max_bytes bytes: compression ID 16 (big-endian pairs), or
// ID 8 (one byte per unit) when that is needed to fit and every unit is below 0x100. Answers the bytes
// written (0 for empty text).
int compression_id(std::u16string_view text, std::size_t max_bytes);
std::size_t compress_unicode(std::u16string_view text, std::uint8_t* out, std::size_t max_bytes);

// The UTF-16 units of `text` that compress_unicode keeps within max_bytes.
std::size_t compressed_units_that_fit(std::u16string_view text, std::size_t max_bytes);

// A dstring field of field_bytes: the compressed text, zero bytes, its byte count in the last byte.
void put_dstring(std::uint8_t* out, std::size_t field_bytes, std::u16string_view text);

// A 64-byte charspec: type 0 (CS0), "OSTA Compressed Unicode".
void put_osta_charspec(std::uint8_t* out);

enum class RegidSuffix {
  Implementation,  // implementation identifier: OS class 6, rest 0
  Domain,          // domain identifier: UDF revision, then the domain flags byte
  UdfIdentifier,   // UDF identifier: UDF revision, then the given byte (OS class)
};

// A 32-byte entity identifier: flags 0, identifier (at most 23 bytes), suffix.
void put_regid(std::uint8_t* out, std::string_view identifier, RegidSuffix suffix, std::uint8_t suffix_byte = 0);

// The implementation identifier this system writes: "*Sorvin DiscUDF".
void put_implementation_regid(std::uint8_t* out);

// A 12-byte timestamp of UTC seconds since 1970-01-01: type 1, offset 0 (0x1000), Gregorian date, hundredths
// and microseconds 0.
void put_udf_timestamp(std::uint8_t* out, std::int64_t utc_seconds);

}  // namespace sorvin::burner

/*
 * Encodes the small recurring UDF fields into caller-owned buffers: compressed unicode text,
 * dstrings, the CS0 charspec, entity identifiers and timestamps. compress_unicode asks
 * compression_id and compressed_units_that_fit, so the chosen width and the cut point always
 * agree. put_dstring builds on compress_unicode and keeps the last byte for the length.
 * put_udf_timestamp turns seconds into a date through civil_from_days.
 */
#include "burner/engine/udf_strings.h"

#include <algorithm>
#include <cstring>

#include "burner/engine/iso9660_fields.h"

namespace sorvin::burner {
namespace {

// True when every unit is below 0x100, so compression ID 8 can store each unit in one byte.
bool fits_in_byte(std::u16string_view text) {
  for (char16_t unit : text) {
    if (unit > 0xFF) return false;
  }
  return true;
}

// A cut right after a high surrogate would split a pair.
bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// Days since 1970-01-01 of a Gregorian date, and back (the civil-from-days algorithm).
void civil_from_days(std::int64_t days, int& year, unsigned& month, unsigned& day) {
  // Moves the epoch from 1970-01-01 to 0000-03-01, so February and its leap day end the year. Day
  // 0 traces to era 4, doe 135080, yoe 369, doy 306, mp 10, which gives 1970-01-01.
  days += 719468;
  // Floor division into 400-year eras of 146097 days, also for negative days.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February (mp 10 and 11) belong to the next civil year.
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

// Compression ID 16 (the form the engine always wrote), unless the text then does not fit while every
// unit fits one byte: ID 8 holds twice as many characters.
int compression_id(std::u16string_view text, std::size_t max_bytes) {
  // 100 byte-sized units in 128 bytes need 201 bytes at ID 16, so ID 8 is chosen; the same text in
  // 256 bytes stays at ID 16.
  return (1 + 2 * text.size() <= max_bytes || !fits_in_byte(text)) ? 16 : 8;
}

std::size_t compressed_units_that_fit(std::u16string_view text, std::size_t max_bytes) {
  if (text.empty() || max_bytes < 2) return 0;
  const std::size_t unit_bytes = compression_id(text, max_bytes) == 16 ? 2 : 1;
  // One byte goes to the compression ID: 200 byte-sized units in 128 bytes keep 127.
  std::size_t units = std::min(text.size(), (max_bytes - 1) / unit_bytes);
  // A trailing high surrogate is dropped only when the text was cut.
  if (units < text.size() && units > 0 && is_high_surrogate(text[units - 1])) --units;
  return units;
}

std::size_t compress_unicode(std::u16string_view text, std::uint8_t* out, std::size_t max_bytes) {
  const std::size_t units = compressed_units_that_fit(text, max_bytes);
  // Empty text writes nothing, not even the compression ID byte.
  if (units == 0) return 0;
  const bool narrow = compression_id(text, max_bytes) == 8;
  out[0] = narrow ? 8 : 16;
  std::size_t at = 1;
  for (std::size_t i = 0; i < units; ++i) {
    if (narrow) {
      out[at++] = static_cast<std::uint8_t>(text[i]);
    } else {
      // ID 16 stores each unit big-endian.
      out[at++] = static_cast<std::uint8_t>(text[i] >> 8);
      out[at++] = static_cast<std::uint8_t>(text[i]);
    }
  }
  return at;
}

void put_dstring(std::uint8_t* out, std::size_t field_bytes, std::u16string_view text) {
  std::memset(out, 0, field_bytes);
  // field_bytes must be at least 1; its last byte is kept back for the length.
  const std::size_t used = compress_unicode(text, out, field_bytes - 1);
  out[field_bytes - 1] = static_cast<std::uint8_t>(used);
}

void put_osta_charspec(std::uint8_t* out) {
  std::memset(out, 0, 64);
  static constexpr char kOsta[] = "OSTA Compressed Unicode";
  // Byte 0 stays 0, the CS0 type; the literal's terminating zero is not copied.
  std::memcpy(out + 1, kOsta, sizeof kOsta - 1);
}

void put_regid(std::uint8_t* out, std::string_view identifier, RegidSuffix suffix, std::uint8_t suffix_byte) {
  std::memset(out, 0, 32);
  // Byte 0 (flags) stays 0; the identifier fills at most bytes 1 to 23.
  std::memcpy(out + 1, identifier.data(), std::min<std::size_t>(identifier.size(), 23));
  std::uint8_t* tail = out + 24;
  switch (suffix) {
    case RegidSuffix::Implementation:
      tail[0] = 6;  // OS class (as the engine always wrote it)
      break;
    case RegidSuffix::Domain:
    case RegidSuffix::UdfIdentifier:
      // Little-endian revision, then the caller's byte; bytes 27 to 31 stay zero.
      put_le16(tail, kUdfRevision);
      tail[2] = suffix_byte;
      break;
  }
}

void put_implementation_regid(std::uint8_t* out) { put_regid(out, "*Sorvin DiscUDF", RegidSuffix::Implementation); }

void put_udf_timestamp(std::uint8_t* out, std::int64_t utc_seconds) {
  std::memset(out, 0, 12);
  // Floor division: -1 second gives day -1 and 86399 seconds, that is 1969-12-31 23:59:59.
  std::int64_t days = utc_seconds / 86400;
  std::int64_t rest = utc_seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int year = 0;
  unsigned month = 0, day = 0;
  civil_from_days(days, year, month, day);
  put_le16(out + 0, 0x1000);  // type 1 (local time), offset 0 from UTC
  put_le16(out + 2, static_cast<std::uint16_t>(year));
  out[4] = static_cast<std::uint8_t>(month);
  out[5] = static_cast<std::uint8_t>(day);
  out[6] = static_cast<std::uint8_t>(rest / 3600);
  out[7] = static_cast<std::uint8_t>(rest / 60 % 60);
  out[8] = static_cast<std::uint8_t>(rest % 60);
}

}  // namespace sorvin::burner

/*
 * Parses textual property values into integers, Booleans and reals, and builds the range messages;
 * every bad value raises EAudioException whose text names the property and quotes the value.
 */
#include "audio/pipeline/property_value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "audio/pipeline/audio_exception.h"

namespace sorvin {

namespace {

// std::errc() for a whole integer, result_out_of_range for one beyond 64 bits, invalid_argument otherwise.
std::errc parse_int64(const std::string& value, std::int64_t& result) {
  const char* begin = value.data();
  const char* end = value.data() + value.size();
  // from_chars rejects a leading '+', so it is skipped here; a lone "+" then leaves an empty range
  // and is invalid.
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, result);
  // Trailing text such as "12x" stops short of end and is invalid; a number too long for 64 bits
  // is consumed whole, so its out-of-range error comes through.
  if (begin == end || stop != end) return std::errc::invalid_argument;
  return error;
}

}  // namespace

std::int64_t property_int64(const std::string& name, const std::string& value) {
  std::int64_t result = 0;
  // Overflow gets the same not-valid-integer text as malformed input.
  if (parse_int64(value, result) != std::errc()) {
    throw EAudioException("'" + value + "' is not a valid integer value for " + name);
  }
  return result;
}

bool property_bool(const std::string& name, const std::string& value) {
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Matching is case-insensitive but exact, so "TRUE" passes and " yes" raises.
  if (lower == "1" || lower == "true" || lower == "yes") return true;
  if (lower == "0" || lower == "false" || lower == "no") return false;
  throw EAudioException("'" + value + "' is not a valid Boolean value for " + name);
}

std::string setting_out_of_range(const std::string& name, const std::string& range, const std::string& value) {
  return name + " must be " + range + ", not " + value;
}

std::string number_words(double value) {
  if (std::isnan(value)) return "nan";
  std::ostringstream out;
  out << value;
  return out.str();
}

std::string range_words(double low, double high) { return number_words(low) + " to " + number_words(high); }

std::int64_t property_int_within(const std::string& name, const std::string& value, std::int64_t low,
                                 std::int64_t high, const std::string& range) {
  std::int64_t number = 0;
  const std::errc parsed = parse_int64(value, number);
  // Malformed text goes back through property_int64 only for its message; overflow falls through
  // to the range message below.
  if (parsed == std::errc::invalid_argument) return property_int64(name, value);  // raises its text
  if (parsed != std::errc() || number < low || number > high) {
    throw EAudioException(
        setting_out_of_range(name, range.empty() ? std::to_string(low) + " to " + std::to_string(high) : range, value));
  }
  return number;
}

double property_real_within(const std::string& name, const std::string& value, double low, double high,
                            const std::string& range) {
  char* end = nullptr;
  const double number = std::strtod(value.c_str(), &end);
  // strtod skips leading whitespace and stops at trailing text, so both are rejected here.
  if (value.empty() || end == nullptr || *end != '\0' || std::isspace(static_cast<unsigned char>(value[0])))
    throw EAudioException("'" + value + "' is not a valid value for " + name);
  // Written negated so NaN, which fails every comparison, is rejected.
  if (!(number >= low && number <= high))
    throw EAudioException(setting_out_of_range(name, range.empty() ? range_words(low, high) : range, value));
  return number;
}

}  // namespace sorvin

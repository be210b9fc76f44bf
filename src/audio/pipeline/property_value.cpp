#include "audio/pipeline/property_value.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "audio/pipeline/audio_exception.h"

namespace sorvin {

std::int64_t property_int64(const std::string& name, const std::string& value) {
  std::int64_t result = 0;
  const char* begin = value.data();
  const char* end = value.data() + value.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, result);
  if (begin == end || error != std::errc() || stop != end) {
    throw EAudioException("'" + value + "' is not a valid integer value for " + name);
  }
  return result;
}

bool property_bool(const std::string& name, const std::string& value) {
  std::string lower = value;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "1" || lower == "true" || lower == "yes") return true;
  if (lower == "0" || lower == "false" || lower == "no") return false;
  throw EAudioException("'" + value + "' is not a valid Boolean value for " + name);
}

}  // namespace sorvin

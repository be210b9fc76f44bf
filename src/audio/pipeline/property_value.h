// property_value.h: parsing of published property values given as text (sorvin-pipe --set NAME=VALUE).
// Any thread. A value that does not parse raises EAudioException naming the value and the property.
#pragma once

#include <cstdint>
#include <string>

namespace sorvin {

std::int64_t property_int64(const std::string& name, const std::string& value);
// "1"/"0", "true"/"false", "yes"/"no" (any case).
bool property_bool(const std::string& name, const std::string& value);

}  // namespace sorvin

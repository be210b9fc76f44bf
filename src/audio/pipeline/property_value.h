// property_value.h: parsing of published property values given as text (sorvin-pipe --set NAME=VALUE), and
// the words with which a setting out of its range is refused (by the text here and by the writers when they
// start, so that both say the same).
// Any thread. A value that does not parse, or lies outside the property's range, raises EAudioException
// naming the value and the property.
#pragma once

#include <cstdint>
#include <string>

namespace sorvin {

std::int64_t property_int64(const std::string& name, const std::string& value);
// "1"/"0", "true"/"false", "yes"/"no" (any case).
bool property_bool(const std::string& name, const std::string& value);

// "BlockSize must be 16 to 4608, not 5000": why a setting is refused. `range` is the words after "must be".
std::string setting_out_of_range(const std::string& name, const std::string& range, const std::string& value);
// "LOW to HIGH", with reals in their shortest form ("-0.1 to 1").
std::string range_words(double low, double high);
// A number as setting_out_of_range shows it: an integer without a point, "nan" for not a number.
std::string number_words(double value);

// An integer from low to high; `range` words it when "LOW to HIGH" does not say it all. Outside the range
// (or too large to read) it raises EAudioException with setting_out_of_range.
std::int64_t property_int_within(const std::string& name, const std::string& value, std::int64_t low,
                                 std::int64_t high, const std::string& range = "");
// A real number from low to high (not a number and infinities are outside it), likewise.
double property_real_within(const std::string& name, const std::string& value, double low, double high,
                            const std::string& range = "");

}  // namespace sorvin

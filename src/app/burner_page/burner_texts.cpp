/*
 * Maps engine status codes and disc type values to page lines by index into BurnerStatusTexts,
 * with out-of-range values falling back to the first entry of their range. Formats numbers and
 * elapsed times the same way in every locale.
 */
#include "app/burner_page/burner_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sorvin::burner_page {

std::string status_text(std::uint16_t status) { return BurnerStatusTexts[status <= 11 ? status : 0]; }

// Disc type values 0 to 22 land at 12 to 34: a value of 5 gives index 17, "mtDVDR".
std::string medium_name(int disc_is) { return BurnerStatusTexts[12 + (disc_is >= 0 && disc_is <= 22 ? disc_is : 0)]; }

std::string format_number(double value, int decimals, bool grouping) {
  const double scale = std::pow(10.0, decimals);
  // A tiny bias keeps values such as 0.125 (stored a hair below) rounding away from zero, as the
  // decimal forms of the page do.
  const double scaled = std::round(std::fabs(value) * scale * (1.0 + 1e-12));
  // A value that rounds to zero prints without a minus: -0.001 at two decimals gives "0.00".
  const bool negative = value < 0 && scaled > 0;
  const auto whole = static_cast<unsigned long long>(scaled / scale);
  const auto fraction = static_cast<unsigned long long>(scaled - static_cast<double>(whole) * scale);
  std::string digits = std::to_string(whole);
  if (grouping) {
    // Commas go in from the right, so "1234567" becomes "1,234,567".
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  }
  std::string text = (negative ? "-" : "") + digits;
  if (decimals > 0) {
    std::string part = std::to_string(fraction);
    // Leading zeros pad the fraction: a fraction of 5 at two decimals gives ".05".
    text += "." + std::string(static_cast<std::size_t>(decimals) - std::min(part.size(), static_cast<std::size_t>(decimals)), '0') + part;
  }
  return text;
}

std::string elapsed_text(std::uint32_t elapsed_ms) {
  const std::uint32_t minutes = elapsed_ms / 60000;
  const std::uint32_t seconds = elapsed_ms / 1000 - minutes * 60;
  return std::to_string(minutes) + "min " + std::to_string(seconds) + "s";
}

}  // namespace sorvin::burner_page

/*
 * Parses the equaliser command-line options into a BandOptions and builds them onto a
 * TSigGraphicEqualizer. Each command's argument loop calls take_band_option with its shared index;
 * the function either consumes the option and its value or returns false so the caller can try its
 * own options. Every parse failure throws std::invalid_argument with the text to show. apply then
 * replaces the equaliser's bands with the chosen frequencies at position 30, applies each --band
 * in the given order, and sets order, window and alpha.
 */
#include "band_options.h"

#include <cstdlib>
#include <stdexcept>

namespace sorvin::chain_tool {

double parse_number(const std::string& text, const std::string& what) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so *end != '\0' rejects trailing text such
  // as "12x"; an empty string is rejected separately because strtod would consume nothing and give
  // 0.
  if (text.empty() || end == nullptr || *end != '\0') throw std::invalid_argument("invalid " + what + ": " + text);
  return v;
}

long long parse_integer(const std::string& text, const std::string& what) {
  char* end = nullptr;
  // Base 10 only, so "0x10" stops at the 'x' and is rejected.
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || end == nullptr || *end != '\0') throw std::invalid_argument("invalid " + what + ": " + text);
  return v;
}

std::pair<double, int> parse_band_position(const std::string& text) {
  // The first '=' splits the text, so "1000=25" gives {1000, 25}; a second '=' goes to the integer
  // parse and fails there.
  const auto eq = text.find('=');
  if (eq == std::string::npos) throw std::invalid_argument("expected HZ=POSITION: " + text);
  return {parse_number(text.substr(0, eq), "band frequency"),
          static_cast<int>(parse_integer(text.substr(eq + 1), "band position"))};
}

namespace {
const std::string& value_of(const std::vector<std::string>& args, std::size_t& i) {
  // Checks that a value follows before advancing, so i ends on the consumed value and the caller's
  // ++i moves past it.
  if (i + 1 >= args.size()) throw std::invalid_argument("missing value for " + args[i]);
  return args[++i];
}
}  // namespace

bool take_band_option(const std::vector<std::string>& args, std::size_t& i, BandOptions& options) {
  const std::string& a = args[i];
  if (a == "--bands") {
    // Each --bands replaces the default ten and any earlier list rather than adding to them.
    options.frequencies.clear();
    std::string list = value_of(args, i);
    std::size_t start = 0;
    // Looping while start <= size means a trailing comma yields an empty last item, which
    // parse_number rejects; "100,,200" fails the same way.
    while (start <= list.size()) {
      const auto comma = list.find(',', start);
      const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      options.frequencies.push_back(parse_number(item, "band frequency"));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (a == "--band") {
    options.positions.push_back(parse_band_position(value_of(args, i)));
  } else if (a == "--order") {
    options.order = static_cast<int>(parse_integer(value_of(args, i), "order"));
  } else if (a == "--window") {
    const std::string& w = value_of(args, i);
    static const std::pair<const char*, TDspWindowType> names[] = {
        {"rect", wtRect}, {"bartlett", wtBartlett}, {"blackman", wtBlackman},
        {"hamming", wtHamming}, {"hanning", wtHanning}, {"kaiser", wtKaiser}};
    bool found = false;
    for (auto [name, type] : names)
      if (w == name) {
        options.window = type;
        found = true;
      }
    if (!found) throw std::invalid_argument("unknown window: " + w);
  } else if (a == "--alpha") {
    options.alpha = parse_number(value_of(args, i), "alpha");
  } else {
    return false;
  }
  return true;
}

void set_position(TSigGraphicEqualizer& eq, double hz, int position) {
  for (std::size_t i = 0; i < eq.Channels().Count(); ++i) {
    auto& band = eq.Channels().Items(i);
    // Frequencies are compared exactly, so --band must give the same value as the band list
    // ("31.25", not "31.3"); the first matching band is changed.
    if (band.Frequency() == hz) {
      band.Coefficient(coefficient_of_position(position));
      return;
    }
  }
  throw std::invalid_argument("no band at " + std::to_string(hz) + " Hz");
}

void apply(const BandOptions& options, TSigGraphicEqualizer& eq) {
  eq.Channels().Clear();
  for (double f : options.frequencies) {
    auto& band = eq.Channels().AddItem();
    band.Frequency(f);
    // Every band starts at position 30, coefficient (40 - 30) x 0.1 = 1.0.
    band.Coefficient(coefficient_of_position(30));
  }
  // Positions apply in command-line order, so a later --band for the same frequency wins; an
  // unknown frequency throws from set_position.
  for (auto [hz, position] : options.positions) set_position(eq, hz, position);
  eq.Order(options.order);
  eq.WindowType(options.window);
  eq.Alpha(options.alpha);
}

}  // namespace sorvin::chain_tool

// band_options.h: the equaliser options shared by the sorvin-chain commands.
//   --bands HZ,...         the bands (default: the window's ten, 31.25 to 16000 Hz)
//   --band HZ=POSITION     a band's bar position (default 30): Coefficient = (40 - POSITION) x 0.1
//   --order N  --window rect|bartlett|blackman|hamming|hanning|kaiser  --alpha A
// Parsing throws std::invalid_argument with the line to show.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "audio/chain/graphic_equalizer.h"

namespace sorvin::chain_tool {

struct BandOptions {
  std::vector<double> frequencies{31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  std::vector<std::pair<double, int>> positions;  // --band in order
  int order = 41;
  TDspWindowType window = wtHamming;
  double alpha = 1.0;
};

// The window's bar rule.
inline double coefficient_of_position(int position) { return (40 - position) * 0.1; }

// Takes the band option at args[i] (and its value), advancing i; false when args[i] is not one.
bool take_band_option(const std::vector<std::string>& args, std::size_t& i, BandOptions& options);
// "HZ=POSITION".
std::pair<double, int> parse_band_position(const std::string& text);
double parse_number(const std::string& text, const std::string& what);
long long parse_integer(const std::string& text, const std::string& what);
// Builds the bands on eq and applies the design settings.
void apply(const BandOptions& options, TSigGraphicEqualizer& eq);
// Sets the band whose frequency is hz to the bar position; throws for an unknown band.
void set_position(TSigGraphicEqualizer& eq, double hz, int position);

}  // namespace sorvin::chain_tool

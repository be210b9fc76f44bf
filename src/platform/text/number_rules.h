// number_rules.h: the rounding and integer-division rules whose exact results the program's logic
// depends on (ties to even, division truncating towards zero), and the conversion error they share with
// the number-text parsers. Pure functions, callable from any thread.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace sorvin {

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Nearest integer, ties to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). NaN or out of int64 range throws
// EConvertError ("Invalid floating point operation").
int64_t Round(double value);
// Cuts towards zero. Same range rule as Round.
int64_t Trunc(double value);
// Integer div and mod truncate towards zero (-7 div 2 = -3, -7 mod 2 = -1). A zero divisor throws
// EConvertError ("Division by zero").
int64_t Div(int64_t a, int64_t b);
int64_t Mod(int64_t a, int64_t b);

}  // namespace sorvin

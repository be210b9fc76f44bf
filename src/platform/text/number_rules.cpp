/*
 * Rounds and truncates doubles to int64, and divides int64 values truncating towards zero. Round
 * and Trunc check the range before casting, so the cast is defined. Div and Mod throw on a zero
 * divisor and treat -1 as a case of their own.
 */
#include "platform/text/number_rules.h"

#include <cmath>

namespace sorvin {

namespace {

// Doubles in [-2^63, 2^63) convert to int64 exactly.
constexpr double kInt64Limit = 9223372036854775808.0;

void check_int64_range(double value) {
  // The negated test also catches NaN, for which every comparison is false; 2^63 itself is
  // excluded.
  if (!(value >= -kInt64Limit && value < kInt64Limit)) throw EConvertError("Invalid floating point operation");
}

}  // namespace

int64_t Round(double value) {
  check_int64_range(value);
  const double floor_value = std::floor(value);
  const double fraction = value - floor_value;  // exact for every double in range
  int64_t result = static_cast<int64_t>(floor_value);
  // 2.5 has floor 2, fraction 0.5 and an even result, so it stays 2. -2.5 has floor -3, and -3 % 2
  // is -1, so it becomes -2.
  if (fraction > 0.5 || (fraction == 0.5 && (result % 2) != 0)) ++result;
  return result;
}

int64_t Trunc(double value) {
  check_int64_range(value);
  return static_cast<int64_t>(value);
}

int64_t Div(int64_t a, int64_t b) {
  if (b == 0) throw EConvertError("Division by zero");
  // INT64_MIN / -1 overflows in C++, so the quotient is formed by unsigned negation, which wraps
  // INT64_MIN back to itself.
  if (b == -1) return static_cast<int64_t>(0 - static_cast<uint64_t>(a));  // INT64_MIN div -1 wraps
  return a / b;
}

int64_t Mod(int64_t a, int64_t b) {
  if (b == 0) throw EConvertError("Division by zero");
  // Any value mod -1 is 0, and this keeps INT64_MIN % -1 from being evaluated.
  if (b == -1) return 0;
  return a % b;
}

}  // namespace sorvin

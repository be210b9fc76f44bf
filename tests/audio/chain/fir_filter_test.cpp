// The equaliser's FIR filter against the one-output-at-a-time computation in the order the filter defines
// (four partial sums over the taps k mod 4, the remaining taps added to the first, (s0 + s1) + (s2 + s3)):
// every output bit-identical, on every instruction path this processor runs, for any split of the input into
// buffers.
#include "audio/chain/fir_filter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace sorvin {
namespace {

// Builds each output directly from the definition, with no filter state: input(k) gives zero for k
// > i, so the history before the first sample is silence. Taps go to four accumulators by k mod 4
// and any leftover taps go to s0. For 5 taps, s0 gets h[0]·x[i] in the loop and then h[4]·x[i−4]
// afterwards.
std::vector<double> reference(const std::vector<double>& h, const std::vector<double>& x) {
  const std::size_t n = h.size();
  std::vector<double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    auto input = [&](std::size_t k) { return k <= i ? x[i - k] : 0.0; };
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t k = 0;
    // Writing the bound as k + 4 <= n keeps the unsigned arithmetic from wrapping when n < 4; with
    // 1 tap this loop never runs.
    for (; k + 4 <= n; k += 4) {
      s0 += h[k] * input(k);
      s1 += h[k + 1] * input(k + 1);
      s2 += h[k + 2] * input(k + 2);
      s3 += h[k + 3] * input(k + 3);
    }
    for (; k < n; ++k) s0 += h[k] * input(k);
    // The grouping must match the filter's, because the test compares bits and any other order of
    // additions can round differently.
    y[i] = (s0 + s1) + (s2 + s3);
  }
  return y;
}

// Compares the stored bits, so 0.0 and −0.0 count as different, which a == test would miss.
bool bit_identical(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FirFilter, EveryOutputIsBitIdenticalToTheDefinedSumOnEveryPath) {
  struct Case {
    std::size_t taps;
    std::vector<std::size_t> buffers;  // sizes, repeated until the input is used up
  };
  const Case cases[] = {
      {1, {5}},          {4, {1}},           {5, {3, 8, 9}},       {7, {16}},
      {41, {2048}},      {41, {1, 7, 8, 9}}, {42, {13, 100}},      {101, {511, 64}},
      {1001, {4096, 3}},
  };
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> tap(-1.5, 1.5);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  for (const Case& c : cases) {
    std::vector<double> h(c.taps);
    for (double& v : h) v = tap(rng);
    std::vector<double> x(5000);
    for (double& v : x) v = sample(rng);
    const std::vector<double> expected = reference(h, x);
    using Instructions = FirFilter::Instructions;
    for (auto instructions : {Instructions::Baseline, Instructions::Avx2, Instructions::Avx512}) {
      // Paths this processor lacks are skipped, so a machine without AVX-512 checks fewer paths.
      if (!FirFilter::Available(instructions)) continue;
      FirFilter filter(h, instructions);
      std::vector<double> y(x.size());
      std::size_t at = 0;
      for (std::size_t b = 0; at < x.size(); ++b) {
        // Buffer sizes cycle through c.buffers, and the last one is cut to what remains. For
        // {4096, 3} over 5000 samples the sizes are 4096, then 3 repeated, ending with a buffer of
        // 1.
        const std::size_t count = std::min(c.buffers[b % c.buffers.size()], x.size() - at);
        filter.Filter(x.data() + at, y.data() + at, count);
        at += count;
      }
      std::size_t mismatches = 0;
      for (std::size_t i = 0; i < x.size(); ++i) mismatches += bit_identical(y[i], expected[i]) ? 0 : 1;
      EXPECT_EQ(mismatches, 0u) << c.taps << " taps, instructions " << static_cast<int>(instructions);
    }
  }
}

TEST(FirFilter, PrimingLeavesWhatFilteringWouldHaveLeft) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> value(-100.0, 100.0);
  std::vector<double> h(41), x(700);
  for (double& v : h) v = value(rng);
  for (double& v : x) v = value(rng);
  const std::vector<double> expected = reference(h, x);
  // Zero primes nothing. 3 and 20 are shorter than the 41 taps, so part of the history stays zero.
  // 300 fills the whole history from the primed samples.
  for (std::size_t primed : {std::size_t{0}, std::size_t{3}, std::size_t{20}, std::size_t{300}}) {
    FirFilter filter(h);
    filter.Prime(x.data(), primed);
    std::vector<double> y(x.size() - primed);
    filter.Filter(x.data() + primed, y.data(), y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
      ASSERT_TRUE(bit_identical(y[i], expected[primed + i])) << "primed " << primed << ", output " << i;
  }
}

}  // namespace
}  // namespace sorvin

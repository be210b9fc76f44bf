// The block convolution against the direct form (FirFilter, the slow and obvious reference) on the same
// input split into buffers of every kind: whole blocks, odd sizes, single frames, runs that end inside a
// block; every output within rounding of the direct one, at the same offset, and the instruction paths
// bit-identical to each other.
#include "audio/chain/fft_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/chain/fir_filter.h"

namespace sorvin {
namespace {

using Instructions = VectorInstructions;

// The inputs placed and filtered (or only fed, out nullptr) as the equaliser does.
void run(auto& filter, const double* in, double* out, std::size_t count) {
  std::copy(in, in + count, filter.Place(count));
  if (out != nullptr)
    filter.FilterPlaced(out);
  else
    filter.PrimePlaced();
}

std::vector<double> filtered(auto& filter, const std::vector<double>& x, const std::vector<std::size_t>& buffers) {
  std::vector<double> y(x.size());
  std::size_t at = 0;
  for (std::size_t b = 0; at < x.size(); ++b) {
    const std::size_t count = std::min(buffers[b % buffers.size()], x.size() - at);
    run(filter, x.data() + at, y.data() + at, count);
    at += count;
  }
  return y;
}

struct Signal {
  std::vector<double> taps, input;
  double bound;  // sum of |tap| x the largest |input|: what the rounding is relative to
};

Signal make_signal(std::size_t taps, std::size_t samples, std::mt19937& rng) {
  std::uniform_real_distribution<double> tap(-0.5, 0.5);
  std::uniform_int_distribution<int> sample(-8388608, 8388607);
  Signal s;
  for (std::size_t k = 0; k < taps; ++k) s.taps.push_back(tap(rng));
  for (std::size_t i = 0; i < samples; ++i) s.input.push_back(sample(rng));
  double sum = 0.0;
  for (double h : s.taps) sum += std::abs(h);
  s.bound = sum * 8388608.0;
  return s;
}

double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

TEST(FftFilter, OutputsAreTheDirectFormsWithinRoundingForEveryBufferSplit) {
  struct Case {
    std::size_t taps, block;
    std::vector<std::size_t> buffers;  // sizes, repeated until the input is used up
  };
  const Case cases[] = {
      {201, 64, {2048}},        {201, 64, {1}},          {201, 64, {7, 64, 1, 130}}, {201, 256, {1000}},
      {501, 128, {1024}},       {501, 128, {333, 3}},    {1001, 256, {2048}},        {1001, 256, {4096, 5, 251}},
      {1001, 256, {17}},        {1001, 512, {1000, 24}}, {100, 128, {77}},           {16, 16, {3, 40}},
      {4001, 1024, {2048, 999}},
  };
  std::mt19937 rng(17);
  for (const Case& c : cases) {
    const Signal s = make_signal(c.taps, 12000, rng);
    FirFilter direct(s.taps);
    const std::vector<double> expected = filtered(direct, s.input, c.buffers);
    std::vector<double> first;
    for (Instructions path : {Instructions::Baseline, Instructions::Avx2, Instructions::Avx512}) {
      if (!VectorInstructionsAvailable(path)) continue;
      FftFilter filter(s.taps, c.block, path);
      EXPECT_EQ(filter.TapsCount(), c.taps);
      const std::vector<double> y = filtered(filter, s.input, c.buffers);
      EXPECT_LE(largest_difference(y, expected), 1e-14 * s.bound)
          << c.taps << " taps, block " << c.block << ", buffers of " << c.buffers[0] << ", path " << int(path);
      if (first.empty())
        first = y;
      else
        EXPECT_EQ(std::memcmp(y.data(), first.data(), y.size() * sizeof(double)), 0) << c.taps << " taps, path " << int(path);
    }
  }
}

TEST(FftFilter, PrimingLeavesWhatFilteringWouldHaveLeft) {
  std::mt19937 rng(5);
  const Signal s = make_signal(1001, 5000, rng);
  FirFilter direct(s.taps);
  std::vector<double> expected(s.input.size());
  run(direct, s.input.data(), expected.data(), s.input.size());
  for (std::size_t primed : {std::size_t{0}, std::size_t{3}, std::size_t{500}, std::size_t{1300}}) {
    FftFilter filter(s.taps, 256);
    run(filter, s.input.data(), nullptr, primed);
    std::vector<double> y(s.input.size() - primed);
    run(filter, s.input.data() + primed, y.data(), y.size());
    const std::vector<double> tail(expected.begin() + static_cast<std::ptrdiff_t>(primed), expected.end());
    EXPECT_LE(largest_difference(y, tail), 1e-14 * s.bound) << "primed " << primed;
  }
}

TEST(FftFilter, RefusesWhatItCannotFilterWith) {
  EXPECT_THROW(FftFilter({}, 64), std::invalid_argument);
  for (std::size_t block : {0u, 8u, 100u}) EXPECT_THROW(FftFilter({1.0, 2.0}, block), std::invalid_argument) << block;
}

}  // namespace
}  // namespace sorvin

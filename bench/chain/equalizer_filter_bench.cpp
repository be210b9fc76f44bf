// One channel of the equaliser's filter per sample: the direct form (FirFilter) against the block
// convolution (FftFilter) at each block size, by taps, over buffers of the playback mixer's size (1024
// frames) and of an odd size (1000, whose buffers end inside blocks). The figures the crossover and the
// block sizes of channel_filter.cpp are chosen from: ns per sample is the time per iteration / kSamples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "audio/chain/fft_filter.h"
#include "audio/chain/fir_filter.h"

namespace {

using namespace sorvin;

constexpr std::size_t kSamples = 1 << 16;

std::vector<double> random_values(std::size_t count, double scale, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> value(-scale, scale);
  std::vector<double> v(count);
  for (double& x : v) x = value(rng);
  return v;
}

template <class Filter>
void run(benchmark::State& state, Filter& filter, std::size_t buffer) {
  const std::vector<double> in = random_values(kSamples, 32768.0, 2);
  std::vector<double> out(buffer);
  for (auto _ : state) {
    for (std::size_t at = 0; at < kSamples; at += buffer) {
      const std::size_t count = std::min(buffer, kSamples - at);
      std::copy(in.data() + at, in.data() + at + count, filter.Place(count));
      filter.FilterPlaced(out.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["ns/sample"] =
      benchmark::Counter(static_cast<double>(kSamples), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

// Arguments: taps, buffer frames.
void BM_Direct(benchmark::State& state) {
  FirFilter filter(random_values(static_cast<std::size_t>(state.range(0)), 0.1, 1));
  run(state, filter, static_cast<std::size_t>(state.range(1)));
}

// Arguments: taps, buffer frames, block.
void BM_Fft(benchmark::State& state) {
  FftFilter filter(random_values(static_cast<std::size_t>(state.range(0)), 0.1, 1),
                   static_cast<std::size_t>(state.range(2)));
  run(state, filter, static_cast<std::size_t>(state.range(1)));
}

const long kTaps[] = {41, 61, 81, 101, 121, 141, 161, 201, 301, 501, 701, 1001, 2001, 4001};

void direct_arguments(benchmark::internal::Benchmark* b) {
  for (long taps : kTaps)
    for (long buffer : {1024L, 1000L}) b->Args({taps, buffer});
}

void fft_arguments(benchmark::internal::Benchmark* b) {
  for (long taps : kTaps)
    for (long buffer : {1024L, 1000L})
      for (long block = 16; block <= 2048; block *= 2)
        if (block * 16 >= taps && block <= 2 * taps) b->Args({taps, buffer, block});
}

BENCHMARK(BM_Direct)->Apply(direct_arguments);
BENCHMARK(BM_Fft)->Apply(fft_arguments);

}  // namespace

BENCHMARK_MAIN();

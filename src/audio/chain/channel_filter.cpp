#include "audio/chain/channel_filter.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace sorvin {

// Where the two cost the same, measured with bench/chain/equalizer_filter_bench (one channel, 1024- and
// 1000-frame buffers, AVX-512): the direct form takes about 0.055 ns per tap and sample (121 taps: 6.5 ns),
// the block convolution 5 - 7 ns per sample at 121 taps and hardly more at 1001 (its transforms grow with
// the logarithm of the block). Below about 120 taps the direct form is faster, from 141 on the block
// convolution in every buffer split measured, so the crossover sits between; the equaliser's default 41
// taps stay far below it, in the direct form, and keep their exact outputs.
const std::size_t ChannelFilter::kBlockConvolutionFromTaps = 129;

// A block of a quarter of the taps (rounded up to a power of two) puts four partitions in the sum: bigger
// blocks spend fewer transforms per sample when buffers hold whole blocks, but a buffer that ends inside a
// block costs a transform of a part; 128 to 512 measured best over both kinds of buffers.
std::size_t ChannelFilter::BlockFor(std::size_t taps) {
  return std::clamp<std::size_t>(std::bit_ceil(taps) / 4, 128, 512);
}

namespace {

std::variant<FirFilter, FftFilter> filter_for(std::vector<double> taps) {
  if (taps.size() < ChannelFilter::kBlockConvolutionFromTaps) return FirFilter(std::move(taps));
  const std::size_t block = ChannelFilter::BlockFor(taps.size());
  return FftFilter(taps, block);
}

}  // namespace

ChannelFilter::ChannelFilter(std::vector<double> taps) : filter_(filter_for(std::move(taps))) {}

double* ChannelFilter::Place(std::size_t count) {
  return std::visit([count](auto& filter) { return filter.Place(count); }, filter_);
}

void ChannelFilter::FilterPlaced(double* out) {
  std::visit([out](auto& filter) { filter.FilterPlaced(out); }, filter_);
}

void ChannelFilter::PrimePlaced() {
  std::visit([](auto& filter) { filter.PrimePlaced(); }, filter_);
}

}  // namespace sorvin

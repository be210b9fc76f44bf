#include "audio/chain/channel_filter.h"

#include <algorithm>
#include <bit>
#include <utility>

namespace sorvin {

// Where the two cost the same, measured with bench/chain/equalizer_filter_bench (one channel, AVX-512,
// buffers of 1024 frames and of 1000, which end inside blocks; best of 5): the direct form grows by about
// 0.05 ns per tap and sample (101 taps: 5.2 - 5.4 ns, 121: 6.2 - 6.5 ns), the block convolution hardly
// grows at all (its transforms grow with the logarithm of the block): 5.1 - 5.8 ns at 101 taps, 4.9 - 5.3
// at 121, 5.0 - 6.0 at 501, 6.1 - 7.9 at 1001. The two meet at about 101 taps and part by 121, so the
// crossover lies between; the default 41 taps (2.4 ns direct, 5.7 - 6.3 ns by blocks of 64) stay far
// below it, in the direct form, with their exact outputs.
const std::size_t ChannelFilter::kBlockConvolutionFromTaps = 111;

// A block of a quarter of the taps (rounded up to a power of two) puts about four partitions in the sum:
// bigger blocks spend fewer transforms per sample while buffers hold whole blocks, but a buffer that ends
// inside a block costs a transform of a part. Measured best over both kinds of buffers: 128 up to 512
// taps, 256 at 1001 (6.1 / 7.9 ns per sample against 5.6 / 9.2 with 512), 512 from 2001 on.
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

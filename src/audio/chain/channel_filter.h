// channel_filter.h: ChannelFilter, the equaliser's filter of one channel: the direct form (FirFilter) for up
// to a few hundred taps, the block convolution in the frequency domain (FftFilter) above, behind one
// interface. Both give every output in the call that delivers its input (no delay, any buffer size); the
// block convolution's outputs are the direct form's within rounding (fft_filter.h).
// Pure computation; one filter per thread at a time; never fails for taps that are not empty.
#pragma once

#include <cstddef>
#include <variant>
#include <vector>

#include "audio/chain/fft_filter.h"
#include "audio/chain/fir_filter.h"

namespace sorvin {

class ChannelFilter {
 public:
  // The block convolution from this many taps on (channel_filter.cpp says why it lies there).
  static const std::size_t kBlockConvolutionFromTaps;
  // The block of the convolution for a count of taps.
  static std::size_t BlockFor(std::size_t taps);

  explicit ChannelFilter(std::vector<double> taps);

  // FirFilter's (fir_filter.h): Place(count) returns where the next count inputs go (valid until the next
  // call), then FilterPlaced writes their outputs or PrimePlaced only feeds them.
  double* Place(std::size_t count);
  void FilterPlaced(double* out);
  void PrimePlaced();

  bool ByBlocks() const { return std::holds_alternative<FftFilter>(filter_); }

 private:
  std::variant<FirFilter, FftFilter> filter_;
};

}  // namespace sorvin

#include "audio/chain/fft_filter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "audio/chain/fir_filter.h"

namespace sorvin {

namespace {

std::size_t checked_block(const std::vector<double>& taps, std::size_t block) {
  if (taps.empty()) throw std::invalid_argument("a filter needs taps");
  if (block < 16 || (block & (block - 1)) != 0)
    throw std::invalid_argument("filter block " + std::to_string(block) + " is not a power of two from 16 on");
  return block;
}

}  // namespace

FftFilter::FftFilter(const std::vector<double>& taps, std::size_t block, VectorInstructions instructions)
    : taps_count_(taps.size()), block_(checked_block(taps, block)), partitions_((taps.size() + block - 1) / block),
      instructions_(instructions), fft_(2 * block, instructions), length_(fft_.SpectrumLength()) {
  head_.assign(taps.begin(), taps.begin() + static_cast<std::ptrdiff_t>(std::min(block_, taps.size())));
  partition_spectra_.assign(2 * partitions_ * length_, 0.0);
  const double scale = 1.0 / static_cast<double>(2 * block_);
  std::vector<double> part(block_);
  for (std::size_t p = 0; p < partitions_; ++p) {
    const std::size_t first = p * block_, count = std::min(block_, taps.size() - first);
    for (std::size_t k = 0; k < count; ++k) part[k] = taps[first + k] * scale;
    fft_.Forward(part.data(), count, Re(partition_spectra_, p), Im(partition_spectra_, p));
  }
  input_spectra_.assign(2 * partitions_ * length_, 0.0);
  tail_spectrum_.assign(2 * length_, 0.0);
  scratch_.assign(2 * 2 * length_, 0.0);
  tail_.assign(block_, 0.0);
  outputs_.assign(block_, 0.0);
  input_.assign(4 * block_, 0.0);  // the block before the first: silence
}

double* FftFilter::Place(std::size_t count) {
  const std::size_t live = block_ + fill_;
  if (start_ + live + count > input_.size()) {
    std::memmove(input_.data(), input_.data() + start_, live * sizeof(double));
    start_ = 0;
    // Room for a few blocks more than asked for, so that small buffers move the inputs once in a while.
    if (live + count > input_.size()) input_.resize(live + count + 2 * block_);
  }
  placed_ = count;
  return input_.data() + start_ + live;
}

void FftFilter::FilterPlaced(double* out) { Run(out); }

void FftFilter::PrimePlaced() { Run(nullptr); }

void FftFilter::Run(double* out) {
  // A transform of the window and an inverse (about 10 x block x log2(block) operations) against block
  // multiply-adds per output: a run by transform pays from about a quarter of a block on (measured with
  // 1000-frame buffers: as fast as from an eighth, and up to a fifth faster than from a half).
  const std::size_t by_transform_from = block_ / 4;
  std::size_t done = 0;
  while (done < placed_) {
    const std::size_t count = std::min(block_ - fill_, placed_ - done);
    const bool ends_block = fill_ + count == block_;
    if (out == nullptr) {
      fill_ += count;
      if (ends_block) EndBlock(false);
    } else if (count >= by_transform_from) {
      ByTransform(out + done, count);
      fill_ += count;
      if (ends_block) EndBlock(true);
    } else {
      Directly(out + done, count);
      fill_ += count;
      if (ends_block) EndBlock(false);
    }
    done += count;
  }
  placed_ = 0;
}

void FftFilter::ByTransform(double* out, std::size_t count) {
  const bool ends_block = fill_ + count == block_;
  // A whole window's spectrum is the block's own, kept in the ring; a part's is scratch.
  const std::size_t window_index = ends_block ? current_ : 0;
  std::vector<double>& window = ends_block ? input_spectra_ : scratch_;
  fft_.Forward(Window(), block_ + fill_ + count, Re(window, window_index), Im(window, window_index));
  MakeTailSpectrum();
  // tail + window x partition 0; the last run of a block takes the tail's own place (no one needs it after).
  double* sum_re = Re(tail_spectrum_, 0);
  double* sum_im = Im(tail_spectrum_, 0);
  if (!ends_block) {
    std::memcpy(Re(scratch_, 1), sum_re, 2 * length_ * sizeof(double));
    sum_re = Re(scratch_, 1);
    sum_im = Im(scratch_, 1);
  }
  fft_.MultiplyAdd(Re(window, window_index), Im(window, window_index), Re(partition_spectra_, 0),
                   Im(partition_spectra_, 0), sum_re, sum_im);
  if (ends_block) tail_spectrum_ready_ = false;
  if (fill_ == 0 && ends_block) {
    fft_.InverseUpperHalf(sum_re, sum_im, out);
  } else {
    fft_.InverseUpperHalf(sum_re, sum_im, outputs_.data());
    std::memcpy(out, outputs_.data() + fill_, count * sizeof(double));
  }
}

void FftFilter::Directly(double* out, std::size_t count) {
  MakeTail();
  const double* newest_first = Window() + block_ + fill_;
  FirFilter::Run(instructions_, head_.data(), head_.size(), newest_first - (head_.size() - 1), out, count);
  for (std::size_t i = 0; i < count; ++i) out[i] += tail_[fill_ + i];
}

void FftFilter::MakeTailSpectrum() {
  if (tail_spectrum_ready_) return;
  double* re = Re(tail_spectrum_, 0);
  double* im = Im(tail_spectrum_, 0);
  const auto kept = [&](std::size_t p) { return (current_ + partitions_ - p) % partitions_; };
  if (partitions_ == 1) {
    std::fill(re, re + 2 * length_, 0.0);
  } else {
    fft_.Multiply(Re(input_spectra_, kept(1)), Im(input_spectra_, kept(1)), Re(partition_spectra_, 1),
                  Im(partition_spectra_, 1), re, im);
  }
  for (std::size_t p = 2; p < partitions_; ++p)
    fft_.MultiplyAdd(Re(input_spectra_, kept(p)), Im(input_spectra_, kept(p)), Re(partition_spectra_, p),
                     Im(partition_spectra_, p), re, im);
  tail_spectrum_ready_ = true;
}

void FftFilter::MakeTail() {
  if (tail_ready_) return;
  MakeTailSpectrum();
  fft_.InverseUpperHalf(Re(tail_spectrum_, 0), Im(tail_spectrum_, 0), tail_.data());
  tail_ready_ = true;
}

void FftFilter::EndBlock(bool spectrum_kept) {
  if (!spectrum_kept) fft_.Forward(Window(), 2 * block_, Re(input_spectra_, current_), Im(input_spectra_, current_));
  current_ = (current_ + 1) % partitions_;
  start_ += block_;
  fill_ = 0;
  tail_spectrum_ready_ = false;
  tail_ready_ = false;
}

}  // namespace sorvin

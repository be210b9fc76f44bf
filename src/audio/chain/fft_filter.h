// fft_filter.h: FftFilter, one channel's FIR filter of many taps by block convolution in the frequency domain,
// run a buffer at a time, with the outputs of the direct form (FirFilter) at the same sample offsets: every
// output is computed from the inputs up to its own, in the call that delivers that input, so nothing is
// delayed and any buffer size serves.
//
// The taps are cut into partitions of Block() taps, each transformed once (a real FFT of 2 x Block(),
// overlap-save). Input goes in blocks of Block() samples, counted from the first input; each block's
// window (the block before it and itself) is transformed once and its spectrum kept while a partition
// needs it. The outputs of block m are the inverse of sum over p of spectrum(m - p) x partition(p)
// (uniformly partitioned convolution). Only partition 0 needs inputs of block m itself, so the sum over
// p >= 1 (the tail) is ready when block m begins. A run of inputs inside block m is filtered
//   - by transform when it is long enough to pay for one: the window as far as it is known (zeros after
//     it; the outputs up to the run's end do not reach the zeros) times partition 0, plus the tail,
//     inverted; a whole block this way is plain overlap-save, and its spectrum is the one kept;
//   - otherwise directly: the first Block() taps over the inputs (FirFilter's sum) plus the tail's inverse
//     (made once per block); the block's spectrum is made when its last input arrives.
// In double precision, so the outputs differ from the direct form's only by rounding: by about 1e-16 of
// the sum of |tap| times the largest |input| (32-bit samples: a millionth of a step). Stored as integers
// they are the same but where the direct form's result lies that close to halfway between two integers,
// and there they differ by one.
//
// Pure computation; one filter per thread at a time; move-only. Construction throws std::invalid_argument
// for no taps or a block that is not a power of two from 16 on.
#pragma once

#include <cstddef>
#include <vector>

#include "audio/chain/real_fft.h"
#include "audio/chain/vector_instructions.h"

namespace sorvin {

class FftFilter {
 public:
  FftFilter(const std::vector<double>& taps, std::size_t block,
            VectorInstructions instructions = VectorInstructions::Best);

  // As FirFilter's (fir_filter.h): Place(count) returns where the next count inputs go (valid until the next
  // call), then FilterPlaced writes their outputs into out or PrimePlaced only feeds them.
  double* Place(std::size_t count);
  void FilterPlaced(double* out);
  void PrimePlaced();

  std::size_t TapsCount() const { return taps_count_; }
  std::size_t Block() const { return block_; }

 private:
  // A spectrum's real parts, then its imaginary parts (RealFft's layout).
  double* Re(std::vector<double>& spectra, std::size_t index) { return spectra.data() + 2 * index * length_; }
  double* Im(std::vector<double>& spectra, std::size_t index) { return Re(spectra, index) + length_; }
  // The placed inputs, into out (nullptr: priming, no outputs).
  void Run(double* out);
  // The run of count inputs of the current block that begins at its offset fill_.
  void ByTransform(double* out, std::size_t count);
  void Directly(double* out, std::size_t count);
  // The sum over the partitions p >= 1 of the kept spectra of the blocks m - p (the tail of block m),
  // as a spectrum and inverted.
  void MakeTailSpectrum();
  void MakeTail();
  // The current block's last input arrived: its window's spectrum is kept and the next block begins.
  void EndBlock(bool spectrum_kept);
  // Where the window of the current block (the block before it, then itself) begins.
  const double* Window() const { return input_.data() + start_; }

  std::size_t taps_count_;
  std::size_t block_;
  std::size_t partitions_;  // taps in blocks, rounded up
  VectorInstructions instructions_;
  RealFft fft_;
  std::size_t length_;            // fft_.SpectrumLength()
  std::vector<double> head_;      // the first min(block, taps) taps, for the direct runs
  std::vector<double> partition_spectra_;  // partition p at index p, scaled by 1 / (2 x block)
  // The kept window spectra, a ring: block m at index current_, block m - p at (current_ - p) mod partitions.
  std::vector<double> input_spectra_;
  std::size_t current_ = 0;
  std::vector<double> tail_spectrum_;
  bool tail_spectrum_ready_ = false;
  std::vector<double> scratch_;  // spectra: a part of a window at index 0, a run's sum at index 1
  std::vector<double> tail_;  // the tail's outputs of the current block
  bool tail_ready_ = false;
  std::vector<double> outputs_;  // a run's inverse (block values)
  // The inputs: from start_ the block before the current one, then the fill_ inputs of the current block,
  // then the placed_ inputs not yet taken. start_ only grows until Place moves the inputs to the front.
  std::vector<double> input_;
  std::size_t start_ = 0;
  std::size_t fill_ = 0;
  std::size_t placed_ = 0;
};

}  // namespace sorvin

// real_fft.h: RealFft, the discrete Fourier transform of real blocks of one power-of-two size and its
// inverse, and the spectrum products of a block convolution (fft_filter.h).
//
// A spectrum is split complex: SpectrumLength() real parts, then as many imaginary parts, each array
// holding the bins 0 .. Size() / 2 (bin 0 and bin Size() / 2 are real) and zeros after them up to the
// padded length, so that the products run over whole vector registers. Forward gives the plain DFT,
// X(k) = sum over t of x(t) e^(-2 pi i k t / Size()); Inverse the plain inverse sum without the 1 / Size()
// (so Inverse(Forward(x)) is Size() x x).
//
// Every vector path does, lane by lane, the IEEE operations of the one scalar formula in the same order (no
// fused multiply-add), so the results are bit-identical whichever instructions run. The plan (twiddles)
// is made once; a transform uses the object's scratch space, so one object serves one thread at a time.
// Move-only.
// Construction throws std::invalid_argument for a size that is not a power of two from 32 on.
#pragma once

#include <cstddef>
#include <memory>

#include "audio/chain/vector_instructions.h"

namespace sorvin {

class RealFft {
 public:
  explicit RealFft(std::size_t size, VectorInstructions instructions = VectorInstructions::Best);
  RealFft(RealFft&&) noexcept;
  RealFft& operator=(RealFft&&) noexcept;
  ~RealFft();

  std::size_t Size() const { return size_; }
  // Doubles in each half (real, imaginary) of a spectrum: Size() / 2 + 1 bins, rounded up to a multiple of 8.
  std::size_t SpectrumLength() const { return bins_padded_; }

  // The spectrum of in[0 .. count) followed by Size() - count zeros (count <= Size()) into re and im
  // (SpectrumLength() each; the padding is set to zero).
  void Forward(const double* in, std::size_t count, double* re, double* im);
  // The upper half of the inverse of the spectrum (re, im): the values Size() / 2 .. Size() - 1 into out
  // (Size() / 2 of them), what overlap-save keeps.
  void InverseUpperHalf(const double* re, const double* im, double* out);

  // acc += a x b and product = a x b, bin by bin (complex products of SpectrumLength() bins; padding stays
  // zero).
  void MultiplyAdd(const double* a_re, const double* a_im, const double* b_re, const double* b_im, double* acc_re,
                   double* acc_im) const;
  void Multiply(const double* a_re, const double* a_im, const double* b_re, const double* b_im, double* product_re,
                double* product_im) const;

 private:
  struct Tables;  // twiddles, scratch and the entry points of the instruction set (real_fft.cpp)
  std::size_t size_;         // real values per block
  std::size_t bins_padded_;  // SpectrumLength()
  std::unique_ptr<Tables> tables_;
};

}  // namespace sorvin

// fir_filter.h: FirFilter, one channel's FIR filter in double precision with a persistent delay line, run a
// buffer at a time.
//
// y(n) = sum over k of h(k) x(n - k), summed in one fixed order for every path: four partial sums over the
// taps k = 0, 1, 2, 3 (mod 4) of the whole groups of four, the remaining taps added to the first, then
// (s0 + s1) + (s2 + s3). The vector paths compute several outputs at once, each lane doing exactly those
// operations (no fused multiply-add), so every output is bit-identical whichever path the processor takes.
// Inputs before the first one are 0. Pure computation; one filter per thread at a time; never fails.
#pragma once

#include <cstddef>
#include <vector>

#include "audio/chain/vector_instructions.h"

namespace sorvin {

class FirFilter {
 public:
  // Which instructions compute the outputs (vector_instructions.h). The results are the same.
  using Instructions = VectorInstructions;
  static bool Available(Instructions instructions) { return VectorInstructionsAvailable(instructions); }

  // The defined sum without a filter object: count outputs of the taps h[0 .. taps) into out, where x holds
  // the taps - 1 inputs before the first output's own input, then the count inputs.
  static void Run(Instructions instructions, const double* h, std::size_t taps, const double* x, double* out,
                  std::size_t count);

  // taps must not be empty.
  explicit FirFilter(std::vector<double> taps, Instructions instructions = Instructions::Best);

  // Filters count inputs into out (out may not overlap in).
  void Filter(const double* in, double* out, std::size_t count);
  // Feeds count inputs into the delay line without computing outputs (what filtering them and discarding the
  // results would leave behind).
  void Prime(const double* in, std::size_t count);

  // The same two without a copy of the inputs: Place(count) returns where the next count inputs go (right
  // after the delay line; valid until the next call on the filter), the caller writes them there, then
  // FilterPlaced or PrimePlaced takes them.
  double* Place(std::size_t count);
  void FilterPlaced(double* out);
  void PrimePlaced();

  std::size_t TapsCount() const { return taps_.size(); }

 private:
  // The last taps - 1 values of the delay line and the placed inputs become the delay line.
  void Keep();

  std::vector<double> taps_;
  Instructions instructions_;
  // The delay line (the last taps - 1 inputs, oldest first), then room for the placed inputs. It only
  // grows: a buffer's inputs are written over what the last one left.
  std::vector<double> work_;
  std::size_t placed_ = 0;  // inputs placed after the delay line
};

}  // namespace sorvin

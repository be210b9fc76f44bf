#include "audio/chain/fir_filter.h"

#include <cstring>
#include <utility>

namespace sorvin {
namespace {

// kLanes outputs side by side, one in each lane. The compiler maps the type to the registers of the
// instruction set a function is built for (two SSE2 registers, one AVX or AVX-512 register, ...); every
// operation stays one IEEE multiply or add per lane.
template <std::size_t kLanes>
struct Lanes {
  typedef double type __attribute__((vector_size(kLanes * sizeof(double))));
};

// Lanes pass by reference only: by value their calling convention would depend on the instruction set.
template <class V>
[[gnu::always_inline]] inline void multiply_add(V& sum, double tap, const double* x) {
  V v;
  std::memcpy(&v, x, sizeof v);
  sum += v * tap;
}

template <class V>
[[gnu::always_inline]] inline void store(double* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// One output; newest points at x(n), so newest[-k] is x(n - k).
[[gnu::always_inline]] inline double dot_one(const double* h, std::size_t n, const double* newest) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    s0 += h[k] * newest[-static_cast<std::ptrdiff_t>(k)];
    s1 += h[k + 1] * newest[-static_cast<std::ptrdiff_t>(k + 1)];
    s2 += h[k + 2] * newest[-static_cast<std::ptrdiff_t>(k + 2)];
    s3 += h[k + 3] * newest[-static_cast<std::ptrdiff_t>(k + 3)];
  }
  for (; k < n; ++k) s0 += h[k] * newest[-static_cast<std::ptrdiff_t>(k)];
  return (s0 + s1) + (s2 + s3);
}

// kBlocks x kLanes consecutive outputs, lane by lane the operations of dot_one; newest points at the first
// output's own input.
template <std::size_t kLanes, std::size_t kBlocks>
[[gnu::always_inline]] inline void dot_lanes(const double* h, std::size_t n, const double* newest, double* out) {
  using V = typename Lanes<kLanes>::type;
  // The loops over j and b unroll fully, so the accumulators stay in registers.
  V s[4][kBlocks];
#pragma GCC unroll 4
  for (auto& partial : s)
#pragma GCC unroll 4
    for (V& lanes : partial) lanes = V{};
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
#pragma GCC unroll 4
    for (std::size_t j = 0; j < 4; ++j) {
      const double* x = newest - static_cast<std::ptrdiff_t>(k + j);
#pragma GCC unroll 4
      for (std::size_t b = 0; b < kBlocks; ++b) multiply_add(s[j][b], h[k + j], x + b * kLanes);
    }
  }
  for (; k < n; ++k) {
    const double* x = newest - static_cast<std::ptrdiff_t>(k);
#pragma GCC unroll 4
    for (std::size_t b = 0; b < kBlocks; ++b) multiply_add(s[0][b], h[k], x + b * kLanes);
  }
#pragma GCC unroll 4
  for (std::size_t b = 0; b < kBlocks; ++b) {
    const V sum = (s[0][b] + s[1][b]) + (s[2][b] + s[3][b]);
    store(out + b * kLanes, sum);
  }
}

// x holds the n - 1 inputs before the buffer, then its count inputs.
template <std::size_t kLanes, std::size_t kBlocks>
[[gnu::always_inline]] inline void run(const double* h, std::size_t n, const double* x, double* out,
                                       std::size_t count) {
  const double* first = x + (n - 1);
  constexpr std::size_t kStep = kBlocks * kLanes;
  std::size_t i = 0;
  for (; i + kStep <= count; i += kStep) dot_lanes<kLanes, kBlocks>(h, n, first + i, out + i);
  for (; i < count; ++i) out[i] = dot_one(h, n, first + i);
}

// The accumulators fill half the vector registers of SSE2 (8 of 16) and AVX-512 (16 of 32). With AVX2 they
// fill 12 of the 16: each tap's broadcast then serves three blocks, and every input is read straight into
// the multiply (the file is built without predictive commoning, which would hold inputs in registers for
// the later taps that reuse them and pay a register move for each: on processors that split 256-bit
// operations in two, those moves and broadcasts take the issue slots the multiplies and adds need).
void run_baseline(const double* h, std::size_t n, const double* x, double* out, std::size_t count) {
  run<4, 1>(h, n, x, out, count);
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void run_avx2(const double* h, std::size_t n, const double* x, double* out,
                                      std::size_t count) {
  run<4, 3>(h, n, x, out, count);
}

[[gnu::target("avx512f")]] void run_avx512(const double* h, std::size_t n, const double* x, double* out,
                                           std::size_t count) {
  run<8, 2>(h, n, x, out, count);
}
#endif

}  // namespace

void FirFilter::Run(Instructions instructions, const double* h, std::size_t taps, const double* x, double* out,
                    std::size_t count) {
  switch (ResolveVectorInstructions(instructions)) {
#if defined(__x86_64__) || defined(__i386__)
    case Instructions::Avx512:
      run_avx512(h, taps, x, out, count);
      return;
    case Instructions::Avx2:
      run_avx2(h, taps, x, out, count);
      return;
#endif
    default:
      run_baseline(h, taps, x, out, count);
  }
}

FirFilter::FirFilter(std::vector<double> taps, Instructions instructions)
    : taps_(std::move(taps)), instructions_(instructions), work_(taps_.size() - 1, 0.0) {}

double* FirFilter::Place(std::size_t count) {
  const std::size_t keep = taps_.size() - 1;
  if (work_.size() < keep + count) work_.resize(keep + count);
  placed_ = count;
  return work_.data() + keep;
}

void FirFilter::Keep() {
  const std::size_t keep = taps_.size() - 1;
  if (placed_ > 0) std::memmove(work_.data(), work_.data() + placed_, keep * sizeof(double));
  placed_ = 0;
}

void FirFilter::FilterPlaced(double* out) {
  Run(instructions_, taps_.data(), taps_.size(), work_.data(), out, placed_);
  Keep();
}

void FirFilter::PrimePlaced() { Keep(); }

void FirFilter::Filter(const double* in, double* out, std::size_t count) {
  if (count > 0) std::memcpy(Place(count), in, count * sizeof(double));
  FilterPlaced(out);
}

void FirFilter::Prime(const double* in, std::size_t count) {
  if (count > 0) std::memcpy(Place(count), in, count * sizeof(double));
  PrimePlaced();
}

}  // namespace sorvin

#include "audio/chain/real_fft.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace sorvin {
namespace {

// The real transform of 2n values is a complex transform of n points z(j) = x(2j) + i x(2j + 1) and one step
// that separates the spectra of the even and the odd values (and its reverse for the inverse). The complex
// transform is radix 2 in the self-sorting (Stockham) order: each stage reads one buffer and writes the
// other, so the result is in natural order without a bit-reversal pass, and every stage writes its two
// outputs to contiguous places. Stage with span r (n / 2 down to 1) combines
//   a = x(k + 2rj), b = x(k + r + 2rj)   into   y(k + rj) = a + w b,   y(k + rj + n / 2) = a - w b,
// w = e^(-2 pi i rj / n), for k < r and j < n / (2r). While r is at least a vector wide, k runs along
// the registers; below that, i = k + rj does, and the inputs of V outputs are the 2V values from 2i on,
// shuffled apart.

template <std::size_t kLanes>
struct Lanes {
  typedef double type __attribute__((vector_size(kLanes * sizeof(double))));
  typedef long long index __attribute__((vector_size(kLanes * sizeof(long long))));
};

// Vectors pass by reference only: by value their calling convention would depend on the instruction set.
template <class V>
[[gnu::always_inline]] inline void load(V& v, const double* p) {
  std::memcpy(&v, p, sizeof v);
}

template <class V>
[[gnu::always_inline]] inline void store(double* p, const V& v) {
  std::memcpy(p, &v, sizeof v);
}

// Shuffle patterns over two vectors of kLanes (indices 0 .. 2 kLanes - 1): lane l takes index(l). A class
// template rather than a function, whose vector result would make the calling convention depend on the
// instruction set.
template <std::size_t kLanes, class Index, class Sequence = std::make_index_sequence<kLanes>>
struct Pattern;
template <std::size_t kLanes, class Index, std::size_t... kLane>
struct Pattern<kLanes, Index, std::index_sequence<kLane...>> {
  static constexpr typename Lanes<kLanes>::index value{static_cast<long long>(Index{}(kLane))...};
};

// out := lane l taken from lane mask(l) of a, or lane mask(l) - kLanes of b (the mask goes last, as the
// macro's variadic part: a pattern's template arguments hold commas). GCC shuffles by a mask vector; Clang's
// shuffle takes its indices one by one as constants, so there the lanes are moved one at a time, which it
// turns into the same shuffles. Moving lanes changes no bits either way. The result goes out through a
// reference, as everywhere here.
#if defined(__clang__)
template <class V, class M>
[[gnu::always_inline]] inline void shuffle_into(V& out, const V& a, const V& b, const M& mask) {
  constexpr std::size_t kCount = sizeof(V) / sizeof(double);
  V moved{};
  for (std::size_t l = 0; l < kCount; ++l) {
    const auto from = static_cast<std::size_t>(mask[l]);
    moved[l] = from < kCount ? a[from] : b[from - kCount];
  }
  out = moved;
}
#define SORVIN_SHUFFLE_INTO(out, a, b, ...) shuffle_into(out, a, b, __VA_ARGS__)
#else
#define SORVIN_SHUFFLE_INTO(out, a, b, ...) ((out) = __builtin_shuffle(a, b, __VA_ARGS__))
#endif

// The inputs a (kOffset 0) or b (kOffset kSpan) of a stage of span kSpan, as said above.
template <std::size_t kLanes, std::size_t kSpan, std::size_t kOffset>
constexpr auto kStagePattern =
    Pattern<kLanes, decltype([](std::size_t l) { return 2 * l - l % kSpan + kOffset; })>::value;
template <std::size_t kLanes>
constexpr auto kEven = Pattern<kLanes, decltype([](std::size_t l) { return 2 * l; })>::value;
template <std::size_t kLanes>
constexpr auto kOdd = Pattern<kLanes, decltype([](std::size_t l) { return 2 * l + 1; })>::value;
template <std::size_t kLanes>
constexpr auto kInterleaveLow =
    Pattern<kLanes, decltype([](std::size_t l) { return l / 2 + (l % 2) * kLanes; })>::value;
template <std::size_t kLanes>
constexpr auto kInterleaveHigh =
    Pattern<kLanes, decltype([](std::size_t l) { return kLanes / 2 + l / 2 + (l % 2) * kLanes; })>::value;
template <std::size_t kLanes>
constexpr auto kReverse = Pattern<kLanes, decltype([](std::size_t l) { return kLanes - 1 - l; })>::value;

struct Plan {
  std::size_t half;  // points of the complex transform
  const double *twiddle_re, *twiddle_im, *pairs_re, *pairs_im, *fours_re, *fours_im, *split_re, *split_im;
  double *data_re, *data_im, *other_re, *other_im;
};

// Where a stage reads: split complex arrays (re, im), or, for the first stage of a forward transform, the
// real input itself, z(j) = in(2j) + i in(2j + 1).
enum class From { Split, Reals };

template <From kFrom, class V>
[[gnu::always_inline]] inline void load_complex(V& re, V& im, const double* xr, const double* xi, std::size_t index) {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  if constexpr (kFrom == From::Reals) {
    V u, v;
    load(u, xr + 2 * index);
    load(v, xr + 2 * index + kLanes);
    SORVIN_SHUFFLE_INTO(re, u, v, kEven<kLanes>);
    SORVIN_SHUFFLE_INTO(im, u, v, kOdd<kLanes>);
  } else {
    load(re, xr + index);
    load(im, xi + index);
  }
}

// t = w b, the product both outputs of a butterfly share (the one formula every lane computes).
template <class V, class W>
[[gnu::always_inline]] inline void rotate(const V& br, const V& bi, const W& wr, const W& wi, V& tr, V& ti) {
  tr = br * wr - bi * wi;
  ti = br * wi + bi * wr;
}

// y = a + w b, z = a - w b.
template <class V, class W>
[[gnu::always_inline]] inline void butterfly(const V& ar, const V& ai, const V& br, const V& bi, const W& wr,
                                             const W& wi, double* y_re, double* y_im, double* z_re, double* z_im) {
  V tr, ti;
  rotate(br, bi, wr, wi, tr, ti);
  store(y_re, ar + tr);
  store(y_im, ai + ti);
  store(z_re, ar - tr);
  store(z_im, ai - ti);
}

template <std::size_t kLanes, From kFrom>
[[gnu::always_inline]] inline void stage_wide(const Plan& plan, std::size_t span, const double* xr, const double* xi,
                                              double* yr, double* yi) {
  using V = typename Lanes<kLanes>::type;
  const std::size_t half = plan.half / 2;
  for (std::size_t j = 0; j < half / span; ++j) {
    const double wr = plan.twiddle_re[j * span], wi = plan.twiddle_im[j * span];
    const std::size_t in = 2 * span * j, out = span * j;
    for (std::size_t k = 0; k < span; k += kLanes) {
      V ar, ai, br, bi;
      load_complex<kFrom>(ar, ai, xr, xi, in + k);
      load_complex<kFrom>(br, bi, xr, xi, in + span + k);
      butterfly(ar, ai, br, bi, wr, wi, yr + out + k, yi + out + k, yr + half + out + k, yi + half + out + k);
    }
  }
}

// Where the last stage of an inverse writes: both halves into split arrays, or only the upper half (the
// outputs n / 2 .. n - 1, what overlap-save keeps) as interleaved reals with real and imaginary parts
// exchanged (the inverse is the forward transform with them exchanged on the way in and out).
enum class To { Split, UpperReals };

// w holds one twiddle per output i (e^(-2 pi i (i - i mod kSpan) / n)).
template <std::size_t kLanes, std::size_t kSpan, To kTo = To::Split>
[[gnu::always_inline]] inline void stage_narrow(const Plan& plan, const double* wr_of, const double* wi_of,
                                                const double* xr, const double* xi, double* yr, double* yi) {
  using V = typename Lanes<kLanes>::type;
  const std::size_t half = plan.half / 2;
  for (std::size_t i = 0; i < half; i += kLanes) {
    V ur, vr, ui, vi, wr, wi;
    load(ur, xr + 2 * i);
    load(vr, xr + 2 * i + kLanes);
    load(ui, xi + 2 * i);
    load(vi, xi + 2 * i + kLanes);
    load(wr, wr_of + i);
    load(wi, wi_of + i);
    V ar, br, ai, bi;
    SORVIN_SHUFFLE_INTO(ar, ur, vr, kStagePattern<kLanes, kSpan, 0>);
    SORVIN_SHUFFLE_INTO(br, ur, vr, kStagePattern<kLanes, kSpan, kSpan>);
    SORVIN_SHUFFLE_INTO(ai, ui, vi, kStagePattern<kLanes, kSpan, 0>);
    SORVIN_SHUFFLE_INTO(bi, ui, vi, kStagePattern<kLanes, kSpan, kSpan>);
    if constexpr (kTo == To::UpperReals) {
      V tr, ti;
      rotate(br, bi, wr, wi, tr, ti);
      const V zr = ar - tr, zi = ai - ti;
      V low, high;
      SORVIN_SHUFFLE_INTO(low, zi, zr, kInterleaveLow<kLanes>);
      SORVIN_SHUFFLE_INTO(high, zi, zr, kInterleaveHigh<kLanes>);
      store(yr + 2 * i, low);
      store(yr + 2 * i + kLanes, high);
    } else {
      butterfly(ar, ai, br, bi, wr, wi, yr + i, yi + i, yr + half + i, yi + half + i);
    }
  }
}

// Two stages of spans 2s and s in one pass (radix 4): with x_q = x(k + s(4j + q)) and u_q = W^(q sj) x_q,
// a = u0 + u2, b = u0 - u2, c = u1 + u3, d = u1 - u3 give y(k + sj) = a + c, y(k + sj + n / 2) = a - c,
// y(k + sj + n / 4) = b - i d, y(k + sj + 3n / 4) = b + i d (W = e^(-2 pi i / n)).
template <std::size_t kLanes, From kFrom>
[[gnu::always_inline]] inline void stage_four(const Plan& plan, std::size_t span, const double* xr, const double* xi,
                                              double* yr, double* yi) {
  using V = typename Lanes<kLanes>::type;
  const std::size_t n = plan.half, quarter = n / 4;
  for (std::size_t j = 0; j < quarter / span; ++j) {
    const std::size_t t = span * j;
    const double w1r = plan.twiddle_re[t], w1i = plan.twiddle_im[t];
    const double w2r = plan.twiddle_re[2 * t], w2i = plan.twiddle_im[2 * t];
    const double w3r = plan.twiddle_re[3 * t], w3i = plan.twiddle_im[3 * t];
    const std::size_t in = 4 * t;
    for (std::size_t k = 0; k < span; k += kLanes) {
      V x0r, x0i, x1r, x1i, x2r, x2i, x3r, x3i, u1r, u1i, u2r, u2i, u3r, u3i;
      load_complex<kFrom>(x0r, x0i, xr, xi, in + k);
      load_complex<kFrom>(x1r, x1i, xr, xi, in + span + k);
      load_complex<kFrom>(x2r, x2i, xr, xi, in + 2 * span + k);
      load_complex<kFrom>(x3r, x3i, xr, xi, in + 3 * span + k);
      rotate(x1r, x1i, w1r, w1i, u1r, u1i);
      rotate(x2r, x2i, w2r, w2i, u2r, u2i);
      rotate(x3r, x3i, w3r, w3i, u3r, u3i);
      const V ar = x0r + u2r, ai = x0i + u2i, br = x0r - u2r, bi = x0i - u2i;
      const V cr = u1r + u3r, ci = u1i + u3i, dr = u1r - u3r, di = u1i - u3i;
      const std::size_t out = t + k;
      store(yr + out, ar + cr);
      store(yi + out, ai + ci);
      store(yr + out + 2 * quarter, ar - cr);
      store(yi + out + 2 * quarter, ai - ci);
      store(yr + out + quarter, br + di);
      store(yi + out + quarter, bi - dr);
      store(yr + out + 3 * quarter, br - di);
      store(yi + out + 3 * quarter, bi + dr);
    }
  }
}

// The complex transform of half points from (in_re, in_im) (with From::Reals: in_re holds the reals), over
// the buffers (re, im) and (other_re, other_im); with To::Split the result is left in one of them and the
// pointers (re, im) are set to it, with To::UpperReals the last stage writes upper (half values). The spans
// n / 2 down to 8 go in pairs (radix 4), the first alone when their count is odd, then 4, 2 and 1 one by
// one: the same stages for every vector width, so that every path computes the same values.
template <std::size_t kLanes, From kFrom, To kTo>
[[gnu::always_inline]] inline void complex_transform(const Plan& plan, const double* in_re, const double* in_im,
                                                     double*& re, double*& im, double* other_re, double* other_im,
                                                     double* upper = nullptr) {
  constexpr std::size_t kNarrowest = 8;
  std::size_t span = plan.half / 2;
  std::size_t paired = 0;  // stages of spans from kNarrowest on (at least one: half is 16 or more)
  for (std::size_t s = span; s >= kNarrowest; s /= 2) ++paired;
  if (paired % 2 != 0) {
    stage_wide<kLanes, kFrom>(plan, span, in_re, in_im, re, im);
    span /= 2;
  } else {
    stage_four<kLanes, kFrom>(plan, span / 2, in_re, in_im, re, im);
    span /= 4;
  }
  const auto next = [&] {
    std::swap(re, other_re);
    std::swap(im, other_im);
  };
  for (; span >= kNarrowest; span /= 4) {
    stage_four<kLanes, From::Split>(plan, span / 2, re, im, other_re, other_im);
    next();
  }
  for (; span >= 1; span /= 2) {
    if (span == 1 && kTo == To::UpperReals) {
      stage_narrow<kLanes, 1, To::UpperReals>(plan, plan.twiddle_re, plan.twiddle_im, re, im, upper, nullptr);
      return;
    }
    if (span >= kLanes)
      stage_wide<kLanes, From::Split>(plan, span, re, im, other_re, other_im);
    else if (span == 1)
      stage_narrow<kLanes, 1>(plan, plan.twiddle_re, plan.twiddle_im, re, im, other_re, other_im);
    else if constexpr (kLanes > 2) {
      if (span == 2)
        stage_narrow<kLanes, 2>(plan, plan.pairs_re, plan.pairs_im, re, im, other_re, other_im);
      else if constexpr (kLanes > 4)
        stage_narrow<kLanes, 4>(plan, plan.fours_re, plan.fours_im, re, im, other_re, other_im);
    }
    next();
  }
}

// Lanes of x(k ..) and, lane by lane, of x(n - k ..) (the bins the step between the complex transform and
// the real spectrum pairs); x holds n + 1 values.
template <class V>
[[gnu::always_inline]] inline void load_mirrored(V& xr, V& xi, V& mr, V& mi, const double* re, const double* im,
                                                 std::size_t n, std::size_t k) {
  constexpr std::size_t kLanes = sizeof(V) / sizeof(double);
  load(xr, re + k);
  load(xi, im + k);
  load(mr, re + n - k - (kLanes - 1));
  load(mi, im + n - k - (kLanes - 1));
  SORVIN_SHUFFLE_INTO(mr, mr, mr, kReverse<kLanes>);
  SORVIN_SHUFFLE_INTO(mi, mi, mi, kReverse<kLanes>);
}

// in: 2 x half values.
template <std::size_t kLanes>
[[gnu::always_inline]] inline void forward(const Plan& plan, const double* in, double* out_re, double* out_im) {
  using V = typename Lanes<kLanes>::type;
  const std::size_t n = plan.half;
  double *re = plan.data_re, *im = plan.data_im;
  complex_transform<kLanes, From::Reals, To::Split>(plan, in, nullptr, re, im, plan.other_re, plan.other_im);
  re[n] = re[0];
  im[n] = im[0];
  // Bin k from z(k) and z(n - k): the spectra of the even values E = (z(k) + conj z(n - k)) / 2 and of the
  // odd ones O = -i (z(k) - conj z(n - k)) / 2 give X(k) = E + e^(-2 pi i k / 2n) O. Bin n (z(n) = z(0))
  // comes after the vectors, from the same formula.
  const auto bin = [&](std::size_t k, const auto& zr, const auto& zi, const auto& cr, const auto& ci, double* xr,
                       double* xi) {
    using T = std::remove_cvref_t<decltype(zr)>;
    T wr, wi;
    if constexpr (std::is_same_v<T, double>) {
      wr = plan.split_re[k];
      wi = plan.split_im[k];
    } else {
      load(wr, plan.split_re + k);
      load(wi, plan.split_im + k);
    }
    const T er = (zr + cr) * 0.5, ei = (zi - ci) * 0.5;
    const T odd_re = (zi + ci) * 0.5, odd_im = (cr - zr) * 0.5;
    const T xr_value = er + (wr * odd_re - wi * odd_im);
    const T xi_value = ei + (wr * odd_im + wi * odd_re);
    store(xr, xr_value);
    store(xi, xi_value);
  };
  for (std::size_t k = 0; k < n; k += kLanes) {
    V zr, zi, cr, ci;
    load_mirrored(zr, zi, cr, ci, re, im, n, k);
    bin(k, zr, zi, cr, ci, out_re + k, out_im + k);
  }
  bin(n, re[n], im[n], re[0], im[0], out_re + n, out_im + n);
}

// out: the values half .. 2 half - 1 of the inverse.
template <std::size_t kLanes>
[[gnu::always_inline]] inline void inverse_upper_half(const Plan& plan, const double* in_re, const double* in_im,
                                                      double* out) {
  using V = typename Lanes<kLanes>::type;
  const std::size_t n = plan.half;
  // The reverse of the step in forward, without the halves: z(k) = E + i O with E = X(k) + conj X(n - k)
  // and O = (X(k) - conj X(n - k)) e^(2 pi i k / 2n), twice the z of the values.
  for (std::size_t k = 0; k < n; k += kLanes) {
    V xr, xi, cr, ci, wr, wi;
    load_mirrored(xr, xi, cr, ci, in_re, in_im, n, k);
    load(wr, plan.split_re + k);
    load(wi, plan.split_im + k);
    const V er = xr + cr, ei = xi - ci;
    const V dr = xr - cr, di = xi + ci;
    const V odd_re = dr * wr + di * wi, odd_im = di * wr - dr * wi;
    store(plan.data_re + k, er - odd_im);
    store(plan.data_im + k, ei + odd_re);
  }
  // The inverse sum is the forward transform with real and imaginary parts exchanged on the way in and out.
  double *re = plan.other_im, *im = plan.other_re;
  complex_transform<kLanes, From::Split, To::UpperReals>(plan, plan.data_im, plan.data_re, re, im, plan.data_im,
                                                         plan.data_re, out);
}

// c = a x b, or c += a x b when kAdd.
template <std::size_t kLanes, bool kAdd>
[[gnu::always_inline]] inline void multiply(const double* ar, const double* ai, const double* br, const double* bi,
                                            double* cr, double* ci, std::size_t length) {
  using V = typename Lanes<kLanes>::type;
  for (std::size_t k = 0; k < length; k += kLanes) {
    V xr, xi, yr, yi;
    load(xr, ar + k);
    load(xi, ai + k);
    load(yr, br + k);
    load(yi, bi + k);
    const V pr = xr * yr - xi * yi, pi = xr * yi + xi * yr;
    if constexpr (kAdd) {
      V sr, si;
      load(sr, cr + k);
      load(si, ci + k);
      store(cr + k, sr + pr);
      store(ci + k, si + pi);
    } else {
      store(cr + k, pr);
      store(ci + k, pi);
    }
  }
}

// The entry points of one instruction set, each with the templates inlined and compiled for it.
struct Paths {
  void (*forward)(const Plan&, const double* in, double* re, double* im);
  void (*inverse)(const Plan&, const double* re, const double* im, double* out);
  void (*multiply_add)(const double* ar, const double* ai, const double* br, const double* bi, double* cr,
                       double* ci, std::size_t length);
  void (*multiply)(const double* ar, const double* ai, const double* br, const double* bi, double* cr, double* ci,
                   std::size_t length);
};

#define SORVIN_REAL_FFT_PATHS(name, attributes, lanes)                                                          \
  attributes void forward_##name(const Plan& plan, const double* in, double* re, double* im) {                 \
    forward<lanes>(plan, in, re, im);                                                                          \
  }                                                                                                            \
  attributes void inverse_##name(const Plan& plan, const double* re, const double* im, double* out) {          \
    inverse_upper_half<lanes>(plan, re, im, out);                                                              \
  }                                                                                                            \
  attributes void multiply_add_##name(const double* ar, const double* ai, const double* br, const double* bi,  \
                                      double* cr, double* ci, std::size_t length) {                            \
    multiply<lanes, true>(ar, ai, br, bi, cr, ci, length);                                                     \
  }                                                                                                            \
  attributes void multiply_##name(const double* ar, const double* ai, const double* br, const double* bi,      \
                                  double* cr, double* ci, std::size_t length) {                                \
    multiply<lanes, false>(ar, ai, br, bi, cr, ci, length);                                                    \
  }                                                                                                            \
  constexpr Paths k##name{forward_##name, inverse_##name, multiply_add_##name, multiply_##name};

SORVIN_REAL_FFT_PATHS(Baseline, , 2)
#if defined(__x86_64__) || defined(__i386__)
SORVIN_REAL_FFT_PATHS(Avx2, [[gnu::target("avx2")]], 4)
SORVIN_REAL_FFT_PATHS(Avx512, [[gnu::target("avx512f")]], 8)
#endif
#undef SORVIN_REAL_FFT_PATHS
#undef SORVIN_SHUFFLE_INTO

const Paths& paths_for(VectorInstructions instructions) {
  switch (ResolveVectorInstructions(instructions)) {
#if defined(__x86_64__) || defined(__i386__)
    case VectorInstructions::Avx512:
      return kAvx512;
    case VectorInstructions::Avx2:
      return kAvx2;
#endif
    default:
      return kBaseline;
  }
}

// e^(-2 pi i k / m) by the symmetries of the circle: quarter turns are exact, and the value comes from the
// cosine and sine of an angle of at most an eighth of a turn.
std::pair<double, double> unit_root(std::size_t k, std::size_t m) {
  k %= m;
  const std::size_t quarter = (4 * k) / m;
  const std::size_t rest = 4 * k - quarter * m;  // in quarter turns / m
  double c, s;                                   // cos and sin of the angle within the quarter
  if (2 * rest <= m) {
    const double angle = std::numbers::pi / 2 * static_cast<double>(rest) / static_cast<double>(m);
    c = std::cos(angle);
    s = std::sin(angle);
  } else {
    const double angle = std::numbers::pi / 2 * static_cast<double>(m - rest) / static_cast<double>(m);
    c = std::sin(angle);
    s = std::cos(angle);
  }
  for (std::size_t q = 0; q < quarter; ++q) std::tie(c, s) = std::pair<double, double>(-s, c);
  return {c, -s};
}

}  // namespace

struct RealFft::Tables {
  Tables(std::size_t size, VectorInstructions instructions);
  Plan plan();

  std::size_t half;  // points of the complex transform: size / 2
  const Paths& paths;
  // The complex transform's twiddles e^(-2 pi i k / half), k < half, and those of k < half / 2 repeated per
  // pair and per four (the stages whose butterflies lie closer together than a vector is wide take one per
  // lane).
  std::vector<double> twiddle_re, twiddle_im, pairs_re, pairs_im, fours_re, fours_im;
  // e^(-2 pi i k / size), k <= half: the step between the complex transform and the real spectrum.
  std::vector<double> split_re, split_im;
  // Scratch: the complex data and the transform's other buffer (half + 1 each: the last repeats the first),
  // and a block of input padded with zeros.
  std::vector<double> data_re, data_im, other_re, other_im, padded;
};

RealFft::Tables::Tables(std::size_t size, VectorInstructions instructions)
    : half(size / 2), paths(paths_for(instructions)) {
  const std::size_t quarter = half / 2;
  for (auto* table : {&pairs_re, &pairs_im, &fours_re, &fours_im}) table->resize(quarter);
  twiddle_re.resize(half);
  twiddle_im.resize(half);
  for (std::size_t k = 0; k < half; ++k) std::tie(twiddle_re[k], twiddle_im[k]) = unit_root(k, half);
  for (std::size_t k = 0; k < quarter; ++k) {
    pairs_re[k] = twiddle_re[k & ~std::size_t{1}];
    pairs_im[k] = twiddle_im[k & ~std::size_t{1}];
    fours_re[k] = twiddle_re[k & ~std::size_t{3}];
    fours_im[k] = twiddle_im[k & ~std::size_t{3}];
  }
  split_re.resize(half + 1);
  split_im.resize(half + 1);
  for (std::size_t k = 0; k <= half; ++k) std::tie(split_re[k], split_im[k]) = unit_root(k, size);
  for (auto* buffer : {&data_re, &data_im, &other_re, &other_im}) buffer->assign(half + 1, 0.0);
  padded.assign(size, 0.0);
}

Plan RealFft::Tables::plan() {
  return Plan{half,         twiddle_re.data(), twiddle_im.data(), pairs_re.data(), pairs_im.data(),
              fours_re.data(), fours_im.data(), split_re.data(),  split_im.data(), data_re.data(),
              data_im.data(), other_re.data(),  other_im.data()};
}

RealFft::RealFft(std::size_t size, VectorInstructions instructions)
    : size_(size), bins_padded_((size / 2 + 1 + 7) / 8 * 8) {
  if (size < 32 || (size & (size - 1)) != 0)
    throw std::invalid_argument("FFT size " + std::to_string(size) + " is not a power of two from 32 on");
  tables_ = std::make_unique<Tables>(size, instructions);
}

RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;
RealFft::~RealFft() = default;

void RealFft::Forward(const double* in, std::size_t count, double* re, double* im) {
  if (count < size_) {
    std::memcpy(tables_->padded.data(), in, count * sizeof(double));
    std::memset(tables_->padded.data() + count, 0, (size_ - count) * sizeof(double));
    in = tables_->padded.data();
  }
  tables_->paths.forward(tables_->plan(), in, re, im);
  for (std::size_t k = size_ / 2 + 1; k < bins_padded_; ++k) re[k] = im[k] = 0.0;
}

void RealFft::InverseUpperHalf(const double* re, const double* im, double* out) {
  tables_->paths.inverse(tables_->plan(), re, im, out);
}

void RealFft::MultiplyAdd(const double* a_re, const double* a_im, const double* b_re, const double* b_im,
                          double* acc_re, double* acc_im) const {
  tables_->paths.multiply_add(a_re, a_im, b_re, b_im, acc_re, acc_im, bins_padded_);
}

void RealFft::Multiply(const double* a_re, const double* a_im, const double* b_re, const double* b_im,
                       double* product_re, double* product_im) const {
  tables_->paths.multiply(a_re, a_im, b_re, b_im, product_re, product_im, bins_padded_);
}

}  // namespace sorvin

/*
 * Designs windowed-sinc FIR taps. Low-pass and band-pass ideal responses are sampled symmetrically
 * around a middle tap, and the high-pass is derived from the low-pass by spectral inversion and
 * then scaled. DspApplyWindow shapes the taps in place, using BesselI0 for Kaiser windows.
 * DspFilterCalc picks the design and returns the taps inside a TDspFIRFilterInfo.
 */
#include "audio/chain/dsp_window_filter.h"

#include <cmath>
#include <numbers>

#include "platform/pack/pack_exceptions.h"

namespace sorvin {

namespace {

constexpr double kPi = std::numbers::pi;

// An even order gets one more tap so that a middle tap exists: order 40 and order 41 both give 41
// taps.
int tap_count(int order) { return (order % 2 != 0) ? order : order + 1; }

// The sinc core of the low-pass: h(M) = a, h(M +- i) = sin(a i pi) / (i pi). i x pi is formed once per i
// and used as both argument factor and divisor.
void lowpass_core(TDspTaps& taps, int order, double a) {
  const int n = tap_count(order);
  taps.assign(static_cast<std::size_t>(n < 1 ? 1 : n), 0.0);
  const int m = (static_cast<int>(taps.size()) - 1) / 2;
  taps[static_cast<std::size_t>(m)] = a;
  for (int i = 1; i <= m; ++i) {
    const double ipi = static_cast<double>(i) * kPi;
    const double v = std::sin(a * ipi) / ipi;
    taps[static_cast<std::size_t>(m + i)] = v;
    taps[static_cast<std::size_t>(m - i)] = v;
  }
}

}  // namespace

double BesselI0(double x) {
  // Power series sum_k ((x/2)^k / k!)^2; every term is positive, so the sum is accurate to rounding.
  const double half = x / 2.0;
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 1000; ++k) {
    term *= half / k;
    const double t2 = term * term;
    sum += t2;
    // Stops once a term adds less than 1e-18 of the sum, below double rounding; the 1000-term cap
    // bounds the loop for huge x.
    if (t2 < sum * 1e-18) break;
  }
  return sum;
}

void DspApplyWindow(TDspTaps& taps, TDspWindowType window, double alpha) {
  const std::size_t n = taps.size();
  if (window == wtRect) return;
  if (n < 3) return;  // the window primitives refuse fewer than 3 taps
  const double last = static_cast<double>(n - 1);
  if (n == 3 && (window == wtBartlett || window == wtBlackman)) {
    // With exactly three taps these primitives zero the ends and leave the middle as it is.
    taps[0] = 0.0;
    taps[2] = 0.0;
    return;
  }
  switch (window) {
    case wtBartlett:
      for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        // A triangle from 0 at both ends to 1 in the middle: with 5 taps, last = 4, the factors
        // are 0, 0.5, 1, 0.5, 0.
        taps[i] *= (x <= last / 2.0) ? 2.0 * x / last : 2.0 - 2.0 * x / last;
      }
      break;
    case wtBlackman: {
      // With alpha = 0.16 the coefficients are 0.42, 0.5 and 0.08, the classic Blackman window;
      // alpha sets the third term.
      const double p = -alpha;
      for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        taps[i] *= (p + 1.0) / 2.0 - 0.5 * std::cos(2.0 * kPi * x / last) - (p / 2.0) * std::cos(4.0 * kPi * x / last);
      }
      break;
    }
    case wtHamming:
      for (std::size_t i = 0; i < n; ++i) taps[i] *= 0.54 - 0.46 * std::cos(2.0 * kPi * static_cast<double>(i) / last);
      break;
    case wtHanning:
      for (std::size_t i = 0; i < n; ++i) taps[i] *= 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / last);
      break;
    case wtKaiser: {
      const double k = static_cast<double>(static_cast<float>(alpha));
      // At the middle tap, sqrt(x(last - x)) equals last/2, so the middle factor is
      // I0(beta)/I0(beta) = 1 and both ends get 1/I0(beta).
      const double beta = k * last / 2.0;
      if (beta > 308.0) return;  // the primitive refuses; the taps stay unwindowed
      const double norm = BesselI0(beta);
      for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        taps[i] *= BesselI0(k * std::sqrt(x * (last - x))) / norm;
      }
      break;
    }
    default:
      break;
  }
}

void DspRealLowPassCalc(TDspTaps& taps, int order, TDspWindowType window, double alpha, double sample_rate,
                        double cutoff) {
  // a = 2 x cutoff / rate: 4410 Hz at 44100 Hz gives 0.2, which becomes the middle tap.
  lowpass_core(taps, order, 2.0 * cutoff / sample_rate);
  DspApplyWindow(taps, window, alpha);
}

void DspRealBandPassCalc(TDspTaps& taps, int order, TDspWindowType window, double alpha, double sample_rate,
                         double upper, double lower) {
  const double a = 2.0 * upper / sample_rate;
  const double b = 2.0 * lower / sample_rate;
  const int n = tap_count(order);
  taps.assign(static_cast<std::size_t>(n < 1 ? 1 : n), 0.0);
  const int m = (static_cast<int>(taps.size()) - 1) / 2;
  // The middle tap is the band width a - b. Each side tap is the difference of two low-pass sincs,
  // sin(a i pi) - sin(b i pi), rewritten as a product by the sum-to-product identity.
  taps[static_cast<std::size_t>(m)] = a - b;
  for (int i = 1; i <= m; ++i) {
    const double ipi = static_cast<double>(i) * kPi;
    const double v = 2.0 * std::sin((a - b) / 2.0 * ipi) * std::cos((a + b) / 2.0 * ipi) / ipi;
    taps[static_cast<std::size_t>(m + i)] = v;
    taps[static_cast<std::size_t>(m - i)] = v;
  }
  DspApplyWindow(taps, window, alpha);
}

void DspRealHighPassCalc(TDspTaps& taps, int order, TDspWindowType window, double alpha, double sample_rate,
                         double cutoff) {
  DspRealLowPassCalc(taps, order, window, alpha, sample_rate, cutoff);
  // Negating the low-pass and then adding 1 at the middle tap turns its response into 1 minus that
  // response.
  for (double& t : taps) t = -t;
  double s = 0.0;
  // s is the alternating-sign sum of the negated taps, taken before the middle tap gets its 1.
  for (std::size_t i = 0; i < taps.size(); ++i) s += (i % 2 == 0) ? taps[i] : -taps[i];
  taps[(taps.size() - 1) / 2] += 1.0;
  const double divisor = std::fabs(s + 1.0);
  // A divisor of 0 would make every tap infinite or NaN: the taps stay undivided then.
  if (divisor == 0.0 || !std::isfinite(divisor)) return;
  for (double& t : taps) t /= divisor;
}

std::shared_ptr<IDspFilterInfo> DspFilterCalc(TDspFilterKind kind, TDspDesignFilterType design, int order,
                                              double AFreq, double AFreqHigh, double sample_rate,
                                              TDspWindowType window, TDspIIRFilterType iir_type, double alpha) {
  (void)iir_type;  // FIR designs ignore it
  // Only FIR kinds are designed; any other kind, and any design outside the three below, throws.
  if (kind != ftFIR) throw EDspException("Unkonwn filter type");
  auto info = std::make_shared<TDspFIRFilterInfo>();
  TDspTaps& taps = *info->GetTaps();
  switch (design) {
    case fdftLowPass:
      DspRealLowPassCalc(taps, order, window, alpha, sample_rate, AFreq);
      break;
    case fdftHighPass:
      DspRealHighPassCalc(taps, order, window, alpha, sample_rate, AFreq);
      break;
    case fdftBandPass:
      // AFreqHigh is the upper band edge and AFreq the lower one.
      DspRealBandPassCalc(taps, order, window, alpha, sample_rate, AFreqHigh, AFreq);
      break;
    default:
      throw EDspException("Unkonwn filter type");
  }
  return info;
}

}  // namespace sorvin

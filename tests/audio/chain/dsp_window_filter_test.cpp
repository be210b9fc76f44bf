// The windowed-sinc designs against scipy.signal.firwin where the design is scipy's, and against the
// formulas (eq_reference.py) where it is not; the edge cases of the windows.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "audio/chain/dsp_window_filter.h"
#include "chain_test_support.h"
#include "platform/pack/pack_exceptions.h"

namespace sorvin {
namespace {

using chain_test::json_array;

// Any design other than low-pass or high-pass is written as "bandpass".
const char* design_name(TDspDesignFilterType d) {
  return d == fdftLowPass ? "lowpass" : d == fdftHighPass ? "highpass" : "bandpass";
}

// Designs every window for 8 orders, 3 rates and 3 designs, plus two extra cases, and writes all
// taps to JSON for eq_reference.py. Each returned row starts with one number per case, which must
// be at most 1e-12.
TEST(FirDesign, EveryWindowOrderAndRateMatchesTheReferences) {
  chain_test::TempDir dir;
  struct Case {
    TDspDesignFilterType design;
    TDspWindowType window;
    double alpha;
    int order;
    double rate, f, f2;
  };
  std::vector<Case> cases;
  // Both parities are included: an even order is raised to the next odd tap count, so 40 and 41
  // both give 41 taps.
  const int orders[] = {5, 8, 40, 41, 43, 101, 617, 1001};
  const double rates[] = {8000, 44100, 96000};
  for (int w = wtRect; w <= wtKaiser; ++w)
    for (int order : orders)
      for (double rate : rates) {
        // Blackman uses 0.16 and the rest use 1.0. Kaiser uses 0.3, except at order 1001, where
        // 1.0 takes the refused-Kaiser path tested below.
        const double alpha = (w == wtBlackman) ? 0.16 : (w == wtKaiser ? (order == 1001 ? 1.0 : 0.3) : 1.0);
        const auto window = static_cast<TDspWindowType>(w);
        // At 44100 Hz the cutoffs are about 6041 Hz for the low-pass, 2205 to 8820 Hz for the
        // band-pass and about 14226 Hz for the high-pass.
        cases.push_back({fdftLowPass, window, alpha, order, rate, rate / 7.3, -1});
        cases.push_back({fdftBandPass, window, alpha, order, rate, rate / 20.0, rate / 5.0});
        cases.push_back({fdftHighPass, window, alpha, order, rate, rate / 3.1, -1});
      }
  cases.push_back({fdftLowPass, wtKaiser, 0.5, 41, 44100, 1000, -1});  // alpha not exact in single
  cases.push_back({fdftHighPass, wtBlackman, 0.3, 45, 44100, 9000, -1});
  std::ostringstream json;
  json.precision(17);
  json << "{\"cases\":[";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto info = DspFilterCalc(ftFIR, c.design, c.order, c.f, c.f2, c.rate, c.window, iirBessel, c.alpha);
    const auto& taps = *info->GetTaps();
    const int n = c.order % 2 ? c.order : c.order + 1;
    // With centre index (n - 1) / 2, n = 41 gives 20 (even), while n = 43 gives 21 (odd). Only
    // high-pass designs with an odd centre are sent to the formula check instead of scipy.
    const bool even_centre = ((n - 1) / 2) % 2 == 0;
    const bool scipy_design = c.design != fdftHighPass || even_centre;
    json << (i ? "," : "") << "{\"kind\":\"design\",\"design\":\"" << design_name(c.design)
         << "\",\"window\":" << int(c.window) << ",\"alpha\":" << c.alpha << ",\"order\":" << c.order
         << ",\"rate\":" << c.rate << ",\"f\":" << c.f << ",\"f2\":" << (c.design == fdftBandPass ? c.f2 : 0)
         << ",\"source\":\"" << (scipy_design ? "scipy" : "formula") << "\",\"taps\":" << json_array(taps) << "}";
  }
  json << "]}";
  const std::string path = dir.file("design.json");
  chain_test::write_text(path, json.str());
  const auto rows = chain_test::run_reference(path);
  ASSERT_EQ(rows.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_LE(rows[i][0], 1e-12) << design_name(cases[i].design) << " window " << int(cases[i].window) << " order "
                                 << cases[i].order << " rate " << cases[i].rate;
}

// Checks that orders 40 and 41 give the same 41 taps, peaking at centre 20. A rectangular low-pass
// cut at Nyquist is a unit impulse, and the band-pass centre is the difference of the two low-pass
// centres.
TEST(FirDesign, TapCountCentreAndUnitImpulse) {
  TDspTaps even, odd;
  DspRealLowPassCalc(even, 40, wtHamming, 1, 44100, 1000);
  DspRealLowPassCalc(odd, 41, wtHamming, 1, 44100, 1000);
  ASSERT_EQ(even.size(), 41u);
  EXPECT_EQ(even, odd);
  EXPECT_EQ(std::max_element(odd.begin(), odd.end()) - odd.begin(), 20);
  TDspTaps impulse;
  DspRealLowPassCalc(impulse, 41, wtRect, 1, 44100, 22050);
  EXPECT_EQ(impulse[20], 1.0);
  for (std::size_t i = 0; i < impulse.size(); ++i)
    if (i != 20) {
      EXPECT_NEAR(impulse[i], 0.0, 1e-15);
    }
  TDspTaps band;
  // The upper edge (3000) is passed before the lower edge (1000).
  DspRealBandPassCalc(band, 41, wtHamming, 1, 44100, 3000, 1000);
  EXPECT_DOUBLE_EQ(band[20], 2.0 * 3000 / 44100 - 2.0 * 1000 / 44100);
}

TEST(FirDesign, HighPassHasUnitGainAtNyquist) {
  TDspTaps h;
  DspRealHighPassCalc(h, 41, wtHamming, 1, 44100, 10000);
  double nyquist = 0;
  // Summing with signs (-1)^k evaluates the response at Nyquist.
  for (std::size_t i = 0; i < h.size(); ++i) nyquist += (i % 2 == 0 ? 1.0 : -1.0) * h[i];
  EXPECT_NEAR(nyquist, 1.0, 1e-14);
}

TEST(FirDesign, HighPassWithAZeroDivisorStaysFinite) {
  // Bartlett, 5 taps, cutoff at Nyquist: the windowed low-pass is {0, e, 1, e, 0} with e ~ 2e-17, so the
  // negated alternating sum rounds to exactly -1 and |S + 1| is 0.
  TDspTaps h;
  DspRealHighPassCalc(h, 5, wtBartlett, 1, 44100, 22050);
  ASSERT_EQ(h.size(), 5u);
  for (double t : h) EXPECT_TRUE(std::isfinite(t));
  EXPECT_EQ(h[2], 0.0);  // -1 + 1, left undivided
  EXPECT_LT(std::fabs(h[1]), 1e-15);
}

// A Kaiser window whose alpha × (n - 1) / 2 exceeds 308 is skipped, leaving rectangular taps.
// Windows zero the endpoints only when there are at least three taps.
TEST(FirDesign, KaiserRefusesAboveTheLimitAndWindowsNeedThreeTaps) {
  TDspTaps windowed, plain;
  DspRealLowPassCalc(windowed, 1001, wtKaiser, 1, 44100, 5000);
  DspRealLowPassCalc(plain, 1001, wtRect, 1, 44100, 5000);
  EXPECT_EQ(windowed, plain);  // 1 x 1000 / 2 = 500 > 308
  DspRealLowPassCalc(windowed, 617, wtKaiser, 1, 44100, 5000);
  DspRealLowPassCalc(plain, 617, wtRect, 1, 44100, 5000);
  EXPECT_NE(windowed, plain);  // 308 is not exceeded
  TDspTaps three = {1, 1, 1};
  DspApplyWindow(three, wtBartlett, 1);
  // Bartlett over three taps zeroes both ends and keeps the centre.
  EXPECT_EQ(three, (TDspTaps{0, 1, 0}));
  three = {1, 1, 1};
  DspApplyWindow(three, wtBlackman, 0.16);
  EXPECT_EQ(three[0], 0.0);
  EXPECT_EQ(three[1], 1.0);
  TDspTaps two = {1, 1};
  DspApplyWindow(two, wtHamming, 1);
  EXPECT_EQ(two, (TDspTaps{1, 1}));
}

// An IIR filter type and a band-stop design both throw EDspException.
TEST(FirDesign, UnknownKindsAreRefused) {
  EXPECT_THROW(DspFilterCalc(ftIIR, fdftLowPass, 41, 1000, -1, 44100, wtHamming, iirBessel, 1), EDspException);
  EXPECT_THROW(DspFilterCalc(ftFIR, fdftBandStop, 41, 1000, 2000, 44100, wtHamming, iirBessel, 1), EDspException);
}

}  // namespace
}  // namespace sorvin

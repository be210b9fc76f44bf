// dsp_window_filter.h: windowed-sinc FIR design (low-pass, high-pass, band-pass) and the design windows.
//
// Pure computations on double arrays; any thread. The taps of an order-N design: N taps when N is odd,
// N + 1 when even, centre M = (N - 1) / 2; frequencies in Hz against the sample rate (a = 2 f / fs).
// Low- and band-pass are the plain windowed sinc (no gain normalisation); the high-pass is the negated
// windowed low-pass with 1 added at the centre, divided by |S + 1| where S is the alternating sum of the
// negated taps (its response at the Nyquist frequency for an even centre). A window that cannot be applied
// (fewer than 3 taps; a Kaiser parameter k (N - 1) / 2 above 308) leaves the taps as they were.
// DspFilterCalc throws EDspException "Unkonwn filter type" for a kind it does not know.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sorvin {

enum TDspWindowType : std::uint8_t { wtRect, wtBartlett, wtBlackman, wtHamming, wtHanning, wtKaiser };
enum TDspDesignFilterType : std::uint8_t { fdftLowPass, fdftHighPass, fdftBandPass, fdftBandStop };
// Only FIR designs are built; the IIR kinds are named for completeness and refused like unknown ones.
enum TDspFilterKind : std::uint8_t { ftFIR, ftIIR, ftBiquadIIR };
enum TDspIIRFilterType : std::uint8_t { iirBessel, iirButterworth, iirChebyshev };

using TDspTaps = std::vector<double>;

class IDspFilterInfo {
 public:
  virtual ~IDspFilterInfo() = default;
  // The designed taps, shared with the information object (not a copy).
  virtual std::shared_ptr<TDspTaps> GetTaps() const = 0;
};

class TDspFIRFilterInfo final : public IDspFilterInfo {
 public:
  TDspFIRFilterInfo() : FTaps(std::make_shared<TDspTaps>()) {}
  std::shared_ptr<TDspTaps> GetTaps() const override { return FTaps; }

 private:
  std::shared_ptr<TDspTaps> FTaps;
};

// AFreqHigh is the upper band edge (ignored by low- and high-pass; the equaliser passes -1).
// A band-stop design is not built either: it throws like an unknown kind.
std::shared_ptr<IDspFilterInfo> DspFilterCalc(TDspFilterKind kind, TDspDesignFilterType design, int order,
                                              double AFreq, double AFreqHigh, double sample_rate,
                                              TDspWindowType window, TDspIIRFilterType iir_type, double alpha);

void DspRealLowPassCalc(TDspTaps& taps, int order, TDspWindowType window, double alpha, double sample_rate,
                        double cutoff);
void DspRealHighPassCalc(TDspTaps& taps, int order, TDspWindowType window, double alpha, double sample_rate,
                         double cutoff);
void DspRealBandPassCalc(TDspTaps& taps, int order, TDspWindowType window, double alpha, double sample_rate,
                         double upper, double lower);
// In place over the whole array.
void DspApplyWindow(TDspTaps& taps, TDspWindowType window, double alpha);

// The modified Bessel function of the first kind, order 0.
double BesselI0(double x);

}  // namespace sorvin

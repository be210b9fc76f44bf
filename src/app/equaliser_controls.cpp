// The ten equaliser bars and their Reset button: each bar's position is its band's gain in the
// playback equaliser, and its hint the gain in whole 6 dB steps.
#include <cmath>

#include "app/form1_player.h"
#include "app/window_components.h"
#include "platform/text/number_text.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

constexpr int kBandBarMax = 40;
constexpr int kBandBarRest = 30;  // gain 1.0
// Between two bands, so the equaliser takes each new gain (it redesigns its filter on every change).
constexpr std::uint32_t kBandWaitMs = 10;

// Gain of a bar position: 4.0 at the top (0), 1.0 at rest, 0 at the bottom. Divided rather than
// multiplied by 0.1, so the half steps (0.5, 1.5, 2.5, 3.5) are exact and the hints round them to even.
double band_gain(int position) { return (kBandBarMax - position) / 10.0; }

std::string band_hint(double gain) {
  // std::nearbyint rounds halves to the even integer in the default rounding mode.
  return IntToStr(6 * (static_cast<std::int64_t>(std::nearbyint(gain)) - 1)) + " dB";
}

}  // namespace

void TForm1Player::TrackBar1Change(Control&) {
  if (Progress) {
    SpBtnReset.Click();
    return;
  }
  TrackBar* const bars[] = {&TrackBar1, &TrackBar2, &TrackBar3, &TrackBar4, &TrackBar5,
                            &TrackBar6, &TrackBar7, &TrackBar8, &TrackBar9, &TrackBar10};
  // An equaliser not made yet takes the gains when its first use makes it (window_components.cpp).
  for (std::size_t i = 0; i < std::size(bars); ++i) {
    wait_ticks(kBandWaitMs);
    band_gains_[i] = band_gain(bars[i]->Position());
    if (HasComponents()) components_->Playback.SigGraphicEQ.Channels().Items(i).Coefficient(band_gains_[i]);
  }
  for (std::size_t i = 0; i < std::size(bars); ++i) {
    bars[i]->SetHint(band_hint(band_gains_[i]));
  }
}

void TForm1Player::give_band_gains(TSigPlaybackChain& chain) {
  for (std::size_t i = 0; i < band_gains_.size(); ++i) chain.SigGraphicEQ.Channels().Items(i).Coefficient(band_gains_[i]);
}

void TForm1Player::SpBtnResetClick(Control&) {
  for (TrackBar* bar : {&TrackBar1, &TrackBar2, &TrackBar3, &TrackBar4, &TrackBar5, &TrackBar6, &TrackBar7,
                        &TrackBar8, &TrackBar9, &TrackBar10}) {
    bar->SetPosition(kBandBarRest);
  }
}

}  // namespace sorvin::app

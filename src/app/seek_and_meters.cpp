// Seeking with the position bar while Ctrl is held, and the two level meters on their gauges.
#include <cmath>
#include <limits>

#include "app/form1_player.h"
#include "app/window_components.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

// A user move of the bar this close to the playing position is no seek.
constexpr std::int64_t kSeekDeadBandSamples = 800;

// Halves to the even whole number, as the gauges are given whole numbers.
double whole(double value) { return std::nearbyint(value); }

void show_level(Gauge& gauge, double value, double maximum) {
  gauge.SetMaxValue(whole(maximum));
  gauge.SetValue(whole(value));
}

}  // namespace

void TForm1Player::TrackBarPosChange(Control&) {
  // Only files the file player plays (its own files and decoded ones) seek; the Ogg player, the CD,
  // the MIDI song and attached lyrics keep their position.
  if (!DoPosChange || showing_play_position_ || PlayAKar || PlaylistCount() == 0 || MPlayCreated) return;
  if (Selected < 0 || Selected >= LBoxCDdrive.Count() || LBoxCDdrive.Item(Selected) != "None") return;
  auto& chain = Components().Playback;
  auto& player = chain.SigDSAudioPlayer;
  if (player.Paused() || !chain.SigOggPlayer1.FileName().empty()) return;
  const std::int64_t bar = TrackBarPos.Position() * play_position_step_;
  if (bar < player.CurrentSample() - kSeekDeadBandSamples) {
    player.CurrentSample(bar);
    chain.SigAudioOut.Flush();
  }
  if (player.CurrentSample() + kSeekDeadBandSamples < bar) {
    player.CurrentSample(bar);
    chain.SigAudioOut.Flush();
  }
}

void TForm1Player::show_play_position(std::int64_t end, std::int64_t current) {
  struct Showing {
    bool& flag;
    explicit Showing(bool& f) : flag(f) { flag = true; }
    ~Showing() { flag = false; }
  } showing(showing_play_position_);
  // An entry of more samples than the bar counts (past 2^31: three hours at 192 kHz) is shown in steps.
  constexpr std::int64_t kMostSteps = std::numeric_limits<std::int32_t>::max();
  play_position_step_ = end > kMostSteps ? (end + kMostSteps - 1) / kMostSteps : 1;
  TrackBarPos.SetMax(static_cast<std::int32_t>(end / play_position_step_));
  TrackBarPos.SetPosition(static_cast<std::int32_t>(current / play_position_step_));
}

void TForm1Player::SigPPMPlayMeterValueChange(void*, int Channel, double Value, double, double Maximum) {
  show_level(Channel == 0 ? GaugeAVol1 : GaugeAVol2, Value, Maximum);
}

void TForm1Player::SigPPMRecMeterValueChange(void*, int Channel, double Value, double, double Maximum) {
  if (!SpBtnPlay.Down()) return;
  show_level(Channel == 0 ? GaugeRecVol1 : GaugeRecVol2, Value, Maximum);
}

}  // namespace sorvin::app

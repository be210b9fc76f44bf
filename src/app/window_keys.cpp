// The window's own keys (seen before the focused control's): Enter, Pause and the media keys drive the
// transport, Ctrl held allows seeking, Backspace does nothing. Also where the volume, equaliser,
// position bar and key handlers are bound to their controls, and the meters to their components.
#include "app/form1_player.h"
#include "app/window_components.h"
#include "platform/exec/handler_boundary.h"
#include "platform/forms/key_state.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

// Between switching the players silent and pausing or resuming them by a media key.
constexpr std::uint32_t kMediaKeyWaitMs = 100;

}  // namespace

void TForm1Player::FormKeyDown(Control&, std::uint16_t& Key, ShiftState) {
  if (Key == VK_BACK) {
    Key = 0;
    Abort();
  }
  // The track keys count while an entry is being prepared, as the Next and Previous buttons do.
  const bool track_key = Key == VK_MEDIA_NEXT_TRACK || Key == VK_MEDIA_PREV_TRACK;
  if (NextOrPrev && !(track_key && entry_in_preparation())) return;
  const bool has_cursor = LBoxFiles.ItemIndex() >= 0;
  const auto double_click = [this] {
    if (LBoxFiles.OnDblClick) LBoxFiles.OnDblClick(LBoxFiles);
  };
  if (key_held(VK_RETURN)) {
    if (has_cursor) {
      if (SpBtnStop.Down()) {
        double_click();
      } else if (SpBtnPause.Down()) {
        SpBtnPlay.Click();
      }
    } else if (WillRec) {
      SpBtnPlay.Click();
    }
  }
  if (key_held(VK_PAUSE) && SpBtnPlay.Down()) SpBtnPause.Click();
  if (Key == VK_CONTROL) DoPosChange = true;
  if (Key == VK_MEDIA_PLAY_PAUSE) {
    auto& chain = Components().Playback;
    if (!has_cursor) {
      if (WillRec) SpBtnPlay.Click();
    } else if (SpBtnStop.Down()) {
      double_click();
    } else if (!SpBtnPause.Down()) {
      if (SpBtnPlay.Down() && (APlay || CDPlay || MPlayCreated)) {
        if (!SpBtnRec.Down()) {
          chain.SigAudioSwitch.Enabled(false);
          chain.SigOggSwitch.Enabled(false);
        }
        wait_ticks(kMediaKeyWaitMs);
        SpBtnPause.Click();
      }
    } else if (chain.SigDSAudioPlayer.Paused() || chain.SigOggPlayer1.Paused() || CDPause || MidiPause || WillRec) {
      wait_ticks(kMediaKeyWaitMs);
      SpBtnPlay.Click();
    }
  }
  if (Key == VK_MEDIA_NEXT_TRACK) SpBtnNext.Click();
  if (Key == VK_MEDIA_PREV_TRACK) SpBtnPrevious.Click();
}

void TForm1Player::FormKeyUp(Control&, std::uint16_t& Key, ShiftState) {
  if (Key == VK_CONTROL) DoPosChange = false;
}

void TForm1Player::bind_volume_equaliser_seek_keys() {
  auto on = [this](void (TForm1Player::*handler)(Control&)) {
    return [this, handler](Control& sender) { (this->*handler)(sender); };
  };
  auto on_key = [this](void (TForm1Player::*handler)(Control&, std::uint16_t&, ShiftState)) {
    return [this, handler](Control& sender, std::uint16_t& key, ShiftState shift) { (this->*handler)(sender, key, shift); };
  };
  TrackBarVol.OnChange = on(&TForm1Player::TrackBarVolChange);
  TrackBarRecVol.OnChange = on(&TForm1Player::TrackBarRecVolChange);
  TrackBarVol.OnKeyDown = on_key(&TForm1Player::TrackBarVolKeyDown);
  TrackBarRecVol.OnKeyDown = on_key(&TForm1Player::TrackBarRecVolKeyDown);
  for (TrackBar* bar : {&TrackBar1, &TrackBar2, &TrackBar3, &TrackBar4, &TrackBar5, &TrackBar6, &TrackBar7,
                        &TrackBar8, &TrackBar9, &TrackBar10}) {
    bar->OnChange = on(&TForm1Player::TrackBar1Change);
  }
  SpBtnReset.OnClick = on(&TForm1Player::SpBtnResetClick);
  TrackBarPos.OnChange = on(&TForm1Player::TrackBarPosChange);
  OnKeyDown = on_key(&TForm1Player::FormKeyDown);
  OnKeyUp = on_key(&TForm1Player::FormKeyUp);
}

// The meters of the chains just made.
void TForm1Player::hook_level_meters(WindowComponents& components) {
  const std::weak_ptr<int> alive = meters_alive_;
  auto meter = [this, alive](void (TForm1Player::*handler)(void*, int, double, double, double)) {
    return [this, alive, handler](TLockComponent* sender, int channel, double value, double minimum, double maximum) {
      if (alive.expired()) return;
      (this->*handler)(sender, channel, value, minimum, maximum);
    };
  };
  components.Playback.SigPPMPlayMeter.OnValueChange(meter(&TForm1Player::SigPPMPlayMeterValueChange));
  components.Recording.SigPPMRecMeter.OnValueChange(meter(&TForm1Player::SigPPMRecMeterValueChange));
}

}  // namespace sorvin::app

// The transport parts that do not need a playback route: Stop while nothing plays (with the
// shut-down continuation), the repeat switch, and the list click with the shown entry.
#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "app/not_built.h"
#include "audio/pipeline/audio_output.h"
#include "platform/exec/handler_boundary.h"
#include "platform/forms/cd_tracks.h"
#include "platform/forms/screen.h"
#include "platform/text/delphi.h"

namespace sorvin::app {

using namespace sorvin::forms;

void TForm1Player::SpBtnStopClick(Control&) {
  if (NextOrPrev) {
    SpBtnPlay.SetDown(true);
    SpBtnPause.SetDown(false);
    SpBtnStop.SetDown(false);
    Abort();
  }
  if (SpBtnPlay.Down() || SpBtnPause.Down()) {
    if (APlay || CDPlay || MPlayCreated || CDPause || MidiPause) {
      throw ENotBuilt("Stopping playback", "SpBtnStopClick");
    }
    TimerAKar.SetEnabled(false);
    TimerMKar.SetEnabled(false);
    // A conversion run: the writer stops without waiting; its done event moves the run on.
    if (Ripping && CurrentOutput != nullptr) {
      CurrentOutput->Stop(true);
    }
    // FIXME(playback issue): the players, mixers, outputs, MIDI song and route reset of the stop.
    ProgressBar.SetPosition(0);
    GaugeRecVol1.SetValue(0);
    GaugeRecVol2.SetValue(0);
    OldSelected = -1;
    LBoxFiles.SetFocus();
  }
  SpBtnPlay.SetDown(false);
  SpBtnPause.SetDown(false);
  SpBtnStop.SetDown(true);
  if (WillCloseApp) {
    wait_ticks(50);
    if (!ClosingRec && !Ripping && !ListChange) {
      ReadyClose = true;
      wait_ticks(50);
      BeforeClose();
    }
  }
}

void TForm1Player::MenuRepeatPlayClick(Control&) {
  RepeatPlay = !RepeatPlay;
  MenuRepeatPlay.SetChecked(RepeatPlay);
  SpBtnPlay.Click();
}

void TForm1Player::LBoxFilesClick(Control&) {
  if (!Ripping && !BurnProgress && !NextOrPrev) {
    SpBtnStop.Click();
    SetItemIndex();
  } else {
    SelectPlaylistRow(Selected);
  }
}

}  // namespace sorvin::app

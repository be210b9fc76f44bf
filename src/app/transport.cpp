// Transport: Stop (every player and output back to rest, the recording steps, the shut-down
// continuation), Pause with each route's guard, Next, Previous and the repeat switch.
#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "app/window_components.h"
#include "audio/pipeline/audio_output.h"
#include "platform/exec/handler_boundary.h"
#include "platform/forms/cd_tracks.h"
#include "platform/forms/screen.h"
#include "platform/midi/midi_library.h"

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
    TimerAKar.SetEnabled(false);
    TimerMKar.SetEnabled(false);
    // A conversion run: the writer stops without waiting; its done event moves the run on.
    if (Ripping && CurrentOutput != nullptr) {
      CurrentOutput->Stop(true);
    }
    if (HasComponents()) {
      TSigPlaybackChain& chain = Components().Playback;
      TSigDSAudioPlayer& player = chain.SigDSAudioPlayer;
      if (player.Paused()) player.Resume();
      player.Close();
      player.DSCurrentTime(0);
      player.FileName("");
      player.Enabled(false);
      TSigOggPlayer& ogg = chain.SigOggPlayer1;
      if (ogg.Paused()) ogg.Resume();
      ogg.Close();
      iOggCurSamp = 0;
      iOggSampCnt = 0;
      ogg.FileName("");
      ogg.Enabled(false);
      chain.SigAudioMixer.Stop();
      chain.SigAudioSwitch.Enabled(false);
      chain.SigOggSwitch.Enabled(false);
      chain.SigAudioOut.Flush();
      if (Components().HasCdRoute()) {
        TCdRouteComponents& cd = Components().CdRoute();
        cd.DSAudioOut.Stop(false);
        cd.CDIn1.Flush();
      }
    }
    // A song that is loaded, playing or paused, is stopped.
    if ((MPlayCreated || MidiPause) && environment_.midi != nullptr) {
      MPlayCreated = false;
      environment_.midi->PlayMidiFile();
      environment_.midi->StopMidiFile();
    }
    clear_route_flags();
    stop_display_reset();
    NextOrPrev = false;
    BeginPlay = false;
    if (HasComponents()) {
      TSigRecordingChain& rec = Components().Recording;
      if (PropOKStop && !sRecFileName.empty()) {
        // The devices are about to be set up again: the started recording is thrown away and re-armed.
        Recording = false;
        WillRec = true;
        rec.SigVorbisCompressor.Enabled(false);
        rec.SigAudioRecMixer.Stop();
        wait_ticks(150);
        rec.SigOggLogger.Enabled(false);
        rec.SigWaveLogger.Enabled(false);
        wait_ticks(150);
        DeleteFileIfExists(sRecFileName);
        rec_delete_temp_file();
      }
      if (!PropOKStop && !ClosingRec &&
          (!rec.SigOggLogger.FileName().empty() || !rec.SigWaveLogger.FileName().empty())) {
        ClosingRec = true;
        CloseRec();
      }
    }
    if (PropOKStop) TimerProp.SetEnabled(true);
    if (HasComponents() && Components().HasDecode()) {
      TDecodeRouteComponents& decode = Components().Decode();
      decode.WaveOutPConv.Stop(false);
      decode_pending_ = false;
      // A conversion run's writer may still be stopping: the reader it pulls from is left to it.
      const TAudioInput* converting = Ripping && CurrentOutput != nullptr ? CurrentOutput->Input() : nullptr;
      for (TAudioFileIn* reader : decode.file_readers()) {
        if (reader != converting) reader->FileName("");
      }
    }
    ProgressBar.SetPosition(0);
    GaugeRecVol1.SetValue(0);
    GaugeRecVol2.SetValue(0);
    if (OldSelected >= 0) DeleteFileIfExists(DecodedPlayFileName(sTempDir, OldSelected));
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

void TForm1Player::stop_display_reset() {
  iOldMLng = 0;
  iPlayedTxt = 0;
  iWavPos = 0;
  iCorr = 0;
  PlayAKar = false;
  sTxtCount = "0";
  sSampCount = "0";
  iTxtCount = 0;
  MemoKar.ClearLines();
  LBoxAddData.Clear();
  PanelSync.SetVisible(true);
  PanelKar.SetVisible(false);
  PanelEQBurner.SetVisible(true);
  SpBtnViewBurner.SetVisible(true);
  MenuViewBurner.SetEnabled(true);
  TrackBarPos.SetMax(100);
  TrackBarPos.SetPosition(0);
  play_position_step_ = 1;
  GaugeAVol1.SetValue(0);
  GaugeAVol2.SetValue(0);
}

bool TForm1Player::any_route_paused() const {
  if (CDPause || MidiPause) return true;
  if (!HasComponents()) return false;
  const TSigPlaybackChain& chain = components_->Playback;
  return chain.SigDSAudioPlayer.Paused() || chain.SigOggPlayer1.Paused();
}

void TForm1Player::disable_loggers() {
  TSigRecordingChain& rec = Components().Recording;
  rec.SigOggLogger.Enabled(false);
  rec.SigWaveLogger.Enabled(false);
}

void TForm1Player::SpBtnPauseClick(Control&) {
  const auto paused_state = [this] {
    SpBtnPlay.SetDown(false);
    SpBtnPause.SetDown(true);
    SpBtnStop.SetDown(false);
  };
  const bool recording_runs = !sRecFileName.empty() && Recording;
  if (Ripping || BurnProgress) {
    // Nothing is paused by a job; the buttons only show what is.
  } else if (recording_runs) {
    ShowMessage("Recording in progress");
    SpBtnRec.SetDown(true);
    MenuCloseRec.SetEnabled(true);
    SpBtnPlay.SetDown(true);
    SpBtnPause.SetDown(false);
    SpBtnStop.SetDown(false);
  } else if (PlaylistCount() == 0) {
    if (WillRec) {
      SpBtnRec.SetDown(true);
      SpBtnPlay.SetDown(false);
      SpBtnPause.SetDown(false);
      SpBtnStop.SetDown(true);
    }
  } else if (!NextOrPrev) {
    // Each route pauses only inside its guard, away from both ends of its track.
    if (APlay && HasComponents() && !Components().Playback.SigDSAudioPlayer.FileName().empty()) {
      TSigPlaybackChain& chain = Components().Playback;
      const std::int64_t current = chain.SigDSAudioPlayer.CurrentSample();
      if (current > 1000 && current < chain.SigDSAudioPlayer.SamplesCount() - 1000) {
        TimerAKar.SetEnabled(false);
        APlay = false;
        chain.SigDSAudioPlayer.Pause();
        chain.SigAudioSwitch.Enabled(false);
        chain.SigOggSwitch.Enabled(false);
        // Play goes on from the player's position, so what the chain holds queued is kept for it; with
        // lyrics attached Play moves the player to the lyrics' position, before which the queue is dropped.
        if (PlayAKar)
          chain.SigAudioOut.Flush();
        else
          chain.SigAudioOut.Pause();
        // No correction for the lyrics: Play goes on from the position heard last (iWavPos), which the
        // highlight follows as before the pause; a share of that position added to it would show every
        // later piece early, the more so the later the pause.
        disable_loggers();
        paused_state();
      }
    }
    if (APlay && HasComponents() && !Components().Playback.SigOggPlayer1.FileName().empty()) {
      TSigPlaybackChain& chain = Components().Playback;
      if (iOggCurSamp > 2 && iOggCurSamp < iOggSampCnt - 2) {
        TimerAKar.SetEnabled(false);
        APlay = false;
        chain.SigOggPlayer1.Pause();
        chain.SigAudioSwitch.Enabled(false);
        // The decoded audio between the player and the device (most of a second) is held, not dropped,
        // and plays first after Play: the player cannot seek back to where the sound stopped. So the Ogg
        // switch stays on for what the decoder still finishes, and the output pauses instead of flushing.
        chain.SigAudioOut.Pause();  // the highlight needs no correction after it either (see above)
        disable_loggers();
        paused_state();
      }
    }
    if (MPlayCreated) {
      if (environment_.midi != nullptr) environment_.midi->PauseMidiFile();
      MPlayCreated = false;
      MidiPause = true;
      disable_loggers();
      paused_state();
    }
    if (CDPlay && HasComponents() && cd_pause_allowed(Components().CdRoute().DSAudioOut.Progress())) {
      CDPlay = false;
      CDPause = true;
      Components().CdRoute().DSAudioOut.Pause();
      disable_loggers();
      paused_state();
    }
  }
  if (any_route_paused()) {
    if (!recording_runs) {
      SpBtnPause.SetDown(true);
    } else {
      SpBtnRec.SetDown(true);
      SpBtnPlay.SetDown(true);
      SpBtnPause.SetDown(false);
      SpBtnStop.SetDown(false);
    }
  } else {
    SpBtnPause.SetDown(false);
  }
}

bool TForm1Player::entry_in_preparation() const { return NextOrPrev && (decode_pending_ || CDPlay || MPlayCreated); }

bool TForm1Player::track_change_refused() const {
  return (NextOrPrev && !entry_in_preparation()) || any_route_paused() || Ripping || BurnProgress ||
         PlaylistCount() < 2;
}

void TForm1Player::release_file_players() {
  NextOrPrev = true;
  if (!HasComponents()) return;
  if (decode_pending_) abandon_decode();
  TSigPlaybackChain& chain = Components().Playback;
  if (!chain.SigDSAudioPlayer.FileName().empty()) chain.SigDSAudioPlayer.Close();
  chain.SigDSAudioPlayer.FileName("");
  if (!chain.SigOggPlayer1.FileName().empty()) chain.SigOggPlayer1.Close();
  chain.SigOggPlayer1.FileName("");
}

void TForm1Player::SpBtnNextClick(Control&) {
  if (track_change_refused()) return;
  if (SpBtnPlay.Down()) {
    release_file_players();
    PlayNext();  // so that random play applies
  } else if (Selected < PlaylistCount() - 1) {
    LBoxFiles.SetItemIndex(Selected + 1);
    SetItemIndex();
    TrackBarPos.SetPosition(0);
  }
}

void TForm1Player::SpBtnPreviousClick(Control&) {
  if (track_change_refused()) return;
  if (Selected > 0) {
    if (!SpBtnPlay.Down()) {
      LBoxFiles.SetItemIndex(Selected - 1);
      SetItemIndex();
      TrackBarPos.SetPosition(0);
      return;
    }
    Selected -= 2;
  } else if (Selected == 0 && RepeatPlay && SpBtnPlay.Down()) {
    Selected = PlaylistCount() - 2;
  } else {
    return;
  }
  release_file_players();
  PlayNext();  // its step of one lands on the entry before (the last one after the first)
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

// Track end: the end detectors of the file player, the Ogg player and the CD output, and the choice of
// the entry that follows (PlayNext).
//
// Every detector first asks whether its event still belongs to the entry that plays: the players post
// their events to the main thread, so one can arrive after its entry was stopped or replaced. Acting on
// such an event would end (skip) the entry that plays now.
#include "app/form1_player.h"
#include "app/window_components.h"
#include "audio/pipeline/audio_output.h"
#include "platform/exec/handler_boundary.h"

namespace sorvin::app {

using namespace sorvin::forms;

void TForm1Player::hook_track_end_events() {
  TSigPlaybackChain& chain = components_->Playback;
  chain.SigDSAudioPlayer.OnProgress([this](TLockComponent* sender, std::int64_t start, std::int64_t end,
                                           std::int64_t current) {
    SigDSAudioPlayerProgress(sender, start, end, current);
  });
  chain.SigDSAudioPlayer.OnStop([this](TLockComponent* sender) { SigDSAudioPlayerStop(sender); });
  chain.SigOggPlayer1.OnProgress = [this](TLockComponent* sender, std::int64_t start, std::int64_t end,
                                          std::int64_t current) {
    SigOggPlayer1Progress(sender, start, end, current);
  };
  chain.SigOggPlayer1.OnStop = [this](TLockComponent* sender) { SigOggPlayer1Stop(sender); };
}

void TForm1Player::hook_cd_route_events(TCdRouteComponents& cd) {
  TDSAudioOut& cd_output = cd.DSAudioOut;
  cd_output.SetOnProgress([this](TAudioOutput& sender) { run_handler([&] { DSAudioOutProgress(sender); }); });
  cd_output.SetOnDone([this](TAudioOutput& sender) { run_handler([&] { DSAudioOutDone(sender); }); });
}

void TForm1Player::SigDSAudioPlayerProgress(TLockComponent*, std::int64_t, std::int64_t EndSample,
                                            std::int64_t CurrentSample) {
  if (NextOrPrev) return;
  TSigDSAudioPlayer& player = Components().Playback.SigDSAudioPlayer;
  // The end test reads the player itself; once it holds no file it keeps the old entry's last position,
  // so a late event would end whatever plays next.
  if (player.FileName().empty()) return;
  show_play_position(EndSample, CurrentSample);
  if (EndSample < 100000) {
    Panel1.SetCaption("Audio file is too short");
    Panel1.SetFontColor(clRed);
  }
  // Only the entry the window plays ends here, not the silent probe that measures an entry's length.
  if (APlay && player.CurrentSample() > player.SamplesCount() - 5) {
    NextOrPrev = true;
    // The player sends its end stop behind its last frames (the last few may still be unread): the player
    // stays open until the output has played them.
    play_out_ended_entry();
    player.Close();
    player.FileName("");
    player.Enabled(false);
    tell_entry_damage();
    PlayNext();
  }
}

void TForm1Player::tell_entry_damage() {
  // A damaged file was played as far as it could be decoded; the user hears the rest and is told after.
  // A file played whole despite a wrong header is told the same way.
  const TSigDSAudioPlayer& player = Components().Playback.SigDSAudioPlayer;
  std::string damage = entry_damage_.empty() ? player.Damage() : entry_damage_;
  if (damage.empty()) damage = player.Note();
  entry_damage_.clear();
  if (!damage.empty()) ShowMessage(damage);
}

void TForm1Player::play_out_ended_entry() {
  // The end of an entry is still on its way when its player reports it: in the mixer (a low-rate entry
  // holds there most of a second once brought to the output's rate), in the output's queue and in the
  // device's ring. The next entry's start would drop it, so the entry's end stop is waited for: the output
  // has played it out once it has played every frame before it. Bounded: a chain that never brings its
  // end lets the next entry start after the wait.
  Components().Playback.SigAudioOut.WaitEndOfStream(kLongestPlayOutMs);
}

void TForm1Player::SigDSAudioPlayerStop(TLockComponent*) {
  TSigDSAudioPlayer& player = Components().Playback.SigDSAudioPlayer;
  // A stop that arrives once the next entry runs in the player must not rewind that entry. The stop of
  // an entry that ended comes behind the progress that ended it, so it arrives once the next entry has
  // started, and a short entry (or any, on a busy machine) may have been delivered whole by then. Rewound,
  // such an entry is back at 0 with its stream over: the end test above never passes, and the window
  // shows an entry playing that is never heard again and never ends.
  if (!player.Opened() && !player.PlayedToEnd()) player.DSCurrentTime(0);
}

void TForm1Player::SigOggPlayer1Progress(TLockComponent*, std::int64_t, std::int64_t EndSample,
                                         std::int64_t CurrentSample) {
  TSigOggPlayer& player = Components().Playback.SigOggPlayer1;
  // The event carries the positions it was sent with: it is the playing file's only while the player
  // still holds a file with that end and has sent at least that many packets since it opened it.
  if (player.FileName().empty() || EndSample != player.StopSample() || CurrentSample > player.Sample()) return;
  show_play_position(EndSample, CurrentSample);
  iOggCurSamp = CurrentSample < 98 ? 0 : CurrentSample;
  iOggSampCnt = EndSample;
  if (!NextOrPrev && APlay && iOggSampCnt - 2 < iOggCurSamp) {
    NextOrPrev = true;
    // Two packets before the end, and the decoder's queue and output buffer behind them: the player plays
    // on to its last packet, its end stop then carries the decoder's last frames down the chain.
    player.RunEndStop(kLongestPlayOutMs);
    play_out_ended_entry();
    player.Close();
    player.FileName("");
    PlayNext();
  }
}

void TForm1Player::SigOggPlayer1Stop(TLockComponent*) {
  iOggCurSamp = 0;
  iOggSampCnt = 0;
}

void TForm1Player::DSAudioOutProgress(TAudioOutput& Sender) {
  if (!CDPlay) return;  // a CD track that was paused, stopped or replaced meanwhile
  const std::int32_t progress = Sender.Progress();
  show_play_position(100, progress / 2);
  if (progress > 1) NextOrPrev = false;
}

void TForm1Player::DSAudioOutDone(TAudioOutput& Sender) {
  // The done event of an earlier run while a later one runs, or of a track no longer playing.
  if (Sender.IsBusy() || !CDPlay) return;
  const std::string error = Sender.ExceptionMessage();
  if (NextOrPrev) {
    // Done before its progress passed 1: the track never played (a read that failed at once). The start
    // is abandoned as any failed start is, which also ends the track change, so Stop and Quit work.
    if (error.empty()) {
      start_failure_reset();
    } else {
      start_failed(error);
    }
    return;
  }
  if (!error.empty()) ShowMessage(error);  // a read error ends the track; it is not passed over silently
  NextOrPrev = true;
  PlayNext();
}

void TForm1Player::PlayNext() {
  NextOrPrev = true;
  if (CDPlay) Components().CdRoute().DSAudioOut.Stop(false);
  RouteReset();
  if (Selected != OldSelected && OldSelected >= 0) {
    DeleteFileIfExists(DecodedPlayFileName(sTempDir, OldSelected));
  }
  const int count = PlaylistCount();
  if (count > 2 && SpBtnRandom.Down()) {
    RandomGen();
  } else if (Selected + 1 < count) {
    ++Selected;
  } else if (RepeatPlay) {
    Selected = 0;
  } else {
    NextOrPrev = false;
    SpBtnStop.Click();
    return;
  }
  wait_ticks(100);
  PlaySelected();
}

}  // namespace sorvin::app

// Shut-down: the two passes of BeforeClose, the close event, KillTask and the Esc key.
#include <cstdlib>
#include <vector>

#include "app/conversion_components.h"
#include "app/form1_player.h"
#include "audio/pipeline/audio_output.h"
#include "app/other_forms.h"
#include "app/recording_converters.h"
#include "app/window_components.h"
#include "platform/midi/midi_library.h"
#include "platform/text/string_list.h"

namespace sorvin::app {

using namespace sorvin::forms;

void TForm1Player::SpBtnCloseClick(Control&) { BeforeClose(); }

void TForm1Player::FormClose(Control&, CloseAction& Action) {
  if (!ReadyClose) {
    BeforeClose();
    Action = CloseAction::None;
    return;
  }
  KillTask(sAppName);
}

bool TForm1Player::KillTask(const std::string&) {
  if (environment_.end_process) {
    environment_.end_process();
  } else {
    std::_Exit(0);
  }
  return true;
}

void TForm1Player::CloseOnSignal() {
  // As Quit: a recording is finished (or converted), a conversion or disc job is waited for, the settings are
  // written. A close under way goes on by itself; a second Quit in the middle of it would repeat its steps.
  if (WillCloseApp || ReadyClose) return;
  BeforeClose();
}

void TForm1Player::FormKeyPress(Control&, char& Key) {
  if (Key == 27) {
    // While a job runs, Esc takes the orderly path of Quit: nothing half-written is left behind.
    if (AnyJobRunning()) {
      BeforeClose();
    } else {
      KillTask(sAppName);
    }
  } else if (Key == 8) {
    Key = 0;
  }
}

void TForm1Player::BeforeClose() {
  // With the tray ejected the program ends at once, unless a job runs: then, and once on that path, the
  // orderly close waits for the job.
  if (!AnyJobRunning() && !WillCloseApp && !ReadyClose && LBoxMessages.Count() > 0 && LBoxMessages.Item(LBoxMessages.Count() - 1) == kTrayEjected) {
    SpBtnCloseDrive.Click();
    KillTask(sAppName);
    return;
  }
  if (BurnProgress && form4_ != nullptr) {
    WillCloseApp = true;
    form4_->TimerClose.SetEnabled(true);
    form4_->ShowModal();
  }
  if (!ReadyClose) {
    if (NextOrPrev) {
      return;
    }
    WillCloseApp = true;
    if (!SaveChanges()) {
      WillCloseApp = false;
      return;
    }
    // A recording that writes is closed first, as Stop closes it: its file gets its final sizes, or its
    // conversion starts and the close waits for it.
    CloseWritingRecording();
    SpBtnStop.Click();  // Stop runs the second pass once everything has stopped
    return;
  }
  if (environment_.midi != nullptr) {
    environment_.midi->DestroyForm();
  }
  // A settings file that cannot be written (a full disk) is reported and the close goes on: the old file
  // stays whole, and the program must not be left half shut down.
  try {
    WritePropFile();
  } catch (const EFCreateError& error) {
    ShowMessage(error.what());
  }
  wait_ticks(100);
  for (Timer* timer : {&TimerProp, &TimerMess, &TimerErase, &TimerWrite, &TimerAKar, &TimerMKar}) {
    timer->SetEnabled(false);
  }
  if (HasComponents()) {
    TSigPlaybackChain& play = Components().Playback;
    TSigRecordingChain& rec = Components().Recording;
    play.SigAudioMixer.Stop();
    play.SigDSAudioPlayer.Enabled(false);
    play.SigOggPlayer1.Enabled(false);
    play.SigVorbisDecompressor1.Enabled(false);
    rec.SigVorbisCompressor.Enabled(false);
    rec.SigAudioRecMixer.Stop();
    rec.SigAudioIn.Enabled(false);
    play.SigPPMPlayMeter.OnValueChange({});
    rec.SigPPMRecMeter.OnValueChange({});
  }
  FreeBurner();
  if (HasComponents()) {
    TSigPlaybackChain& play = Components().Playback;
    TSigRecordingChain& rec = Components().Recording;
    if (Components().HasCdRoute()) {
      Components().CdRoute().DSAudioOut.SetOnDone({});
      Components().CdRoute().DSAudioOut.SetOnProgress({});
    }
    play.SigGraphicEQ.Enabled(false);
    play.SigAudioOut.Enabled(false);
    rec.SigOggLogger.Enabled(false);
    rec.SigWaveLogger.Enabled(false);
  }
  FIn = nullptr;
  if (CurrentOutput != nullptr) {
    CurrentOutput->Stop(false);
  }
  if (HasComponents() && Components().HasDecode()) {
    Components().Decode().WaveOutPConv.Stop(false);
  }
  if (HasConversion()) {
    for (TAudioFileOut* writer : Conversion().writers()) {
      writer->Stop(false);
    }
  }
  if (HasComponents()) {
    std::vector<TAudioOutput*> detached;
    if (Components().HasRecordingConversion()) {
      for (TAudioFileOut* writer : RecConverters().writers()) {
        writer->Stop(false);
        detached.push_back(writer);
      }
    }
    if (Components().HasDecode()) detached.push_back(&Components().Decode().WaveOutPConv);
    for (TAudioOutput* output : detached) {
      output->SetOnProgress({});
      output->SetOnDone({});
    }
  }
  wait_ticks(50);
  DeleteFileIfExists(temp_image());
  DeleteFileIfExists(ProgramFiles::rip_temp_playlist(sTempDir));
  rec_delete_temp_file();  // a kept recording waits for the next start
  DeleteTemporaryNotes();
  DeleteDecodedPlayFiles();
  wait_ticks(50);
  Close();
}

}  // namespace sorvin::app

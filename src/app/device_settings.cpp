// Change handlers of the hidden device and format combo boxes (run at start by the settings reader,
// and by the properties dialog): each sets the window's value and points the components that use it (the
// play and record chains, the CD route's output, the MIDI library, the burning engine) at the choice.
#include "app/form1_player.h"
#include "app/window_components.h"
#include "burner/engine/disc_burner.h"
#include "platform/midi/midi_library.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {
constexpr const char* kRipExtensions[] = {".wav", ".tta", ".ogg", ".flac", ".ape", ".mpc", ".wv", ".wma"};
}

void TForm1Player::CBoxPlayChange(Control&) {
  if (CBoxPlay.Count() > 0) {
    // Chains not made yet take the choice when their first use makes them (window_components.cpp).
    if (HasComponents()) {
      // The wave-out device moves to the chosen device: nothing may be playing into it meanwhile.
      auto& chain = Components().Playback;
      chain.SigAudioMixer.Stop();
      chain.SigDSAudioPlayer.Close();
      chain.SigOggPlayer1.Close();
      chain.SigAudioOut.Close();
      give_play_device(chain);
    }
    // The CD route's output follows on the same device, by its DirectSound index, when the two lists line
    // up (DirectSound lists its primary device first, or the same devices); otherwise it keeps its own.
    const int index = CBoxPlay.ItemIndex();
    if (CBoxPlay2.Count() == CBoxPlay.Count() + 1) {
      CBoxPlay2.SetItemIndex(index + 1);
    } else if (CBoxPlay2.Count() == CBoxPlay.Count()) {
      CBoxPlay2.SetItemIndex(index);
    } else {
      return;
    }
    if (HasComponents() && Components().HasCdRoute()) Components().CdRoute().DSAudioOut.SetDeviceNumber(CBoxPlay2.ItemIndex());
    return;
  }
  CBoxPlay.SetItemIndex(-1);
  CBoxPlay2.SetItemIndex(-1);
  TimerMess.SetEnabled(false);
  // The settings file stays: a sound server that is not up yet or an unplugged device must not cost the
  // user every setting; the next start with the device present runs normally.
  // What was found and what to start follow the text, which speaks of another system's settings.
  const std::string found = devices().play_device_problem();
  ShowMessage("Audio play device could not be found. Please open the \"Control Panel\" and set some play device to enabled" +
              (found.empty() ? std::string() : "\n" + found));
  KillTask(sAppName);
}

void TForm1Player::give_play_device(TSigPlaybackChain& chain) {
  if (CBoxPlay.Count() == 0) return;
  chain.SigAudioOut.DeviceName(CBoxPlay.Text());
  chain.SigAudioOut.Open();
}

void TForm1Player::CBoxRecChange(Control&) {
  if (CBoxRec.Count() > 0) {
    if (HasComponents()) {
      TSigRecordingChain& chain = Components().Recording;
      chain.SigVorbisCompressor.Enabled(false);
      chain.SigAudioRecMixer.Stop();
      chain.SigAudioIn.Enabled(false);
      give_record_device(chain);
    }
    return;
  }
  TimerMess.SetEnabled(false);
  ShowMessage("Audio record device could not be found. Please close the program, then open the \"Control Panel\" "
              "and set some record device to enabled.");
}

void TForm1Player::give_record_device(TSigRecordingChain& chain) {
  if (CBoxRec.Count() == 0) return;
  chain.SigAudioIn.DeviceName(CBoxRec.ItemIndex() >= 0 ? CBoxRec.Item(CBoxRec.ItemIndex()) : std::string());
}

void TForm1Player::CBoxSRateChange(Control&) {
  static constexpr int kRates[] = {11025, 44100, 48000, 96000, 192000};
  const int index = CBoxSRate.ItemIndex();
  if (index >= 0 && index < 5) {
    iSampleRate = kRates[index];
  }
  // Every target but WAV is converted from (or encoded at) 44,100 Hz.
  const auto rate = static_cast<std::uint32_t>(!sRecFileName.empty() && sRExt != ".wav" ? 44100 : iSampleRate);
  if (rate == 0) return;  // no rate chosen yet
  record_format_.rate = rate;
  if (HasComponents()) give_record_format(Components().Recording);
}

void TForm1Player::CBoxBitsChange(Control&) {
  static constexpr int kBits[] = {8, 16, 24, 32};
  const int index = CBoxBits.ItemIndex();
  if (index >= 0 && index < 4) {
    iBits = kBits[index];
  }
  const auto bits = static_cast<std::uint16_t>(!sRecFileName.empty() && sRExt != ".wav" ? 16 : iBits);
  if (bits == 0) return;
  record_format_.bits = bits;
  if (HasComponents()) give_record_format(Components().Recording);
}

void TForm1Player::CBoxBufferChange(Control&) {
  static constexpr int kSizes[] = {512, 1024, 2048};
  const int index = CBoxBuffer.ItemIndex();
  if (index >= 0 && index < 3) {
    iBufSize = kSizes[index];
  }
  if (iBufSize <= 0) return;
  record_format_.buffer_size = static_cast<std::uint32_t>(iBufSize);
  if (HasComponents()) give_record_format(Components().Recording);
}

// What the three format handlers chose, given to the capture input and the record mixer; a value no
// handler gave yet leaves the chain's own.
void TForm1Player::give_record_format(TSigRecordingChain& chain) {
  TSigAudioFormat format = chain.SigAudioRecMixer.AudioFormat();
  if (record_format_.rate != 0) {
    chain.SigAudioIn.SampleRate(record_format_.rate);
    format.SampleRate = record_format_.rate;
  }
  if (record_format_.bits != 0) {
    chain.SigAudioIn.Bits(record_format_.bits);
    format.Bits = record_format_.bits;
  }
  if (record_format_.buffer_size != 0) {
    chain.SigAudioIn.BufferSize(record_format_.buffer_size);
    format.BufferSize = record_format_.buffer_size;
  }
  chain.SigAudioRecMixer.AudioFormat(format);
}

void TForm1Player::CBoxFormatChange(Control&) {
  if (Recording) {
    ShowMessage("Recording in progress. File format not changed.");
    for (int i = 0; i < 8; ++i) {
      if (sRipExt == kRipExtensions[i]) {
        CBoxFormat.SetItemIndex(i);
      }
    }
    return;
  }
  if (WillRec) {
    CloseRec();
  }
  wait_ticks(100);
  const int index = CBoxFormat.ItemIndex();
  if (index >= 0 && index < 8) {
    sRipExt = kRipExtensions[index];
    sRExt = kRipExtensions[index];
    SaveRecDlg.FilterIndex = index + 1;
  }
}

void TForm1Player::CBoxMPlayDevChange(Control&) {
  midi::MidiLibrary* library = environment_.midi;
  if (library == nullptr) return;  // no MIDI library: no device to select (as GetMidiPlayDevs)
  const int index = CBoxMPlayDev.ItemIndex();
  for (int i = 0; i <= index; ++i) library->SetMPlayDev();  // index + 1 calls; none without a selection
  library->ResetDevNr();
}

void TForm1Player::GetMidiPlayDevs() {
  CBoxMPlayDev.Clear();
  midi::MidiLibrary* library = environment_.midi;
  if (library == nullptr) return;
  const int32_t last = library->GetNumDevs();
  for (int32_t i = 0; i <= last; ++i) CBoxMPlayDev.Add(library->GetDevName());
}

void TForm1Player::CBoxCacheChange(Control&) {
  static constexpr int kSizes[] = {64, 128, 256, 512};
  const int index = CBoxCache.ItemIndex();
  if (index >= 0 && index < 4) {
    CacheSize = kSizes[index];
  }
  Burner->SetCacheSize(static_cast<std::uint32_t>(CacheSize));
}

void TForm1Player::CBoxCDChange(Control&) {
  if (CBoxCD.ItemIndex() < 0 || BurnProgress) {
    return;
  }
  const int index = CBoxCD.ItemIndex();
  // One drive choice serves the CD track information, the burner page (index i is the same drive in both
  // lists) and the CD reader; a CD route not made yet takes it when it is.
  const bool cd_route = HasComponents() && Components().HasCdRoute();
  if (cd_route) Components().CdRoute().CDPlayer.CurrentDrive(index);
  CBoxBurnDrive.SetItemIndex(index);
  if (CBoxBurnDrive.OnChange) {
    CBoxBurnDrive.OnChange(CBoxBurnDrive);
  }
  if (Burner->DeviceCan(42)) {
    Burner->SetBurnProof(true);  // underrun protection; never set back here
  }
  CheckBurnerDev();
  if (cd_route) Components().CdRoute().CDIn1.CurrentDrive(index);
}

// The choices the CD route follows, given to it when its first use makes it: the drive, the DirectSound
// device that the play device chose, and the play volume.
void TForm1Player::prepare_cd_route(TCdRouteComponents& cd) {
  if (CBoxCD.ItemIndex() >= 0) {
    cd.CDPlayer.CurrentDrive(CBoxCD.ItemIndex());
    cd.CDIn1.CurrentDrive(CBoxCD.ItemIndex());
  }
  if (CBoxPlay2.ItemIndex() >= 0) cd.DSAudioOut.SetDeviceNumber(CBoxPlay2.ItemIndex());
  cd.DSAudioOut.SetVolume(CDVolumeOfPosition(TrackBarVol.Position()));
  hook_cd_route_events(cd);
}

}  // namespace sorvin::app

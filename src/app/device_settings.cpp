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
    // The wave-out device moves to the chosen device: nothing may be playing into it meanwhile.
    auto& chain = Components().Playback;
    chain.SigAudioMixer.Stop();
    chain.SigDSAudioPlayer.Close();
    chain.SigOggPlayer1.Close();
    chain.SigAudioOut.Close();
    chain.SigAudioOut.DeviceName(CBoxPlay.Text());
    chain.SigAudioOut.Open();
    // The CD route's output follows on the same device, by its DirectSound index, when the two lists line
    // up (DirectSound lists its primary device first, or the same devices); otherwise it keeps its own.
    const int index = CBoxPlay.ItemIndex();
    auto& cd_output = Components().CdRoute.DSAudioOut;
    if (CBoxPlay2.Count() == CBoxPlay.Count() + 1) {
      CBoxPlay2.SetItemIndex(index + 1);
      cd_output.SetDeviceNumber(index + 1);
    } else if (CBoxPlay2.Count() == CBoxPlay.Count()) {
      CBoxPlay2.SetItemIndex(index);
      cd_output.SetDeviceNumber(index);
    }
    return;
  }
  CBoxPlay.SetItemIndex(-1);
  CBoxPlay2.SetItemIndex(-1);
  TimerMess.SetEnabled(false);
  // The settings file stays: a sound server that is not up yet or an unplugged device must not cost the
  // user every setting; the next start with the device present runs normally.
  ShowMessage("Audio play device could not be found. Please open the \"Control Panel\" and set some play device to enabled");
  KillTask(sAppName);
}

void TForm1Player::CBoxRecChange(Control&) {
  if (CBoxRec.Count() > 0) {
    TSigRecordingChain& chain = Components().Recording;
    chain.SigVorbisCompressor.Enabled(false);
    chain.SigAudioRecMixer.Stop();
    chain.SigAudioIn.Enabled(false);
    chain.SigAudioIn.DeviceName(CBoxRec.ItemIndex() >= 0 ? CBoxRec.Item(CBoxRec.ItemIndex()) : std::string());
    return;
  }
  TimerMess.SetEnabled(false);
  ShowMessage("Audio record device could not be found. Please close the program, then open the \"Control Panel\" "
              "and set some record device to enabled.");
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
  TSigRecordingChain& chain = Components().Recording;
  chain.SigAudioIn.SampleRate(rate);
  TSigAudioFormat format = chain.SigAudioRecMixer.AudioFormat();
  format.SampleRate = rate;
  chain.SigAudioRecMixer.AudioFormat(format);
}

void TForm1Player::CBoxBitsChange(Control&) {
  static constexpr int kBits[] = {8, 16, 24, 32};
  const int index = CBoxBits.ItemIndex();
  if (index >= 0 && index < 4) {
    iBits = kBits[index];
  }
  const auto bits = static_cast<std::uint16_t>(!sRecFileName.empty() && sRExt != ".wav" ? 16 : iBits);
  if (bits == 0) return;
  TSigRecordingChain& chain = Components().Recording;
  chain.SigAudioIn.Bits(bits);
  TSigAudioFormat format = chain.SigAudioRecMixer.AudioFormat();
  format.Bits = bits;
  chain.SigAudioRecMixer.AudioFormat(format);
}

void TForm1Player::CBoxBufferChange(Control&) {
  static constexpr int kSizes[] = {512, 1024, 2048};
  const int index = CBoxBuffer.ItemIndex();
  if (index >= 0 && index < 3) {
    iBufSize = kSizes[index];
  }
  if (iBufSize <= 0) return;
  TSigRecordingChain& chain = Components().Recording;
  chain.SigAudioIn.BufferSize(static_cast<std::uint32_t>(iBufSize));
  TSigAudioFormat format = chain.SigAudioRecMixer.AudioFormat();
  format.BufferSize = static_cast<std::uint32_t>(iBufSize);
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
  // lists) and the CD reader.
  Components().CdRoute.CDPlayer.CurrentDrive(index);
  CBoxBurnDrive.SetItemIndex(index);
  if (CBoxBurnDrive.OnChange) {
    CBoxBurnDrive.OnChange(CBoxBurnDrive);
  }
  if (Burner->DeviceCan(42)) {
    Burner->SetBurnProof(true);  // underrun protection; never set back here
  }
  CheckBurnerDev();
  Components().CdRoute.CDIn1.CurrentDrive(index);
}

}  // namespace sorvin::app

// The play and record volume bars: the mixers' coefficients, the CD output's volume steps, the MIDI
// library's volume steps, the bars' hints, and their arrow keys.
#include "app/form1_player.h"
#include "app/window_components.h"
#include "platform/midi/midi_library.h"
#include "platform/text/number_text.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

constexpr int kVolumeBarMax = 10000;
constexpr int kVolumeKeyStep = 200;
// The MIDI library's volume runs in steps 0 to 20; one call moves it one step, and a move never takes
// more than this many calls, whatever the library answers.
constexpr int kMidiVolumeCalls = 21;

// Linear gain of a volume bar position: 1.0 at the top (0), 0 at the bottom. Divided rather than
// multiplied by 0.0001, so the top gives exactly 1.0 and the mixer passes the samples unchanged.
double bar_gain(int position) { return (kVolumeBarMax - position) / static_cast<double>(kVolumeBarMax); }

std::string bar_percent(int position) { return IntToStr((kVolumeBarMax - position) / 100); }

// The play volume is the gain of both mixer inputs, the file player's and the Ogg player's.
void set_play_gain(TSigAudioMixer& mixer, int position) {
  mixer.Channels().Items(0).Coefficient(bar_gain(position));
  mixer.Channels().Items(1).Coefficient(bar_gain(position));
}

}  // namespace

std::int32_t TForm1Player::CDVolumeOfPosition(int position) {
  // Hundredths of a dB by thousands of the bar; the first 500 are full volume, the last 1000+1 silence.
  static constexpr std::int32_t kBands[] = {-100, -200, -300, -450, -650, -950, -1300, -1700, -2800};
  if (position < 500) return 0;
  if (position >= 9000) return -10000;
  return kBands[position / 1000];
}

// Components not made yet take the bars' volumes when their first use makes them.
void TForm1Player::TrackBarVolChange(Control&) {
  const int p = TrackBarVol.Position();
  if (HasComponents()) {
    set_play_gain(components_->Playback.SigAudioMixer, p);
    if (components_->HasCdRoute()) components_->CdRoute().DSAudioOut.SetVolume(CDVolumeOfPosition(p));
  }
  TrackBarVol.SetHint("PlayVolume: " + bar_percent(p));
  midi::MidiLibrary* library = environment_.midi;
  if (MPlayCreated && library != nullptr) {
    const std::int32_t target = midi::kMaxVolumeStep - p / 500;
    if (library->GetMPlayVol() < target) {
      for (int i = 0; i < kMidiVolumeCalls; ++i) {
        if (library->GetMPlayVol() < target) library->IncreaseVol();
      }
    }
    if (library->GetMPlayVol() > target) {
      for (int i = 0; i < kMidiVolumeCalls; ++i) {
        if (library->GetMPlayVol() > target) library->DecreaseVol();
      }
    }
  }
}

void TForm1Player::TrackBarRecVolChange(Control&) {
  const int p = TrackBarRecVol.Position();
  if (HasComponents()) components_->Recording.SigAudioRecMixer.Channels().Items(0).Coefficient(bar_gain(p));
  TrackBarRecVol.SetHint("RecordVolume: " + bar_percent(p));
}

// The mixers' volumes of chains just made.
void TForm1Player::give_volumes(WindowComponents& components) {
  set_play_gain(components.Playback.SigAudioMixer, TrackBarVol.Position());
  components.Recording.SigAudioRecMixer.Channels().Items(0).Coefficient(bar_gain(TrackBarRecVol.Position()));
}

void TForm1Player::TrackBarVolKeyDown(Control&, std::uint16_t& Key, ShiftState) {
  if (Key == VK_UP) TrackBarVol.SetPosition(TrackBarVol.Position() - kVolumeKeyStep);
  if (Key == VK_DOWN) TrackBarVol.SetPosition(TrackBarVol.Position() + kVolumeKeyStep);
}

void TForm1Player::TrackBarRecVolKeyDown(Control&, std::uint16_t& Key, ShiftState) {
  if (Key == VK_UP) TrackBarRecVol.SetPosition(TrackBarRecVol.Position() - kVolumeKeyStep);
  if (Key == VK_DOWN) TrackBarRecVol.SetPosition(TrackBarRecVol.Position() + kVolumeKeyStep);
}

}  // namespace sorvin::app

// The volume bars (mixers, CD output steps, MIDI steps, hints, arrow keys), the equaliser bars and
// Reset, seeking with Ctrl held, the level meters on their gauges, and the window's transport keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/window_components.h"
#include "app_fixture.h"
#include "support/wav_fixtures.h"
#include "platform/forms/key_state.h"
#include "platform/pack/audio_buffer.h"
#include "platform/pack/pin_operations.h"
#include "platform/pack/sig_formats.h"

namespace sorvin::app::testing {
namespace {

using forms::TrackBar;

// 16-bit stereo silence of `frames` frames at 44,100 Hz.
std::string silent_wav(std::uint32_t frames) {
  // Four zero bytes per frame: two bytes a sample times two channels, all zero so every sample is
  // silence; 88,200 frames make two seconds.
  return sorvin::testing::pcm_wav(std::string(frames * 4, '\0'));
}

// A MIDI library whose volume moves one step per call (unless stuck), counting the calls.
class VolumeMidi final : public QuietMidiLibrary {
 public:
  // Starts at the top step, so a song that begins at full volume needs only decreases.
  int volume = midi::kMaxVolumeStep;
  bool stuck = false;
  // Every call is counted, including calls while stuck or at a limit, so a test can see how many
  // times the window asked even when nothing moved.
  int increases = 0, decreases = 0;

  int32_t GetMPlayVol() override { return volume; }
  void IncreaseVol() override {
    ++increases;
    // Clamped at the top: an extra increase is counted but leaves the volume where it is.
    if (!stuck && volume < midi::kMaxVolumeStep) ++volume;
  }
  void DecreaseVol() override {
    ++decreases;
    if (!stuck && volume > 0) --volume;
  }
};

class Controls : public AppFixture {
 public:
  void SetUp() override {
    // Keys are released before and after each test so a Ctrl or Enter left held by one test cannot
    // change how the next one routes keys.
    forms::release_all_keys();
    write_settings(sample_settings());
  }
  void TearDown() override { forms::release_all_keys(); }

  // The window with this MIDI library in its environment, started from the sample settings.
  void start_with(midi::MidiLibrary& library) {
    AppEnvironment environment;
    environment.command_line = {"/usr/bin/sorvin"};
    environment.devices = &devices_;
    environment.midi = &library;
    // Counts the end and throws, so code that ends the process never runs on past that call inside
    // a test.
    environment.end_process = [this] {
      ++process_ends_;
      throw ProcessEnded();
    };
    // The window keeps a reference to `library`, so a caller must reset program_ before its
    // library goes out of scope, as the MIDI test does at the end of each row.
    program_ = std::make_unique<Program>(std::move(environment));
    program_->start();
  }
  TSigPlaybackChain& playback() { return window().Components().Playback; }
  // The coefficient of one input of the playback mixer; the play volume bar sets inputs 0 and 1
  // alike.
  double play_gain(unsigned input) { return playback().SigAudioMixer.Channels().Items(input).Coefficient(); }
  double band_gain(unsigned band) { return playback().SigGraphicEQ.Channels().Items(band).Coefficient(); }
  // Ordered TrackBar1 to TrackBar10 so that index i is equaliser band i, as the band tests rely
  // on.
  std::vector<TrackBar*> bands() {
    auto& w = window();
    return {&w.TrackBar1, &w.TrackBar2, &w.TrackBar3, &w.TrackBar4, &w.TrackBar5,
            &w.TrackBar6, &w.TrackBar7, &w.TrackBar8, &w.TrackBar9, &w.TrackBar10};
  }
  // A real key press and release through the window's key routing.
  void press(std::uint16_t key, forms::Control* focused = nullptr) {
    // A null `focused` means no control has the focus, so the key goes through the window's own
    // handling only.
    window().user_key_down(focused, key, 0);
    window().user_key_up(focused, key, 0);
  }
  void add_entry(const std::string& path, const std::string& drive) {
    auto& w = window();
    w.LBoxFiles.Add(path);
    w.LBoxShortCut.Add(path);
    w.LBoxCDdrive.Add(drive);
    // An entry without a drive gets track number "0"; any drive gets track "01".
    w.LBoxCDTracknr.Add(drive == "None" ? "0" : "01");
  }
};

TEST_F(Controls, PlayVolumeSetsBothMixerInputsTheHintAndTheCdStep) {
  start();
  auto& w = window();
  struct Row {
    int position;
    double gain;
    const char* hint;
    std::int32_t cd_volume;
  };
  // Gain is 1 − position/10000, so 499 gives 0.9501 and 8999 gives 0.1001, and the hint shows that
  // as a whole percentage. The CD step changes only at some positions: 0 to 499 give 0, 500 and
  // 999 give −100, and 9000 and above reach −10000.
  const Row rows[] = {
      {0, 1.0, "PlayVolume: 100", 0},       {499, 0.9501, "PlayVolume: 95", 0},
      {500, 0.95, "PlayVolume: 95", -100},  {999, 0.9001, "PlayVolume: 90", -100},
      {1000, 0.9, "PlayVolume: 90", -200},  {3999, 0.6001, "PlayVolume: 60", -450},
      {4999, 0.5001, "PlayVolume: 50", -650}, {5000, 0.5, "PlayVolume: 50", -950},
      {8999, 0.1001, "PlayVolume: 10", -2800}, {9000, 0.1, "PlayVolume: 10", -10000},
      {10000, 0.0, "PlayVolume: 0", -10000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    // The bar is first moved somewhere else (2000, or 0 for a 2000 row) so that setting the row's
    // position is a real change and the handler runs.
    w.TrackBarVol.SetPosition(row.position == 2000 ? 0 : 2000);
    w.TrackBarVol.SetPosition(row.position);
    EXPECT_DOUBLE_EQ(play_gain(0), row.gain);
    EXPECT_DOUBLE_EQ(play_gain(1), row.gain);
    EXPECT_EQ(w.TrackBarVol.Hint(), row.hint);
    EXPECT_EQ(w.Components().CdRoute().DSAudioOut.GetVolume(), row.cd_volume);
  }
  // The top passes the samples unchanged: exactly 1.0, not a rounding of it.
  w.TrackBarVol.SetPosition(0);
  // EXPECT_EQ, not EXPECT_DOUBLE_EQ: the top must give exactly 1.0.
  EXPECT_EQ(play_gain(0), 1.0);
}

TEST_F(Controls, RecordVolumeSetsTheRecordMixerAndItsHint) {
  start();
  auto& w = window();
  auto& mixer = w.Components().Recording.SigAudioRecMixer;
  for (auto [position, gain, hint] : {std::tuple{0, 1.0, "RecordVolume: 100"}, std::tuple{2000, 0.8, "RecordVolume: 80"},
                                      std::tuple{10000, 0.0, "RecordVolume: 0"}}) {
    SCOPED_TRACE(position);
    // Parked at 5000 first, which none of the rows uses, so every listed position is a change.
    w.TrackBarRecVol.SetPosition(5000);
    w.TrackBarRecVol.SetPosition(position);
    EXPECT_DOUBLE_EQ(mixer.Channels().Items(0).Coefficient(), gain);
    EXPECT_EQ(w.TrackBarRecVol.Hint(), hint);
  }
}

TEST_F(Controls, SettingsAndDefaultsApplyTheVolumesEvenAtTheBarsOwnPosition) {
  // The stored positions equal the bars' start (2000): no position change, the handlers still run.
  auto lines = sample_settings();
  // Entries 4 and 7 of the settings are both set to 2000; the checks below show them read back as
  // the play and record volume, each at 80.
  lines[4] = "2000";
  lines[7] = "2000";
  write_settings(lines);
  start();
  EXPECT_EQ(window().TrackBarVol.Hint(), "PlayVolume: 80");
  EXPECT_DOUBLE_EQ(play_gain(0), 0.8);
  EXPECT_EQ(window().TrackBarRecVol.Hint(), "RecordVolume: 80");
  // Destroying the window lets the second start read everything from scratch, this time with no
  // settings file at all.
  program_.reset();

  std::filesystem::remove(settings_file());
  start();
  EXPECT_EQ(window().TrackBarVol.Hint(), "PlayVolume: 80");
  EXPECT_DOUBLE_EQ(play_gain(1), 0.8);
  // The defaults also give 0.8, the gain of position 2000.
  EXPECT_DOUBLE_EQ(window().Components().Recording.SigAudioRecMixer.Channels().Items(0).Coefficient(), 0.8);
}

TEST_F(Controls, VolumeKeysMoveTheBarTwoHundredAndApplyIt) {
  start();
  auto& w = window();
  struct Row {
    TrackBar* bar;
    int start;
    std::uint16_t key;
    int expected;
  };
  // Up moves towards 0, which is louder, and Down towards 10000, each by 200. 100 Up stops at 0,
  // 9900 Down stops at 10000, and Left leaves the bar alone.
  const Row rows[] = {
      {&w.TrackBarVol, 5000, forms::VK_UP, 4800},      {&w.TrackBarVol, 5000, forms::VK_DOWN, 5200},
      {&w.TrackBarVol, 100, forms::VK_UP, 0},          {&w.TrackBarVol, 9900, forms::VK_DOWN, 10000},
      {&w.TrackBarVol, 5000, forms::VK_LEFT, 5000},    {&w.TrackBarRecVol, 5000, forms::VK_UP, 4800},
      {&w.TrackBarRecVol, 5000, forms::VK_DOWN, 5200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bar->Name() + " " + std::to_string(row.start) + " key " + std::to_string(row.key));
    row.bar->SetPosition(row.start);
    press(row.key, row.bar);
    EXPECT_EQ(row.bar->Position(), row.expected);
  }
  // The moved bars are applied: the record bar was left at 5200, the play bar is moved from 5000 to 4800.
  EXPECT_DOUBLE_EQ(w.Components().Recording.SigAudioRecMixer.Channels().Items(0).Coefficient(), 0.48);
  press(forms::VK_UP, &w.TrackBarVol);
  // Up from 5000 gives 4800, and 1 − 0.48 = 0.52.
  EXPECT_DOUBLE_EQ(play_gain(0), 0.52);
}

TEST_F(Controls, MidiVolumeStepsTowardsTheBarsTargetAtMostTwentyOneCallsEachWay) {
  struct Row {
    const char* name;
    int position;
    int start_volume;
    bool stuck;
    int increases, decreases, final_volume;
  };
  // Traced from the rows: from 20, position 4999 takes 9 decreases to reach 11; 5000 reaches 10;
  // the top takes 17 increases from 3; and a library that never moves stops after 21 decreases,
  // still at 20.
  const Row rows[] = {
      {"4999 aims at 11", 4999, 20, false, 0, 9, 11},
      {"5000 aims at 10", 5000, 20, false, 0, 10, 10},
      {"the top aims at 20", 0, 3, false, 17, 0, 20},
      {"the bottom aims at 0", 10000, 20, false, 0, 20, 0},
      {"on target: no call", 5000, 10, false, 0, 0, 10},
      {"a library that does not move gets 21 calls", 10000, 20, true, 0, 21, 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VolumeMidi library;
    start_with(library);
    auto& w = window();
    // This move happens before MPlayCreated is set, so it shows the library is not called while no
    // song exists.
    w.TrackBarVol.SetPosition(row.position == 2000 ? 0 : 2000);
    EXPECT_EQ(library.increases + library.decreases, 0);  // no song: the library is not touched
    library.volume = row.start_volume;
    library.stuck = row.stuck;
    // The flag is set directly so the window acts as if a MIDI song is loaded. It is cleared again
    // before the window goes away.
    w.MPlayCreated = true;
    w.TrackBarVol.SetPosition(row.position);
    EXPECT_EQ(library.increases, row.increases);
    EXPECT_EQ(library.decreases, row.decreases);
    EXPECT_EQ(library.volume, row.final_volume);
    w.MPlayCreated = false;
    // Reset here, inside the row, so the window drops its reference before `library` is destroyed
    // at the end of the iteration.
    program_.reset();
  }
}

TEST_F(Controls, EqualiserBarsSetTheirBandsGainAndHintInSixDecibelSteps) {
  start();
  auto& w = window();
  struct Row {
    int position;
    double gain;
    const char* hint;
  };
  // The half steps round to even: 1.5 and 2.5 both show 6 dB, 0.5 shows -6 dB.
  const Row rows[] = {{0, 4.0, "18 dB"},  {5, 3.5, "18 dB"},  {15, 2.5, "6 dB"}, {25, 1.5, "6 dB"},
                      {30, 1.0, "0 dB"},  {34, 0.6, "0 dB"},  {35, 0.5, "-6 dB"}, {40, 0.0, "-6 dB"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    // Moves away from the row's position first so the second call is a real change.
    w.TrackBar3.SetPosition(row.position == 20 ? 21 : 20);
    w.TrackBar3.SetPosition(row.position);
    EXPECT_DOUBLE_EQ(band_gain(2), row.gain);
    EXPECT_EQ(w.TrackBar3.Hint(), row.hint);
  }
  // Each bar is its own band; the hints of the others follow their own gains.
  std::vector<TrackBar*> bars = bands();
  // Bar i goes to 4i, so its gain is (40 − 4i)/10. TrackBar1 is at 0, gain 4.0, 18 dB; TrackBar10
  // is at 36, gain 0.4, which rounds to 0 and shows −6 dB.
  for (std::size_t i = 0; i < bars.size(); ++i) bars[i]->SetPosition(static_cast<int>(4 * i));
  for (std::size_t i = 0; i < bars.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(band_gain(static_cast<unsigned>(i)), (40 - 4.0 * i) / 10);
  }
  EXPECT_EQ(w.TrackBar1.Hint(), "18 dB");
  EXPECT_EQ(w.TrackBar10.Hint(), "-6 dB");
}

TEST_F(Controls, EachBarMoveGivesTheEqualiserMoreThanTenMillisecondsPerBand) {
  start();
  const std::uint32_t before = clock_.GetTickCount();
  window().TrackBar7.SetPosition(12);
  // One move must advance the clock by at least 110 ticks and by less than 130.
  EXPECT_GE(clock_.GetTickCount() - before, 10u * 11u);
  EXPECT_LT(clock_.GetTickCount() - before, 10u * 11u + 20u);
}

TEST_F(Controls, ResetPutsEveryBandBackAtRest) {
  start();  // the sample settings leave the bars at 0, 4, ..., 32, 40
  ASSERT_EQ(window().TrackBar1.Position(), 0);
  // user_click goes through the button's user path, while the next test uses Click() to get the
  // same reset.
  window().SpBtnReset.user_click();
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    // Position 30 is the rest position: gain 1.0, "0 dB".
    EXPECT_EQ(bands()[i]->Position(), 30);
    EXPECT_DOUBLE_EQ(band_gain(static_cast<unsigned>(i)), 1.0);
    EXPECT_EQ(bands()[i]->Hint(), "0 dB");
  }
}

TEST_F(Controls, ABarMovedWhileTheWindowIsBusySnapsEveryBarBackAndSetsNoGain) {
  start();
  auto& w = window();
  w.SpBtnReset.Click();
  w.TrackBar4.SetPosition(20);
  // Position 20 gives (40 − 20)/10 = 2.0.
  ASSERT_DOUBLE_EQ(band_gain(3), 2.0);
  // Progress marks the window as busy, and a user move then is refused.
  w.Progress = true;
  w.TrackBar9.user_set_position(0);
  // Every bar ends at 30, TrackBar4 too, even though it was at 20 before the refused move.
  for (TrackBar* bar : bands()) EXPECT_EQ(bar->Position(), 30) << bar->Name();
  EXPECT_DOUBLE_EQ(band_gain(8), 1.0);  // the refused move reached no band
}

class Seek : public Controls {
 public:
  void SetUp() override {
    Controls::SetUp();
    start();
    // Two seconds of silence, with the seek bar's range matching its 88,200 samples one for one.
    const std::string wav = write_file("seek.wav", silent_wav(88200));
    add_entry(wav, "None");
    auto& w = window();
    w.SelectPlaylistRow(0);
    w.Selected = 0;
    auto& player = playback().SigDSAudioPlayer;
    player.FileName(wav);
    // Assert, not expect: the Seek tests are meaningless with a player that did not open.
    ASSERT_TRUE(player.Open());
    w.TrackBarPos.SetRange(0, 88200);
  }
  // The player at 10,000 and the bar beside it, then Ctrl held (unless not) and the bar moved to `bar`.
  std::int64_t seek(int bar, bool ctrl = true) {
    auto& w = window();
    auto& player = playback().SigDSAudioPlayer;
    // Player and bar are both put at 10,000 so that the distance of the move is measured from the
    // same place in every call.
    player.CurrentSample(10000);
    w.TrackBarPos.SetPosition(10000);
    // ssCtrl with VK_CONTROL is what sets DoPosChange, the window's permission to seek.
    if (ctrl) w.user_key_down(nullptr, forms::VK_CONTROL, forms::ssCtrl);
    w.TrackBarPos.user_set_position(bar);
    if (ctrl) w.user_key_up(nullptr, forms::VK_CONTROL, 0);
    return player.CurrentSample();
  }
};

TEST_F(Seek, MovesOfMoreThan800SamplesSeekWhileCtrlIsHeld) {
  struct Row {
    int bar;
    std::int64_t expected;
  };
  // 9200 and 10800 are exactly 800 away and do not seek; 9199 and 10801 are 801 away and do. Both
  // ends of the range seek.
  const Row rows[] = {{9200, 10000}, {9199, 9199}, {10800, 10000}, {10801, 10801}, {0, 0}, {88200, 88200}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bar);
    EXPECT_EQ(seek(row.bar), row.expected);
  }
  EXPECT_EQ(seek(50000, false), 10000);  // without Ctrl the bar only shows the position
  EXPECT_FALSE(window().DoPosChange);    // releasing Ctrl ends the seeking
}

TEST_F(Seek, APlayersLateProgressReportWhileCtrlIsHeldIsNoSeek) {
  // Play started with Ctrl+P: Ctrl is still down when the first reports arrive, and the player has sent
  // more blocks by the time each one is shown. Taking one for a seek moved the player back and dropped
  // the output's queue, the entry's first blocks with it.
  auto& w = window();
  auto& player = playback().SigDSAudioPlayer;
  player.CurrentSample(16384);
  w.user_key_down(nullptr, forms::VK_CONTROL, forms::ssCtrl);
  // The report moves the bar to 4096, 12,288 samples from the player's 16384, yet the player stays
  // put because the move came from the report and not from the user.
  w.SigDSAudioPlayerProgress(&player, 0, 88200, 4096);
  EXPECT_EQ(w.TrackBarPos.Position(), 4096);
  EXPECT_EQ(player.CurrentSample(), 16384);
  w.TrackBarPos.user_set_position(50000);  // the user's own move still seeks
  EXPECT_EQ(player.CurrentSample(), 50000);
  // Released here so the test leaves DoPosChange off.
  w.user_key_up(nullptr, forms::VK_CONTROL, 0);
}

TEST_F(Seek, OnlyFilesOfTheFilePlayerSeek) {
  auto& w = window();
  auto& chain = playback();
  struct Row {
    const char* name;
    std::function<void()> set, undo;
  };
  const Row rows[] = {
      {"lyrics attached", [&] { w.PlayAKar = true; }, [&] { w.PlayAKar = false; }},
      {"the file player paused", [&] { chain.SigDSAudioPlayer.Pause(); }, [&] { chain.SigDSAudioPlayer.Resume(); }},
      {"an Ogg file", [&] { chain.SigOggPlayer1.FileName(path("a.ogg")); }, [&] { chain.SigOggPlayer1.FileName(""); }},
      {"a MIDI song", [&] { w.MPlayCreated = true; }, [&] { w.MPlayCreated = false; }},
      {"a CD track", [&] { w.LBoxCDdrive.SetItem(0, "0"); }, [&] { w.LBoxCDdrive.SetItem(0, "None"); }},
  };
  // Each row blocks the seek while its condition holds, and its undo must make the same move seek
  // again. That proves the blocking came from that condition alone.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.set();
    EXPECT_EQ(seek(50000), 10000);
    row.undo();
    EXPECT_EQ(seek(50000), 50000);
  }
}

TEST_F(Controls, MetersShowWholeValuesOnTheirChannelsGauges) {
  start();
  auto& w = window();
  // The arguments are channel, value, a lower bound and the maximum. Channel 0 goes to the first
  // gauge, and the maximum 99.5 rounds up to 100 on the second.
  w.SigPPMPlayMeterValueChange(nullptr, 0, 42.5, 0, 100);
  w.SigPPMPlayMeterValueChange(nullptr, 1, 77.6, 0, 99.5);
  EXPECT_EQ(w.GaugeAVol1.Value(), 42);  // halves to even
  EXPECT_EQ(w.GaugeAVol1.MaxValue(), 100);
  EXPECT_EQ(w.GaugeAVol2.Value(), 78);
  EXPECT_EQ(w.GaugeAVol2.MaxValue(), 100);
  w.SigPPMPlayMeterValueChange(nullptr, 5, 12.0, 0, 100);  // any channel but 0 is the second gauge
  EXPECT_EQ(w.GaugeAVol2.Value(), 12);
  EXPECT_EQ(w.GaugeAVol1.Value(), 42);

  // The record meter moves only while Play is down.
  w.SpBtnPlay.SetDown(false);
  w.SigPPMRecMeterValueChange(nullptr, 0, 60.0, 0, 100);
  w.SigPPMRecMeterValueChange(nullptr, 1, 61.0, 0, 100);
  EXPECT_EQ(w.GaugeRecVol1.Value(), 0);
  EXPECT_EQ(w.GaugeRecVol2.Value(), 0);
  w.SpBtnPlay.SetDown(true);
  w.SigPPMRecMeterValueChange(nullptr, 0, 60.0, 0, 100);
  w.SigPPMRecMeterValueChange(nullptr, 1, 61.0, 0, 100);
  EXPECT_EQ(w.GaugeRecVol1.Value(), 60);
  EXPECT_EQ(w.GaugeRecVol2.Value(), 61);
}

// Half of full scale on the left channel and a quarter on the right, for 100 ms at 44,100 Hz.
TSigAudioBuffer levels_buffer() {
  // 4410 frames is 100 ms at 44,100 Hz.
  TSigBufferFormat format{44100, 16, 2, DefaultChannelMask(2)};
  TSigAudioBuffer buffer(format, 4410);
  for (std::size_t frame = 0; frame < 4410; ++frame) {
    // Samples are interleaved, left at 2·frame and right at 2·frame + 1. 16384·65536 is 2^30, half
    // of the 32-bit scale, and 8192·65536 is a quarter.
    WriteSample32(buffer.MutableData(), 2, 2 * frame, 16384 * 65536);
    WriteSample32(buffer.MutableData(), 2, 2 * frame + 1, 8192 * 65536);
  }
  return buffer;
}

TEST_F(Controls, TheChainsMetersReachTheGauges) {
  start();
  auto& w = window();
  auto feed = [](TSigPPMMeter& meter) {
    // A start-of-wave notice goes to the meter's input pin before the buffer, so the meter knows
    // the format of the samples that follow.
    TPinStartWaveOperation start(MakeWaveFormat(44100, 16, 2));
    meter.InputPin().Notify(start);
    TPinSuppliedBufferOperation buffer(levels_buffer());
    meter.InputPin().Notify(buffer);
  };
  feed(w.Components().Playback.SigPPMPlayMeter);
  // Play is put down before the record meter is fed, because the window shows record readings only
  // while Play is down.
  w.SpBtnPlay.SetDown(true);
  feed(w.Components().Recording.SigPPMRecMeter);
  // The gauges change only once the executor runs the queued reports, so the checks come after
  // this.
  executor_.run_pending();
  EXPECT_EQ(w.GaugeAVol1.Value(), 50);
  EXPECT_EQ(w.GaugeAVol2.Value(), 25);
  EXPECT_EQ(w.GaugeRecVol1.Value(), 50);
  EXPECT_EQ(w.GaugeRecVol2.Value(), 25);

  // A level reported after the window is gone finds nothing to show.
  feed(w.Components().Playback.SigPPMPlayMeter);
  program_.reset();
  // No expectation follows: the report is queued, the program is destroyed, and the test checks
  // only that running the queue then completes.
  executor_.run_pending();
}

class WindowKeys : public Controls {
 public:
  void SetUp() override {
    Controls::SetUp();
    start();
    auto& w = window();
    add_entry(write_file("a.wav", silent_wav(1000)), "None");
    // Each button handler is replaced by a logger, so a key press records which control it would
    // have clicked without starting any playback.
    auto log = [this](const char* name) {
      return [this, name](forms::Control&) { clicks.push_back(name); };
    };
    w.SpBtnPlay.OnClick = log("Play");
    w.SpBtnPause.OnClick = log("Pause");
    w.SpBtnNext.OnClick = log("Next");
    w.SpBtnPrevious.OnClick = log("Previous");
    w.LBoxFiles.OnDblClick = log("DblClick");
  }
  std::vector<std::string> clicks;
};

TEST_F(WindowKeys, TransportKeysClickTheirButtonsByTheWindowsState) {
  auto& w = window();
  auto& chain = playback();
  using Clicks = std::vector<std::string>;
  struct Row {
    const char* name;
    std::uint16_t key;
    std::function<void()> set;
    Clicks expected;
  };
  // `cursor` selects the only entry. `playing` and `paused` also lift Stop and put down Play or
  // Pause.
  const auto cursor = [&] { w.SelectPlaylistRow(0); };
  const auto playing = [&] {
    cursor();
    w.SpBtnStop.SetDown(false);
    w.SpBtnPlay.SetDown(true);
  };
  const auto paused = [&] {
    cursor();
    w.SpBtnStop.SetDown(false);
    w.SpBtnPause.SetDown(true);
  };
  const Row rows[] = {
      {"Enter, stopped: play the entry", forms::VK_RETURN, cursor, {"DblClick"}},
      {"Enter, paused: resume", forms::VK_RETURN, paused, {"Play"}},
      {"Enter, playing: nothing", forms::VK_RETURN, playing, {}},
      {"Enter, no cursor, recording armed", forms::VK_RETURN, [&] { w.WillRec = true; }, {"Play"}},
      {"Enter, no cursor", forms::VK_RETURN, [] {}, {}},
      {"Enter during a track change", forms::VK_RETURN, [&] { cursor(); w.NextOrPrev = true; }, {}},
      {"Pause key while playing", forms::VK_PAUSE, playing, {"Pause"}},
      {"Pause key while stopped", forms::VK_PAUSE, cursor, {}},
      {"next track", forms::VK_MEDIA_NEXT_TRACK, [] {}, {"Next"}},
      {"previous track", forms::VK_MEDIA_PREV_TRACK, [] {}, {"Previous"}},
      {"next track during a track change", forms::VK_MEDIA_NEXT_TRACK, [&] { w.NextOrPrev = true; }, {}},
      {"play/pause, no cursor, recording armed", forms::VK_MEDIA_PLAY_PAUSE, [&] { w.WillRec = true; }, {"Play"}},
      {"play/pause, no cursor", forms::VK_MEDIA_PLAY_PAUSE, [] {}, {}},
      {"play/pause, stopped", forms::VK_MEDIA_PLAY_PAUSE, cursor, {"DblClick"}},
      {"play/pause, a file plays", forms::VK_MEDIA_PLAY_PAUSE, [&] { playing(); w.APlay = true; }, {"Pause"}},
      {"play/pause, a CD track plays", forms::VK_MEDIA_PLAY_PAUSE, [&] { playing(); w.CDPlay = true; }, {"Pause"}},
      {"play/pause, Play down, nothing plays", forms::VK_MEDIA_PLAY_PAUSE, playing, {}},
      {"play/pause, MIDI paused", forms::VK_MEDIA_PLAY_PAUSE, [&] { paused(); w.MidiPause = true; }, {"Play"}},
      {"play/pause, file player paused", forms::VK_MEDIA_PLAY_PAUSE,
       [&] { paused(); chain.SigDSAudioPlayer.Pause(); }, {"Play"}},
      {"play/pause, Pause down, nothing paused", forms::VK_MEDIA_PLAY_PAUSE, paused, {}},
      {"Backspace", forms::VK_BACK, cursor, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clicks.clear();
    row.set();
    press(row.key);
    EXPECT_EQ(clicks, row.expected);
    // Back to stopped, nothing selected, nothing playing.
    w.LBoxFiles.SetItemIndex(-1);
    w.SpBtnPlay.SetDown(false);
    w.SpBtnPause.SetDown(false);
    w.SpBtnStop.SetDown(true);
    w.WillRec = w.NextOrPrev = w.APlay = w.CDPlay = w.MidiPause = false;
    chain.SigDSAudioPlayer.Resume();
  }
  // gtest evaluates the streamed errors_.front() only when the check fails, so it is never called
  // on an empty list.
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(WindowKeys, PlayPauseWhilePlayingSilencesThePlayersBeforePausingUnlessRecording) {
  auto& w = window();
  auto& chain = playback();
  for (bool recording : {false, true}) {
    SCOPED_TRACE(recording);
    // Both switches are enabled again on each pass, so the first pass cannot leave them off for
    // the second.
    chain.SigAudioSwitch.Enabled(true);
    chain.SigOggSwitch.Enabled(true);
    w.SelectPlaylistRow(0);
    w.SpBtnStop.SetDown(false);
    w.SpBtnPlay.SetDown(true);
    w.SpBtnRec.SetDown(recording);
    w.APlay = true;
    bool silent_at_pause = false;
    std::uint32_t paused_at = 0;
    // The Pause handler records whether both player switches were already off when Pause was
    // clicked, and at what tick.
    w.SpBtnPause.OnClick = [&](forms::Control&) {
      silent_at_pause = !chain.SigAudioSwitch.Enabled() && !chain.SigOggSwitch.Enabled();
      paused_at = clock_.GetTickCount();
    };
    const std::uint32_t pressed_at = clock_.GetTickCount();
    press(forms::VK_MEDIA_PLAY_PAUSE);
    // The players are silenced only when not recording. With Rec down the switches stay on.
    EXPECT_EQ(silent_at_pause, !recording);
    // The Pause click must come more than 100 ticks after the key press.
    EXPECT_GT(paused_at - pressed_at, 100u);
  }
}

TEST_F(WindowKeys, CtrlHeldAllowsSeekingAndEnterHeldActsOnOtherKeys) {
  auto& w = window();
  w.user_key_down(nullptr, forms::VK_CONTROL, forms::ssCtrl);
  EXPECT_TRUE(w.DoPosChange);
  w.user_key_up(nullptr, forms::VK_CONTROL, 0);
  EXPECT_FALSE(w.DoPosChange);

  // Enter still held when another key arrives: the entry plays again by that key too.
  w.SelectPlaylistRow(0);
  w.user_key_down(nullptr, forms::VK_RETURN, 0);
  // Enter is still down, so 'X' starts the selected entry a second time.
  w.user_key_down(nullptr, 'X', 0);
  EXPECT_EQ(clicks, (std::vector<std::string>{"DblClick", "DblClick"}));
  // Released in another window (a message box the entry's start showed): no longer held.
  window().Form3About()->user_key_up(nullptr, forms::VK_RETURN, 0);
  clicks.clear();
  w.user_key_down(nullptr, 'X', 0);
  EXPECT_TRUE(clicks.empty());
}

TEST_F(WindowKeys, BackspaceReachesNoControl) {
  auto& w = window();
  int list_keys = 0;
  w.LBoxFiles.OnKeyDown = [&](forms::Control&, std::uint16_t&, forms::ShiftState) { ++list_keys; };
  w.user_key_down(&w.LBoxFiles, forms::VK_BACK, 0);
  w.user_key_down(&w.LBoxFiles, forms::VK_DOWN, 0);
  // Only VK_DOWN reached the list's OnKeyDown; VK_BACK was kept from it.
  EXPECT_EQ(list_keys, 1);
  EXPECT_TRUE(errors_.empty());
}

}  // namespace
}  // namespace sorvin::app::testing

// Transport and track end on the headless window: the choice of the next entry, Next and Previous,
// the end thresholds of the file player, the Ogg player and the CD output, the pause guards, Stop from
// each route, and a track change that must never leave the window stuck or act on a late event.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/window_components.h"
#include "app_fixture.h"
#include "support/wav_fixtures.h"
#include "audio/cd/cd_in.h"
#include "audio/cd/ds_audio_out.h"
#include "platform/audio/fake_sound_system.h"
#include "platform/audio/sound_system.h"

namespace sorvin::app::testing {
namespace {

// A 16-bit stereo 44,100 Hz WAV of `frames` frames of a quiet tone.
std::string wav_bytes(int frames) {
  std::string pcm;
  pcm.reserve(static_cast<std::size_t>(frames) * 4);
  for (int i = 0; i < frames; ++i) {
    // sin swings between -1 and 1, so samples stay within -3000..3000, a quiet tone.
    const auto s = static_cast<std::int16_t>(std::sin(i * 0.0627) * 3000);
    // Each sample goes in low byte first, then high byte, once per channel: 3000 (0x0BB8) gives B8
    // 0B B8 0B, four bytes a frame.
    pcm += {static_cast<char>(s), static_cast<char>(s >> 8), static_cast<char>(s), static_cast<char>(s >> 8)};
  }
  return sorvin::testing::pcm_wav(pcm);
}

// A MIDI library that only logs the song calls.
class SongLog final : public QuietMidiLibrary {
 public:
  // Calls are kept in order, so a test can compare the whole sequence.
  std::vector<std::string> calls;
  int32_t GetNumDevs() override { return 0; }
  std::string GetDevName() override { return "Synth"; }
  void PlayMidiFile() override { calls.push_back("Play"); }
  void PauseMidiFile() override { calls.push_back("Pause"); }
  void StopMidiFile() override { calls.push_back("Stop"); }
};

class Transport : public AppFixture {
 public:
  void SetUp() override {
    // The "default" device comes first, then one device for each name in devices_.play.
    sound_.add_playback_device("default", "default");
    for (const std::string& name : devices_.play) sound_.add_playback_device(name, name);
    // Installed before start(), so the window that starts uses the fake devices.
    audio::install_sound_system(&sound_);
    write_settings(sample_settings());
    start();
    auto& w = window();
    // Repeat and random are switched off, so the choice of the next entry starts from plain
    // stepping.
    w.RepeatPlay = false;
    w.SpBtnRandom.SetDown(false);
    // Dialogs from the start are dropped, so a test sees only its own.
    dialogs_.clear_log();
  }
  void TearDown() override {
    // The program goes first, while `sound_` is still installed.
    program_.reset();
    audio::install_sound_system(nullptr);
  }

  // Entries "e0.wav" ... whose files do not exist: starting one shows its name in the missing-file box,
  // which tells which entry the window chose; the start then fails and stops.
  void add_missing_entries(int count) {
    // Nothing is ever written under "gone/", so each of these files is missing.
    for (int i = 0; i < count; ++i) add_entry(path("gone/e" + std::to_string(i) + ".wav"));
  }
  void add_entry(const std::string& file) {
    auto& w = window();
    // Each of the four lists gets one row per entry, so index i names the same entry in all of
    // them; the file list shows only the name, LBoxShortCut the full path.
    w.LBoxFiles.Add(std::filesystem::path(file).filename().string());
    w.LBoxShortCut.Add(file);
    w.LBoxCDdrive.Add("None");
    w.LBoxCDTracknr.Add("0");
  }
  static std::string missing(int entry) {
    return "The file \"e" + std::to_string(entry) + ".wav\" could not be found!";
  }
  // As while an entry plays: Play down, Stop up.
  void playing() {
    auto& w = window();
    // Only the buttons are set; flags such as APlay keep their values.
    w.SpBtnPlay.SetDown(true);
    w.SpBtnPause.SetDown(false);
    w.SpBtnStop.SetDown(false);
  }
  // The window's file player holding a WAV of `frames` frames, open and started, as the route leaves it.
  TSigDSAudioPlayer& file_player_with(int frames) {
    // Each call writes the same path m/a.wav.
    const std::string file = write_file("m/a.wav", wav_bytes(frames));
    add_entry(file);
    auto& w = window();
    TSigDSAudioPlayer& player = w.Components().Playback.SigDSAudioPlayer;
    player.FileName(file);
    EXPECT_TRUE(player.Open());
    // The new entry is taken to be the first in the list.
    w.Selected = 0;
    w.APlay = true;
    playing();
    return player;
  }
  void expect_stopped() {
    auto& w = window();
    // The whole stopped state: no track change, only Stop down, and no route, pause or song flag
    // left set.
    EXPECT_FALSE(w.NextOrPrev);
    EXPECT_TRUE(w.SpBtnStop.Down());
    EXPECT_FALSE(w.SpBtnPlay.Down());
    EXPECT_FALSE(w.SpBtnPause.Down());
    EXPECT_FALSE(w.APlay || w.CDPlay || w.CDPause || w.MPlayCreated || w.MidiPause);
  }

  audio::FakeSoundSystem sound_;
};

TEST_F(Transport, NextAndPreviousAreRefused) {
  struct Row {
    const char* name;
    int entries;
    std::function<void(TForm1Player&)> state;
  };
  const Row rows[] = {
      {"one entry", 1, [](TForm1Player&) {}},
      {"a track change", 3, [](TForm1Player& w) { w.NextOrPrev = true; }},
      {"a paused CD track", 3, [](TForm1Player& w) { w.CDPause = true; }},
      {"a paused song", 3, [](TForm1Player& w) { w.MidiPause = true; }},
      {"a conversion run", 3, [](TForm1Player& w) { w.Ripping = true; }},
      {"a disc job", 3, [](TForm1Player& w) { w.BurnProgress = true; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto& w = window();
    w.CloseAllFiles();
    add_missing_entries(row.entries);
    // 1 % 1 is 0 for one entry; with three entries the middle one is chosen, so Next and Previous
    // would each have an entry to start.
    w.Selected = 1 % row.entries;
    playing();
    row.state(w);
    const int before = w.Selected;
    dialogs_.clear_log();
    // An entry that started would show its missing-file dialog, so an empty log proves both clicks
    // were refused.
    w.SpBtnNext.user_click();
    w.SpBtnPrevious.user_click();
    EXPECT_TRUE(dialogs_.texts().empty());
    EXPECT_EQ(w.Selected, before);
    // The window lives on from row to row, so every flag a row may set is cleared.
    w.NextOrPrev = w.CDPause = w.MidiPause = w.Ripping = w.BurnProgress = false;
  }
}

TEST_F(Transport, FilePlayerEventsThatNoLongerBelongToThePlayingEntryEndNothing) {
  auto& w = window();
  TSigDSAudioPlayer& player = file_player_with(4000);
  add_missing_entries(1);  // an entry after it: an end would start it
  // Its position is at the end, so each event below would read as the end of the entry if it were
  // taken.
  player.CurrentSample(4000);
  {
    SCOPED_TRACE("the silent probe of an entry: nothing plays yet");
    w.APlay = false;
    // The file name is kept: an end would clear it.
    w.SigDSAudioPlayerProgress(&player, 0, 4000, 4000);
    EXPECT_FALSE(player.FileName().empty());
  }
  {
    SCOPED_TRACE("a late event once the player was closed and cleared (its position stays at the end)");
    w.APlay = true;
    player.Close();
    player.FileName("");
    w.SigDSAudioPlayerProgress(&player, 0, 4000, 4000);
  }
  {
    SCOPED_TRACE("a track change is under way");
    w.NextOrPrev = true;
    w.SigDSAudioPlayerProgress(&player, 0, 4000, 4000);
    w.NextOrPrev = false;
  }
  EXPECT_TRUE(dialogs_.texts().empty()) << "no entry was started";
  EXPECT_EQ(w.Selected, 0);
  EXPECT_TRUE(w.APlay);
}

// A 10,000-sample file: 1,000 and 9,000 are refused while 1,001 and 8,999 pause, so a pause needs
// the position to lie more than 1,000 samples past the start and more than 1,000 before the end.
TEST_F(Transport, FilePlayerPauseGuardKeepsAThousandSamplesFromEitherEnd) {
  struct Row {
    std::int64_t current;
    bool pauses;
  };
  const Row rows[] = {{999, false}, {1000, false}, {1001, true}, {8999, true}, {9000, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.current);
    auto& w = window();
    w.CloseAllFiles();
    TSigDSAudioPlayer& player = file_player_with(10000);
    // Each row starts from a fresh file player, because CloseAllFiles ran just before.
    player.CurrentSample(row.current);
    w.SpBtnPause.user_click();
    EXPECT_EQ(player.Paused(), row.pauses);
    EXPECT_EQ(w.SpBtnPause.Down(), row.pauses);
    EXPECT_EQ(w.SpBtnPlay.Down(), !row.pauses);
    EXPECT_EQ(w.APlay, !row.pauses);
    EXPECT_EQ(w.Components().Playback.SigAudioOut.Paused(), row.pauses) << "the output holds what it queued";
    w.SpBtnStop.user_click();
    EXPECT_FALSE(player.Paused()) << "Stop resumes a paused player before it closes it";
    EXPECT_FALSE(w.Components().Playback.SigAudioOut.Paused());
    expect_stopped();
  }
}

// Pause and Play with lyrics attached, several times: Play goes on from the position heard last, and each
// piece still shows once its position is heard, neither earlier (by a share of the paused position) nor later.
TEST_F(Transport, LyricsKeepToTheSoundAfterEveryPause) {
  auto& w = window();
  TSigDSAudioPlayer& player = file_player_with(100000);
  // Each piece's text follows its sample position (20000, 40000, 60000, 80000); as text, "Sing "
  // is 5 characters long and "a song " 7, so the pieces start at offsets 0, 5 and 12.
  write_file("m/a_wav.skar", "Audio lyrics data file\r\n1/4/4/100000/0/\r\nSing a song of sixpence\r\n"
                             "20000\r\nSing \r\n40000\r\na song \r\n60000\r\nof \r\n80000\r\nsixpence\r\nend\r\n");
  // Set as the file route would set them before attaching the lyrics.
  w.sExt = ".wav";
  w.sFileName = player.FileName();
  w.AttachAudioLyrics(player.FileName(), player.SamplesCount());
  // The lyrics file was found for the playing file.
  ASSERT_TRUE(w.PlayAKar);
  // Track bar and highlight both start from the beginning.
  w.TrackBarASync.SetPosition(0);
  w.iPlayedTxt = 0;
  struct Piece {
    std::int64_t pause_at, position;
    int start, length;
  };
  // Each pause falls before its piece's position: 15000 before 20000, 35000 before 40000, 59000
  // before 60000.
  for (const Piece& piece : {Piece{15000, 20000, 0, 5}, Piece{35000, 40000, 5, 7}, Piece{59000, 60000, 12, 3}}) {
    SCOPED_TRACE(piece.pause_at);
    player.CurrentSample(piece.pause_at);
    w.highlight_audio_lyrics(piece.pause_at);  // the last tick before the pause heard this position
    w.SpBtnPause.user_click();
    ASSERT_TRUE(player.Paused());
    w.SpBtnPlay.user_click();
    ASSERT_FALSE(player.Paused());
    EXPECT_EQ(player.CurrentSample(), piece.pause_at) << "Play goes on where the sound stopped";
    // 100 samples before the piece nothing new lights up: iPlayedTxt stays at the piece's start
    // offset.
    w.highlight_audio_lyrics(piece.position - 100);
    EXPECT_EQ(w.iPlayedTxt, piece.start) << "no piece before its position is heard";
    // One sample past its position, the piece is selected by its offset and its length.
    w.highlight_audio_lyrics(piece.position + 1);
    EXPECT_EQ(w.MemoKar.SelStart(), piece.start);
    EXPECT_EQ(w.MemoKar.SelLength(), piece.length);
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Transport, OggPauseGuardKeepsTwoPacketsFromEitherEnd) {
  struct Row {
    std::int64_t current;
    bool pauses;
  };
  // With a count of 100, positions 2 and 98 are refused while 3 and 97 pause, so a pause needs
  // more than 2 packets on either side.
  const Row rows[] = {{2, false}, {3, true}, {97, true}, {98, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.current);
    auto& w = window();
    TSigOggPlayer& ogg = w.Components().Playback.SigOggPlayer1;
    ogg.FileName(path("a.ogg"));  // the player is disabled: the name is only held
    add_missing_entries(1);
    w.APlay = true;
    playing();
    // The guard reads the window's own counters, so they are set here rather than in the player.
    w.iOggCurSamp = row.current;
    w.iOggSampCnt = 100;
    w.SpBtnPause.user_click();
    EXPECT_EQ(ogg.Paused(), row.pauses);
    EXPECT_EQ(w.SpBtnPause.Down(), row.pauses);
    EXPECT_EQ(w.Components().Playback.SigAudioOut.Paused(), row.pauses) << "the output holds what it queued";
    w.SpBtnStop.user_click();
    EXPECT_FALSE(ogg.Paused());
    EXPECT_FALSE(w.Components().Playback.SigAudioOut.Paused());
    // Stop also clears the file name and the window's position counter.
    EXPECT_TRUE(ogg.FileName().empty());
    EXPECT_EQ(w.iOggCurSamp, 0);
    expect_stopped();
    // Each row adds an entry, so the list is emptied before the next row.
    w.CloseAllFiles();
  }
}

TEST_F(Transport, CdPauseGuardAppliesToTheShownHalfOfTheProgress) {
  struct Row {
    std::int32_t progress;  // 0 .. 200 over a track
    bool pauses;
  };
  // Progress runs from 0 to 200 over a track: 3 is refused and 4 allowed at the start, 195 allowed
  // and 196 refused at the end.
  const Row rows[] = {{3, false}, {4, true}, {100, true}, {195, true}, {196, false}, {200, false}};
  for (const Row& row : rows) {
    EXPECT_EQ(TForm1Player::cd_pause_allowed(row.progress), row.pauses) << row.progress;
  }
}

TEST_F(Transport, PauseWhileRecordingKeepsTheRecording) {
  auto& w = window();
  file_player_with(10000).CurrentSample(5000);
  w.sRecFileName = path("rec.wav");
  w.Recording = true;
  // Pause is refused with a dialog; playback and the recording controls keep their state.
  w.SpBtnPause.user_click();
  EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{"Recording in progress"});
  EXPECT_FALSE(w.Components().Playback.SigDSAudioPlayer.Paused());
  EXPECT_TRUE(w.SpBtnRec.Down());
  EXPECT_TRUE(w.SpBtnPlay.Down());
  EXPECT_FALSE(w.SpBtnPause.Down());
  EXPECT_TRUE(w.MenuCloseRec.Enabled());
  // Reset so that the window is left not recording.
  w.sRecFileName.clear();
  w.Recording = false;
}

TEST_F(Transport, StopDuringATrackChangeIsRefused) {
  auto& w = window();
  add_missing_entries(2);
  playing();
  // As while a track change is under way.
  w.NextOrPrev = true;
  w.SpBtnStop.user_click();
  // Stop changes nothing: the track change goes on and Play stays down.
  EXPECT_TRUE(w.NextOrPrev);
  EXPECT_TRUE(w.SpBtnPlay.Down());
  EXPECT_FALSE(w.SpBtnStop.Down());
  w.SpBtnClose.user_click();
  // process_ends_ stays at 0, so Quit did not end the process either.
  EXPECT_FALSE(w.WillCloseApp) << "Quit during a track change does nothing";
  EXPECT_EQ(process_ends_, 0);
}

TEST_F(Transport, StopEndsAPlayingFileTrack) {
  auto& w = window();
  {
    SCOPED_TRACE("file player");
    TSigDSAudioPlayer& player = file_player_with(10000);
    // Nothing pulls: the fake device would take the whole track before Stop on a loaded machine.
    w.Components().Playback.SigAudioOut.Enabled(false);
    player.Start();
    ASSERT_TRUE(player.Opened());
    // Switched on by hand, so the test can see Stop switch it off.
    w.Components().Playback.SigAudioSwitch.Enabled(true);
    w.SpBtnStop.user_click();
    EXPECT_FALSE(player.Opened());
    EXPECT_TRUE(player.FileName().empty());
    EXPECT_FALSE(player.Enabled());
    EXPECT_FALSE(w.Components().Playback.SigAudioSwitch.Enabled());
    expect_stopped();
  }
}

// CloseSelected while a file plays: the entry that takes the removed one's place starts; once the last
// entry is removed nothing starts, and the switches of both file routes are off.
TEST_F(Transport, RemovingThePlayingEntryStartsTheOneThatTakesItsPlace) {
  auto& w = window();
  const std::string a = write_file("m/a.wav", wav_bytes(44100));
  const std::string b = write_file("m/b.wav", wav_bytes(44100));
  add_entry(a);
  add_entry(b);
  w.Components().Playback.SigAudioOut.Enabled(false);  // nothing pulls: no track ends during the test
  // The first row is selected, so Play starts a.
  w.SelectPlaylistRow(0);
  w.Selected = 0;
  w.SpBtnPlay.user_click();
  ASSERT_TRUE(w.APlay);
  ASSERT_EQ(w.sFileName, a);
  // Removing a moves b to its place, and b starts.
  w.SpBtnCloseFile.user_click();
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"b.wav"}));
  EXPECT_TRUE(w.APlay);
  EXPECT_EQ(w.sFileName, b);
  EXPECT_TRUE(w.SpBtnPlay.Down());
  EXPECT_TRUE(w.Components().Playback.SigAudioSwitch.Enabled());
  // Removing the only entry left: nothing can take its place.
  w.SpBtnCloseFile.user_click();
  EXPECT_EQ(w.LBoxFiles.Count(), 0);
  expect_stopped();
  EXPECT_FALSE(w.Components().Playback.SigAudioSwitch.Enabled());
  EXPECT_FALSE(w.Components().Playback.SigOggSwitch.Enabled());
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A CD output whose read fails at once ends without any progress: the window must leave the track
// change, show the error and stop, so that Stop and Quit work again.
TEST_F(Transport, CdOutputDoneWithoutProgressEndsTheTrackChange) {
  auto& w = window();
  add_missing_entries(2);
  TCDIn reader;  // drive D of the fixture: its tray is empty
  reader.CurrentDrive(0);
  reader.StartTrack(1);
  reader.EndTrack(1);
  TDSAudioOut output;
  output.SetInput(&reader);
  bool done = false;
  // Forwards to the window's handler and raises `done` for the wait below.
  output.SetOnDone([&](TAudioOutput& sender) {
    done = true;
    w.DSAudioOutDone(sender);
  });
  playing();
  w.Selected = 0;
  w.CDPlay = true;
  w.NextOrPrev = true;  // as the CD route leaves it until the progress passes 1
  output.Run();
  // The executor runs the work handed to the main thread until the handler has run, for at most 20
  // s.
  ASSERT_TRUE(executor_.run_until([&] { return done; }, std::chrono::seconds(20)));
  ASSERT_FALSE(output.ExceptionMessage().empty());
  // The output's error is shown once, as the only dialog.
  EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{output.ExceptionMessage()});
  EXPECT_EQ(w.Selected, 0) << "no other entry was started";
  expect_stopped();
  // Quit ends the process once: the track change no longer blocks it.
  w.SpBtnClose.user_click();
  EXPECT_EQ(process_ends_, 1) << "Quit works again";
}

TEST_F(Transport, CdOutputEventsOfAnotherRouteAreIgnored) {
  auto& w = window();
  add_missing_entries(2);
  TCDIn reader;
  TDSAudioOut output;
  output.SetInput(&reader);
  playing();
  w.Selected = 0;
  w.APlay = true;  // a file entry plays; the CD output's late events are not its end
  // A done event while a file plays starts no entry: no dialog appears and Selected stays 0.
  w.DSAudioOutDone(output);
  w.NextOrPrev = true;
  // A progress event while a file plays leaves the track change set.
  w.DSAudioOutProgress(output);
  EXPECT_TRUE(w.NextOrPrev) << "only a CD track's progress ends its start";
  w.NextOrPrev = false;
  EXPECT_TRUE(dialogs_.texts().empty());
  EXPECT_EQ(w.Selected, 0);
}

TEST_F(Transport, PlayNextChoosesByCountRepeatAndRandom) {
  struct Row {
    const char* name;
    int count, selected;
    bool repeat, random;
    int expected;  // the entry started; -1: the list ends and the window stops
  };
  // With two entries random steps as the plain order does: from 0 to 1, and it stops at the last
  // entry.
  const Row rows[] = {
      {"next in the list", 3, 0, false, false, 1},
      {"last entry stops", 3, 2, false, false, -1},
      {"last entry with repeat starts the first", 3, 2, true, false, 0},
      {"one entry with repeat plays again", 1, 0, true, false, 0},
      {"random needs more than two entries", 2, 0, false, true, 1},
      {"random with two entries at the end stops", 2, 1, false, true, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto& w = window();
    w.CloseAllFiles();
    add_missing_entries(row.count);
    w.RepeatPlay = row.repeat;
    w.SpBtnRandom.SetDown(row.random);
    w.Selected = row.selected;
    playing();
    dialogs_.clear_log();
    w.PlayNext();
    // Each chosen entry is missing, so its start fails and the window stops; every row therefore
    // ends stopped.
    if (row.expected < 0) {
      EXPECT_TRUE(dialogs_.texts().empty());
    } else {
      ASSERT_EQ(dialogs_.texts().size(), 1u);
      EXPECT_EQ(dialogs_.texts()[0], missing(row.expected));
      EXPECT_EQ(w.Selected, row.expected);
    }
    expect_stopped();
  }
}


TEST_F(Transport, PlayNextDrawsAtRandomFromThreeEntries) {
  auto& w = window();
  add_missing_entries(4);
  w.SpBtnRandom.SetDown(true);
  // From the last entry, plain stepping would stop, so the dialog proves a random draw.
  w.Selected = 3;  // the last entry: stepping would stop
  playing();
  w.PlayNext();
  // RandomItems holds the count of entries, and RndmSong the drawn index, which becomes Selected.
  EXPECT_EQ(w.RandomItems, 4);
  EXPECT_EQ(w.RndmSong, w.Selected);
  ASSERT_EQ(dialogs_.texts().size(), 1u);
  EXPECT_EQ(dialogs_.texts()[0], missing(w.Selected));
}


TEST_F(Transport, PreviousAndNextWhilePlaying) {
  struct Row {
    const char* name;
    int selected;
    bool repeat;
    bool previous;  // else Next
    int expected;   // -1: nothing happens
  };
  const Row rows[] = {
      {"previous steps back", 2, false, true, 1},
      {"previous on the first entry without repeat does nothing", 0, false, true, -1},
      {"previous on the first entry with repeat plays the last", 0, true, true, 2},
      {"next steps on", 1, false, false, 2},
      {"next on the last entry stops", 2, false, false, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto& w = window();
    w.CloseAllFiles();
    add_missing_entries(3);
    w.RepeatPlay = row.repeat;
    w.Selected = row.selected;
    playing();
    dialogs_.clear_log();
    (row.previous ? w.SpBtnPrevious : w.SpBtnNext).user_click();
    if (row.expected < 0) {
      EXPECT_TRUE(dialogs_.texts().empty());
    } else {
      ASSERT_EQ(dialogs_.texts().size(), 1u);
      EXPECT_EQ(dialogs_.texts()[0], missing(row.expected));
    }
    // After each click, started or not, the track change is over.
    EXPECT_FALSE(w.NextOrPrev);
  }
}


TEST_F(Transport, FilePlayerTrackEndsPastTheCountMinusFive) {
  struct Row {
    int from_end;  // CurrentSample = SamplesCount - from_end
    bool ends;
  };
  // A count of 4,000: the position 3,995 (5 from the end) is not an end, 3,996 (4 from the end)
  // is, so the end comes once the position passes count minus 5.
  for (const Row row : {Row{5, false}, Row{4, true}, Row{0, true}}) {
    SCOPED_TRACE(row.from_end);
    auto& w = window();
    w.CloseAllFiles();
    TSigDSAudioPlayer& player = file_player_with(4000);
    player.CurrentSample(4000 - row.from_end);
    w.SigDSAudioPlayerProgress(&player, 0, 4000, 4000 - row.from_end);
    // At the end the position bar's maximum goes back to 100; otherwise it keeps the count and
    // follows the position.
    EXPECT_EQ(w.TrackBarPos.Max(), row.ends ? 100 : 4000);
    if (row.ends) {
      EXPECT_TRUE(player.FileName().empty());
      EXPECT_FALSE(player.Enabled());
      expect_stopped();  // the only entry, no repeat: the list ends
    } else {
      EXPECT_FALSE(player.FileName().empty());
      EXPECT_EQ(w.TrackBarPos.Position(), 4000 - row.from_end);
      EXPECT_TRUE(w.APlay);
    }
    EXPECT_EQ(w.Panel1.Caption(), "Audio file is too short") << "4,000 samples are below 100,000";
  }
}


TEST_F(Transport, RepeatCommandTogglesAndPlays) {
  auto& w = window();
  add_missing_entries(1);
  w.LBoxFiles.SetItemIndex(0);
  // The command also starts the entry at index 0, which shows its missing-file dialog.
  w.MenuRepeatPlay.Click();
  EXPECT_TRUE(w.RepeatPlay);
  EXPECT_TRUE(w.MenuRepeatPlay.Checked());
  EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{missing(0)}) << "the command also starts playback";
  w.MenuRepeatPlay.Click();
  EXPECT_FALSE(w.RepeatPlay);
  EXPECT_FALSE(w.MenuRepeatPlay.Checked());
}


TEST_F(Transport, CdOutputDoneEndsAPlayingTrack) {
  auto& w = window();
  add_missing_entries(2);
  TCDIn reader;
  TDSAudioOut output;
  output.SetInput(&reader);
  playing();
  w.Selected = 0;
  w.CDPlay = true;
  // A CD track is done with entry 0 playing, so entry 1 starts and its missing-file dialog shows.
  w.DSAudioOutDone(output);
  EXPECT_EQ(dialogs_.texts(), std::vector<std::string>{missing(1)});
}


TEST_F(Transport, OggTrackEndsTwoPacketsBeforeItsEndAndIgnoresEventsOfAnEarlierRun) {
  const std::string wav = write_file("m/t.wav", wav_bytes(44100 * 3));
  const std::string ogg = path("m/t.ogg");
  // Needs oggenc on the path: three seconds of tone, encoded to Ogg.
  ASSERT_EQ(std::system(("oggenc -Q -o '" + ogg + "' '" + wav + "'").c_str()), 0);
  add_entry(ogg);
  auto& w = window();
  TSigOggPlayer& player = w.Components().Playback.SigOggPlayer1;
  player.ClockSource(csExternal);  // the test sends each packet
  player.FileName(ogg);
  player.Start();
  ASSERT_TRUE(player.Opened());
  // StopSample is the run's end, used below as the count the window should record.
  const std::int64_t end = player.StopSample();
  // More than 100, so the counts of 98 and end - 2 used below come well inside the file.
  ASSERT_GT(end, 100);
  w.Selected = 0;
  w.APlay = true;
  playing();
  {
    SCOPED_TRACE("the last events of an earlier run of the same file, arriving after its restart");
    // Neither event is taken: the counters stay at 0 and the file stays open.
    w.SigOggPlayer1Progress(&player, 0, end, end);
    w.SigOggPlayer1Progress(&player, 0, end - 1, 3);
    EXPECT_EQ(w.iOggCurSamp, 0);
    EXPECT_EQ(w.iOggSampCnt, 0);
    EXPECT_FALSE(player.FileName().empty());
  }
  std::int64_t last = -1;
  // The window's handler is wrapped: each event records its position, then the window's counters
  // are checked while the file is still open.
  const auto handler = player.OnProgress;
  player.OnProgress = [&](TLockComponent* sender, std::int64_t start, std::int64_t stop, std::int64_t current) {
    last = current;
    handler(sender, start, stop, current);
    if (!player.FileName().empty()) {
      // Below 98 the window's position counter stays at 0; from 98 on it follows the position.
      EXPECT_EQ(w.iOggCurSamp, current < 98 ? 0 : current) << current;
      EXPECT_EQ(w.iOggSampCnt, end);
    }
  };
  // One packet per step, with the main thread's pending work run after each; it stops once the
  // window has closed the file, and end + 2 steps bound the loop.
  for (std::int64_t step = 0; step <= end + 2 && !player.FileName().empty(); ++step) {
    player.Pump();
    executor_.run_pending();
  }
  EXPECT_TRUE(player.FileName().empty());
  EXPECT_EQ(last, end - 1) << "ends at the first packet past the end minus 2";
  expect_stopped();
}


class TransportWithSong : public Transport {
 public:
  void SetUp() override {
    // Set before Transport::SetUp calls start(), so the window gets the logging library.
    midi_library_ = &song_;
    Transport::SetUp();
  }
  SongLog song_;
};

TEST_F(TransportWithSong, PauseThenStopEndTheSong) {
  auto& w = window();
  add_missing_entries(2);
  playing();
  // As while a song plays.
  w.MPlayCreated = true;
  w.SpBtnPause.user_click();
  // Pause sets MidiPause and clears MPlayCreated.
  EXPECT_TRUE(w.MidiPause);
  EXPECT_FALSE(w.MPlayCreated);
  EXPECT_TRUE(w.SpBtnPause.Down());
  // Next while paused adds no call to the log.
  w.SpBtnNext.user_click();
  EXPECT_EQ(song_.calls, std::vector<std::string>{"Pause"}) << "Next is refused while paused";
  w.SpBtnStop.user_click();
  // A paused song is stopped too; the library wants a play before every stop.
  EXPECT_EQ(song_.calls, (std::vector<std::string>{"Pause", "Play", "Stop"}));
  // Both song flags end cleared along with the rest of the stopped state.
  expect_stopped();
}

}  // namespace
}  // namespace sorvin::app::testing

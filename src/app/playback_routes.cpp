// The playback routes of the main window: showing an entry (with the silent length probe of the file
// players), the Play command, the start of the selected entry by its route (CD, file player, Ogg,
// decode-to-WAV, MIDI), the list click and double-click, the random pick, the route reset and the
// failure resets. The decode completion is in decode_route.cpp.
#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "app/playback_route.h"
#include "app/window_components.h"
#include "audio/pipeline/audio_exception.h"
#include "platform/exec/handler_boundary.h"
#include "platform/forms/cd_tracks.h"
#include "platform/forms/screen.h"
#include "platform/midi/midi_library.h"
#include "platform/text/number_text.h"
#include "platform/text/encoding.h"
#include "platform/text/file_kind.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"
#include "platform/text/string_list.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

// Something that is there but is no file to play (a named pipe, a folder) is named for what it is.
std::string missing_file_text(const std::string& path) {
  return with_reason("The file \"" + utf8_or_windows1252_to_utf8(ExtractFileName(path)) + "\" could not be found!",
                     not_regular_file_reason(path, MissingFile::Quiet));
}

void fire_change(Control& control, const std::function<void(Control&)>& handler) {
  if (handler) handler(control);
}

}  // namespace

// ---- helpers ----

bool TForm1Player::entry_present(int index) const {
  if (index < 0 || index >= LBoxShortCut.Count()) return false;
  const std::string& path = LBoxShortCut.Item(index);
  if (LBoxCDdrive.Item(index) != "None") return is_listed_cd_track(path);
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

void TForm1Player::show_file_name(const std::string& name) {
  if (WillRec || Recording) return;  // a recording shows its own text there
  Panel1.SetCaption(" FileName: " + name);
  Panel1.SetFontColor(clMaroon);
}

void TForm1Player::clear_route_flags() {
  APlay = false;
  CDPlay = false;
  CDPause = false;
  MPlayCreated = false;
  MidiPause = false;
}

void TForm1Player::set_playing_buttons() {
  SpBtnPlay.SetDown(true);
  SpBtnPause.SetDown(false);
  SpBtnStop.SetDown(false);
}

void TForm1Player::show_route_panels(bool burner) {
  PanelBurner.SetVisible(burner);
  PanelEQ.SetVisible(!burner);
  PanelSync.SetVisible(true);
  PanelEQBurner.SetVisible(true);
  PanelKar.SetVisible(false);
  SpBtnViewBurner.SetVisible(true);
  MenuViewBurner.SetEnabled(true);
}

void TForm1Player::cursor_reset() {
  screen().SetCursor(Cursor::Default);
  Progress = false;
}

void TForm1Player::show_item_failure_reset() {
  SpBtnPlay.SetDown(false);
  SpBtnPause.SetDown(false);
  SpBtnStop.SetDown(true);
  sExt.clear();
  Panel1.SetCaption(" FileName: ");
  Panel1.SetFontColor(clMaroon);
  Panel3.SetCaption(" Length: ");
  screen().SetCursor(Cursor::Default);
}

void TForm1Player::start_failure_reset() {
  // Nothing of the failed start may go on playing (a loaded song, a running output).
  stop_playing_route();
  Panel1.SetFontColor(clMaroon);
  sExt.clear();
  NextOrPrev = false;
  clear_route_flags();
  Panel1.SetCaption(" FileName: ");
  Panel3.SetCaption(" Length: ");
  screen().SetCursor(Cursor::Default);
  set_playing_buttons();
  BeginPlay = false;
  SpBtnStop.Click();  // Play is down: the full stop
}

void TForm1Player::start_failed(const std::string& text) {
  ShowMessage(text);
  start_failure_reset();
}

void TForm1Player::guarded_start(const std::function<void()>& start) {
  try {
    start();
  } catch (...) {
    // Whatever went wrong, the start is over: no latch may keep the transport commands refused. The
    // failure reset's own trouble must not hide the first error.
    try {
      start_failure_reset();
    } catch (...) {
      NextOrPrev = false;
    }
    throw;
  }
}

void TForm1Player::close_file_players() {
  auto& chain = Components().Playback;
  if (!chain.SigDSAudioPlayer.FileName().empty()) chain.SigDSAudioPlayer.Close();
  if (!chain.SigOggPlayer1.FileName().empty()) chain.SigOggPlayer1.Close();
  chain.SigDSAudioPlayer.FileName("");
  chain.SigOggPlayer1.FileName("");
  chain.SigDSAudioPlayer.DSCurrentTime(0);
  chain.SigDSAudioPlayer.Enabled(false);
  chain.SigOggPlayer1.Enabled(false);
  chain.SigAudioSwitch.Enabled(false);
  chain.SigOggSwitch.Enabled(false);
  iOggCurSamp = 0;
  iOggSampCnt = 0;
}

void TForm1Player::stop_midi_song() {
  if (environment_.midi == nullptr) return;
  environment_.midi->PlayMidiFile();  // every stop is preceded by a play
  environment_.midi->StopMidiFile();
}

void TForm1Player::stop_playing_route() {
  TimerAKar.SetEnabled(false);
  TimerMKar.SetEnabled(false);
  midi_start_watch_.SetEnabled(false);
  auto& chain = Components().Playback;
  if (chain.SigDSAudioPlayer.Paused()) chain.SigDSAudioPlayer.Resume();
  if (chain.SigOggPlayer1.Paused()) chain.SigOggPlayer1.Resume();
  close_file_players();
  chain.SigAudioMixer.Stop();
  chain.SigAudioOut.Flush();
  if (Components().HasCdRoute()) {
    auto& cd = Components().CdRoute();
    if (CDPlay || CDPause || cd.DSAudioOut.Status() != TOutputStatus::tosIdle) {
      cd.DSAudioOut.Stop(false);  // waits; its queued events are dropped
      cd.CDIn1.Flush();
    }
  }
  if (MPlayCreated || MidiPause) {
    MPlayCreated = false;
    MidiPause = false;
    stop_midi_song();
  }
  clear_route_flags();
}

// Opens sFileName in the route's player and starts it from its beginning (the switches are left alone).
void TForm1Player::open_and_start_entry(PlaybackRoute route) {
  auto& chain = Components().Playback;
  if (route == PlaybackRoute::DirectShow) {
    chain.SigDSAudioPlayer.FileName(sFileName);
    chain.SigDSAudioPlayer.Open();
    chain.SigDSAudioPlayer.DSCurrentTime(0);
    chain.SigDSAudioPlayer.Start();
  } else {
    chain.SigOggPlayer1.FileName(sFileName);
    chain.SigOggPlayer1.Open();
    iOggCurSamp = 0;
    iOggSampCnt = 0;
    chain.SigOggPlayer1.Start();
  }
}

// The length probe of the file players: the entry is opened and started with both switches off, so
// nothing reaches the mixer, then closed again.
void TForm1Player::probe_file_players(PlaybackRoute route) {
  auto& chain = Components().Playback;
  close_file_players();
  wait_ticks(50);
  open_and_start_entry(route);
  wait_ticks(200);
  // The duration is read before the close (the player keeps it, but the close may drop a pending open).
  const std::int64_t duration = chain.SigDSAudioPlayer.DurationTime();
  const bool opened = file_player_opened(route);
  close_file_players();
  std::uint32_t seconds = 0;
  if (route == PlaybackRoute::Ogg) {
    seconds = ogg_length_seconds();
  } else {
    seconds = static_cast<std::uint32_t>(duration / 10000000);
  }
  Panel3.SetCaption(file_length_text(opened, seconds));
}

bool TForm1Player::file_player_opened(PlaybackRoute route) {
  auto& chain = Components().Playback;
  return route == PlaybackRoute::Ogg ? chain.SigOggPlayer1.Opened() : chain.SigDSAudioPlayer.Opened();
}

bool TForm1Player::file_player_started() {
  auto& player = Components().Playback.SigDSAudioPlayer;
  return player.Opened() || player.PlayedToEnd();
}

std::uint32_t TForm1Player::ogg_length_seconds() {
  auto& vorbis = Components().Decode().VorbisIn1;
  vorbis.FileName(sFileName);
  FIn = &vorbis;
  const std::uint32_t seconds = vorbis.TotalTime();
  vorbis.FileName("");
  vorbis.Reset();
  return seconds;
}

// The drive, disc and track checks of a CD entry; false after the message and `fail`.
bool TForm1Player::prepare_cd_entry(int index, void (TForm1Player::*fail)()) {
  auto& cd = Components().CdRoute();
  std::int64_t drive = -1;
  if (!TryStrToInt64(LBoxCDdrive.Item(index), drive) || drive < 0 || drive >= cd.CDPlayer.DrivesCount()) {
    ShowMessage("CD drive not exists, unable to load CD file.");
    (this->*fail)();
    return false;
  }
  CBoxCD.SetItemIndex(static_cast<int>(drive));
  fire_change(CBoxCD, CBoxCD.OnChange);
  cd.CDPlayer.CurrentDrive(static_cast<std::int32_t>(drive));
  std::int32_t tracks = 0;
  try {
    tracks = cd.CDPlayer.TracksCount();
  } catch (const EAudioException&) {
    tracks = 0;  // no readable disc
  }
  if (tracks <= 0) {
    ShowMessage("The CD drive is empty, unable to load CD file.");
    (this->*fail)();
    return false;
  }
  std::int64_t track = 0;
  TCDTrackInfo info;
  bool audio = TryStrToInt64(LBoxCDTracknr.Item(index), track) && track >= 1 && track <= tracks;
  if (audio) {
    info = cd.CDPlayer.Tracks(static_cast<std::int32_t>(track));
    audio = info.TrackType == TTrackType::ttAudio;
  }
  if (!audio) {
    ShowMessage("Invalid CD-file format.");
    (this->*fail)();
    return false;
  }
  cd.CDIn1.CurrentDrive(static_cast<std::int32_t>(drive));
  cd.CDIn1.StartTrack(static_cast<std::int32_t>(track));
  cd.CDIn1.EndTrack(static_cast<std::int32_t>(track));
  cd.DSAudioOut.SetInput(&cd.CDIn1);
  Panel3.SetCaption(" Length: " + MSFToStr(info.TrackLength));
  return true;
}

std::string TForm1Player::write_midi_path_file(int index) {
  const std::string path_file = MidiPathFile();
  if (path_file.empty()) return path_file;  // no temporary folder: nothing written
  LBoxMidiPath.Clear();
  LBoxMidiPath.Add(LBoxShortCut.Item(index));
  StringList lines;
  lines.Add(LBoxShortCut.Item(index));
  // The library reads it back at once: waiting for the disk (a quarter of a second on a busy one) would
  // only lengthen the silence before the song.
  lines.SaveToFile(path_file, SaveSync::Unsynced);
  return path_file;
}

// Loads the MIDI path file into the library; true when it answered "Yes".
bool TForm1Player::load_midi_entry(int index) {
  midi::MidiLibrary* library = environment_.midi;
  if (library == nullptr) return false;
  const std::string path_file = write_midi_path_file(index);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path_file, error)) return false;
  library->LoadMidiFile();
  wait_ticks(100);
  return library->Executed() == "Yes";
}

PlaybackRoute TForm1Player::choose_entry_route(int index) {
  const std::string& path = LBoxShortCut.Item(index);
  const std::string& drive = LBoxCDdrive.Item(index);
  entry_content_ = drive != "None" ? AudioContent{} : audio_content_of_file(path);
  sExt = played_extension(LowerCase(ExtractFileExt(path)), entry_content_);
  const PlaybackRoute route = playback_route(drive, sExt);
  return route != PlaybackRoute::Cd && entry_content_.known() && !entry_content_.readable() ? PlaybackRoute::Unknown
                                                                                            : route;
}

std::string TForm1Player::entry_content_reason() const {
  const std::string file = " The file \"" + ExtractFileName(sFileName) + "\" holds ";
  if (!entry_content_.known()) return file + "no audio of a kind Sorvin knows.";
  if (!entry_content_.readable()) return file + entry_content_.description + ", which Sorvin cannot play.";
  return file + entry_content_.description + " that could not be read.";
}

// ---- showing an entry ----

void TForm1Player::SetItemIndex() {
  if (!SpBtnStop.Down() || Ripping || BurnProgress || NextOrPrev) return;
  const int index = LBoxFiles.ItemIndex();
  if (index < 0) return;
  SelectPlaylistRow(index);
  Selected = index;
  const std::string path = LBoxShortCut.Item(index);
  if (!entry_present(index)) {
    ShowMessage(missing_file_text(path));
    show_item_failure_reset();
    return;
  }
  sFileName = path;
  const PlaybackRoute route = choose_entry_route(index);
  // Until the entry's own length is known: a file that fails to open (even with an error) must not show
  // the previous entry's.
  Panel3.SetCaption(" Length: ");
  auto& components = Components();
  switch (route) {
    case PlaybackRoute::Cd:
      if (!prepare_cd_entry(index, &TForm1Player::show_item_failure_reset)) return;
      show_file_name(LBoxFiles.Item(index));
      return;
    case PlaybackRoute::Decode: {
      TAudioFileIn* reader = components.Decode().reader_for(sExt);
      reader->FileName(path);
      FIn = reader;
      components.Decode().WaveOutPConv.SetInput(reader);
      Panel3.SetCaption(file_length_text(reader->Valid(), reader->TotalTime()));
      show_file_name(LBoxFiles.Item(index));
      break;
    }
    case PlaybackRoute::Midi:
      if (load_midi_entry(index)) {
        Panel3.SetCaption(midi_length_text(environment_.midi->GetLength()));
        show_file_name(LBoxFiles.Item(index));
      }
      break;
    case PlaybackRoute::DirectShow:
    case PlaybackRoute::Ogg:
      probe_file_players(route);
      show_file_name(LBoxFiles.Item(index));
      break;
    case PlaybackRoute::Unknown:
      // No reader for it: the name alone, and nothing of the previous entry kept.
      FIn = nullptr;
      components.Decode().WaveOutPConv.SetInput(nullptr);
      show_file_name(LBoxFiles.Item(index));
      break;
  }
  components.Playback.SigAudioMixer.Stop();
}

// ---- the Play command ----

void TForm1Player::SpBtnPlayClick(Control&) {
  InUse = false;
  BeginPlay = false;
  const int count = PlaylistCount();
  if (count == 0) Selected = 0;
  auto& chain = Components().Playback;
  const auto finish = [&] {
    const bool busy = Ripping || Recording || CDPlay || APlay || MPlayCreated || BeginPlay || NextOrPrev;
    SpBtnPlay.SetDown(busy);
    BeginPlay = false;
  };
  if (NextOrPrev) {
    finish();
    return;
  }
  WillRec = false;
  if (Ripping || BurnProgress || count == 0) {
    if (!Ripping && !BurnProgress && !Recording && !sRecFileName.empty()) RecordingStartSequence(true);
    finish();
    return;
  }
  const bool any_paused = CDPause || MidiPause || chain.SigDSAudioPlayer.Paused() || chain.SigOggPlayer1.Paused();
  if (count > 2 && SpBtnRandom.Down() && !any_paused) {
    // The new entry replaces whatever plays: that route stops first, so two entries never sound at
    // once and none of its end events can cut the new one.
    stop_playing_route();
    RandomGen();
    set_playing_buttons();
    BeginPlay = entry_present(Selected);
    NextOrPrev = true;
    PlaySelected();
  } else if (!CDPlay && !CDPause && !MPlayCreated && !MidiPause && !APlay && !any_paused) {
    Selected = LBoxFiles.ItemIndex() < 0 ? 0 : LBoxFiles.ItemIndex();
    set_playing_buttons();
    BeginPlay = entry_present(Selected);
    NextOrPrev = true;
    PlaySelected();
  }
  // Resume what is paused, each route on its own.
  if (MidiPause && environment_.midi != nullptr) {
    environment_.midi->PlayMidiFile();
    MPlayCreated = true;
    MidiPause = false;
    fire_change(TrackBarVol, TrackBarVol.OnChange);
    set_playing_buttons();
  }
  if (CDPause) {
    Components().CdRoute().DSAudioOut.Resume();
    CDPlay = true;
    CDPause = false;
    set_playing_buttons();
  }
  if (chain.SigDSAudioPlayer.Paused()) {
    chain.SigDSAudioPlayer.Resume();
    chain.SigAudioSwitch.Enabled(true);
    if (PlayAKar) {
      chain.SigDSAudioPlayer.CurrentSample(iWavPos);
      TimerAKar.SetEnabled(true);
    }
    chain.SigAudioOut.Resume();  // what the pause held plays first
    APlay = true;
    set_playing_buttons();
  }
  if (chain.SigOggPlayer1.Paused()) {
    chain.SigOggPlayer1.Resume();
    chain.SigOggSwitch.Enabled(true);
    chain.SigAudioOut.Resume();  // what the pause held plays first
    if (PlayAKar) {
      iOggCurSamp = iWavPos / 1000;  // iWavPos counts Ogg packets x 1000
      TimerAKar.SetEnabled(true);
    }
    APlay = true;
    set_playing_buttons();
  }
  if (!sRecFileName.empty() && !Recording && !Ripping && !BurnProgress) RecordingStartSequence(true);
  finish();
}

// ---- starting the selected entry ----

void TForm1Player::PlaySelected() {
  guarded_start([this] { play_selected_entry(); });
}

void TForm1Player::play_selected_entry() {
  if (Selected < 0 || Selected >= PlaylistCount()) {
    start_failure_reset();
    return;
  }
  SelectPlaylistRow(Selected);
  const std::string path = LBoxShortCut.Item(Selected);
  if (!entry_present(Selected)) {
    start_failed(missing_file_text(path));
    return;
  }
  NextOrPrev = true;
  sFileName = path;
  const PlaybackRoute route = choose_entry_route(Selected);
  Panel3.SetCaption(" Length: ");  // as when an entry is shown
  entry_damage_.clear();
  switch (route) {
    case PlaybackRoute::Cd:
      play_cd_entry();
      return;
    case PlaybackRoute::Decode:
    case PlaybackRoute::Unknown:
      play_decode_entry();
      return;
    case PlaybackRoute::Midi:
      play_midi_entry();
      return;
    case PlaybackRoute::DirectShow:
    case PlaybackRoute::Ogg:
      play_file_player_entry(route);
      return;
  }
}

void TForm1Player::play_cd_entry() {
  if (!prepare_cd_entry(Selected, &TForm1Player::start_failure_reset)) return;
  set_playing_buttons();
  show_file_name(LBoxFiles.Item(Selected));
  Components().CdRoute().DSAudioOut.Run();
  show_route_panels(true);
  clear_route_flags();
  CDPlay = true;
  // NextOrPrev stays set until the output's progress passes 1.
}

void TForm1Player::midi_failed(const std::string& reason) {
  start_failed(std::string(midi::kMidiErrorText) + "\n" + reason);
}

std::string TForm1Player::midi_library_failure(const std::string& otherwise) {
  const std::string reason = environment_.midi != nullptr ? environment_.midi->failure_reason() : "";
  return reason.empty() ? otherwise : reason;
}

void TForm1Player::play_midi_entry() {
  midi::MidiLibrary* library = environment_.midi;
  if (library == nullptr) {
    midi_failed("No MIDI player is installed.");
    return;
  }
  if (MPlayCreated) {
    midi_failed("A MIDI song is loaded already.");
    return;
  }
  const std::string path_file = write_midi_path_file(Selected);
  if (path_file.empty()) {
    // The song's path reaches the library only through the hand-over file of the temporary folder.
    midi_failed(temp_refusal() +
                " The song is handed to the MIDI library through a file there, so it cannot be played now.");
    return;
  }
  library->DestroyForm();
  wait_ticks(50);
  library->CreateForm();
  fire_change(CBoxMPlayDev, CBoxMPlayDev.OnChange);
  wait_ticks(50);
  std::error_code error;
  if (!std::filesystem::is_regular_file(path_file, error)) {
    midi_failed("The MIDI hand-over file \"" + path_file + "\" is missing.");
    return;
  }
  library->LoadMidiFile();
  wait_ticks(100);
  if (library->Executed() != "Yes") {
    midi_failed(midi_library_failure("The MIDI library did not say why."));
    return;
  }
  Panel3.SetCaption(midi_length_text(library->GetLength()));
  set_playing_buttons();
  iOldMLng = 0;
  show_file_name(ExtractFileName(library->MidiFileName()));
  show_route_panels(true);
  GetMidiLyrics();
  wait_ticks(100);
  library->PlayMidiFile();
  TimerMKar.SetEnabled(true);
  clear_route_flags();
  MPlayCreated = true;
  fire_change(TrackBarVol, TrackBarVol.OnChange);
  // NextOrPrev stays set until the song's position passes 10; a song that has not got there two
  // seconds on did not start.
  midi_start_watch_.OnTimer = [this](Timer& timer) {
    timer.SetEnabled(false);
    midi_start_check();
  };
  midi_start_watch_.SetEnabled(true);
}

void TForm1Player::midi_start_check() {
  if (!MPlayCreated || environment_.midi == nullptr) return;
  if (environment_.midi->MPosition() > 10) {
    NextOrPrev = false;
    return;
  }
  if (!NextOrPrev) return;
  guarded_start([this] { midi_failed(midi_library_failure("The song had not begun to play two seconds after Play.")); });
}

void TForm1Player::play_file_player_entry(PlaybackRoute route) {
  auto& chain = Components().Playback;
  // 1. Everything off, so the start is not heard.
  NextOrPrev = true;
  chain.SigDSAudioPlayer.FileName("");
  chain.SigOggPlayer1.FileName("");
  chain.SigDSAudioPlayer.Enabled(false);
  chain.SigOggPlayer1.Enabled(false);
  chain.SigVorbisDecompressor1.Flush();
  chain.SigAudioSwitch.Enabled(false);
  chain.SigOggSwitch.Enabled(false);
  chain.SigAudioOut.Flush();
  wait_ticks(50);
  // 2. Open and start it muted.
  open_and_start_entry(route);
  wait_ticks(200);
  // 3. Length and lyrics. The player's progress events reach this thread only after the start has
  // returned, so the packet count it will report is read from the player.
  std::int64_t expected_samples = 0;
  const bool readable = file_player_opened(route);
  if (route == PlaybackRoute::Ogg) {
    if (iOggSampCnt == 0) iOggSampCnt = chain.SigOggPlayer1.StopSample();
    Panel3.SetCaption(file_length_text(readable, ogg_length_seconds()));
    expected_samples = 1000 * iOggSampCnt;
  } else {
    Panel3.SetCaption(
        file_length_text(readable, static_cast<std::uint32_t>(chain.SigDSAudioPlayer.DurationTime() / 10000000)));
    expected_samples = chain.SigDSAudioPlayer.SamplesCount();
  }
  AttachAudioLyrics(sFileName, expected_samples);
  // 4.
  set_playing_buttons();
  clear_route_flags();
  if (!PlayAKar) show_route_panels(false);
  // 5. An Ogg file below 100 packets is skipped; a longer one is stopped, ready for the real start.
  if (!chain.SigOggPlayer1.FileName().empty()) {
    if (iOggSampCnt < 100) {
      Panel1.SetCaption("Audio file is too short");
      Panel1.SetFontColor(clRed);
      cursor_reset();
      NextOrPrev = true;
      chain.SigOggPlayer1.Close();
      chain.SigOggPlayer1.FileName("");
      iOggCurSamp = 0;
      iOggSampCnt = 0;
      PlayNext();
      return;
    }
    chain.SigVorbisDecompressor1.Flush();
    chain.SigOggPlayer1.Stop();
    chain.SigAudioMixer.Stop();
    chain.SigAudioOut.Flush();
    iOggCurSamp = 0;
    iOggSampCnt = 0;
  }
  // 6.
  if (chain.SigDSAudioPlayer.FileName() != sFileName && chain.SigOggPlayer1.FileName() != sFileName) {
    cursor_reset();
    close_file_players();
    start_failed("Unknown audio error." + entry_content_reason());
    return;
  }
  // 7. (the file player holds the entry) or 8. (the Ogg player does).
  const bool file_player = chain.SigDSAudioPlayer.FileName() == sFileName;
  if (file_player) {
    chain.SigDSAudioPlayer.DSCurrentTime(0);
    unmute_file_player();
  } else {
    // The switch opens first: the decoder's first buffer may go out before Start returns, and a closed
    // switch would drop it (the entry's first 93 ms). Nothing of the muted start is left to pass: step 5
    // stopped the player and flushed the decoder, the mixer and the output.
    chain.SigOggSwitch.Enabled(true);
    chain.SigOggPlayer1.Start();
  }
  start_lyrics_timer();
  show_file_name(LBoxFiles.Item(Selected));
  APlay = true;
  const auto opened = [&] { return file_player ? file_player_started() : chain.SigOggPlayer1.Opened(); };
  if (!file_player) wait_ticks(200);
  if (!opened()) {
    wait_ticks(file_player ? 100 : 200);
    if (!opened()) {
      cursor_reset();
      chain.SigDSAudioPlayer.Enabled(false);
      chain.SigOggPlayer1.Enabled(false);
      start_failed("Unknown audio error." + entry_content_reason());
      return;
    }
  }
  NextOrPrev = false;
  screen().SetCursor(Cursor::Default);
}

void TForm1Player::unmute_file_player() {
  // The muted start has filled the output with the mixer's silence (its device ring and queue): dropped
  // here, the entry is heard at once rather than behind it. The switch opens first, while the output holds
  // its pulls (and the silence of a pull under way has arrived): opened after the drop, it would leave the
  // time-critical output a moment to fill its ring with the mixer's silence again (a quarter of a second
  // more of gap); held, the output's next pull brings the entry's first frames.
  auto& chain = Components().Playback;
  const auto held = chain.SigAudioOut.HoldPulls();
  chain.SigAudioSwitch.Enabled(true);
  chain.SigAudioOut.Flush();
}

void TForm1Player::start_lyrics_timer() {
  if (PlayAKar && MemoKar.Lines().size() > 0 && !TimerAKar.Enabled()) {
    iPlayedTxt = 0;
    iWavPos = 0;
    iCorr = 0;
    MemoKar.SetSelStart(0);
    MemoKar.SetSelLength(0);
    TimerAKar.SetEnabled(true);
  }
}

// ---- the random pick ----

void TForm1Player::RandomGen() {
  RandomItems = PlaylistCount();
  if (RandomItems <= 0) return;
  std::uniform_int_distribution<int> below(0, RandomItems - 1);
  int pick = below(random_);
  if (pick == RndmSong) pick = below(random_);  // drawn once more; the second draw stands
  RndmSong = pick;
  Selected = pick;
}

// ---- list click and double-click ----

void TForm1Player::LBoxFilesDblClick(Control&) {
  if (!SpBtnStop.Down() || Ripping || BurnProgress || NextOrPrev) return;
  if (ClosingRec) {
    DblClickPlay = true;
    Abort();
  }
  auto& chain = Components().Playback;
  chain.SigAudioMixer.Stop();
  if (!chain.SigDSAudioPlayer.FileName().empty()) chain.SigDSAudioPlayer.Close();
  chain.SigDSAudioPlayer.DSCurrentTime(0);
  chain.SigDSAudioPlayer.FileName("");
  chain.SigDSAudioPlayer.Enabled(false);
  if (!chain.SigOggPlayer1.FileName().empty()) chain.SigOggPlayer1.Close();
  iOggCurSamp = 0;
  iOggSampCnt = 0;
  chain.SigOggPlayer1.FileName("");
  chain.SigOggPlayer1.Enabled(false);
  chain.SigAudioSwitch.Enabled(false);
  chain.SigOggSwitch.Enabled(false);
  if (CDPlay) Components().CdRoute().DSAudioOut.Stop(false);
  RouteReset();
  DblClickPlay = false;
  SpBtnPlay.Click();
}

// ---- the route reset ----

void TForm1Player::RouteReset() {
  TimerAKar.SetEnabled(false);
  TimerMKar.SetEnabled(false);
  midi_start_watch_.SetEnabled(false);
  if (MPlayCreated) {
    MPlayCreated = false;
    stop_midi_song();
  }
  clear_route_flags();
  MemoKar.SetSelStart(0);
  MemoKar.SetSelLength(0);
  stop_display_reset();
}

}  // namespace sorvin::app

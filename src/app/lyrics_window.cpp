// The lyrics window: attaching the lyrics data file of an audio entry, the lyrics of a MIDI song, the
// two highlight timers and the panel's commands.
// A lyrics data file is checked whole before anything is shown: every position line must be an integer
// (a bad one attaches nothing, rather than failing at every tick while the song plays), and after the last
// pair of a file without a final line the highlight stays on that pair (it does not run on through the
// text, one piece length per tick).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/form1_player.h"
#include "app/lyrics_data_file.h"
#include "app/window_components.h"
#include "audio/chain/heard_position.h"
#include "platform/forms/dialogs.h"
#include "platform/midi/midi_library.h"
#include "platform/text/number_rules.h"
#include "platform/text/number_text.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/string_list.h"

namespace sorvin::app {

using namespace sorvin::forms;

void TForm1Player::reset_lyrics_counters() {
  sTxtCount = "0";
  sSampCount = "0";
  iTxtCount = 0;
  PlayAKar = false;
}

void TForm1Player::show_lyrics_panel(bool with_sync) {
  PanelSync.SetVisible(with_sync);
  PanelKar.SetVisible(true);
  PanelEQBurner.SetVisible(false);
  SpBtnViewBurner.SetVisible(false);
  MenuViewBurner.SetEnabled(false);
}

// A lyrics data file that is there but cannot be used is named once, with the reason: the song plays
// without lyrics, and the user would otherwise not know why. The same file refused for the same reason is
// not named again when its entry starts again (a list on repeat).
void TForm1Player::refuse_lyrics_file(const std::string& name, const std::string& reason) {
  reset_lyrics_counters();
  LBoxAddData.Clear();
  if (!lyrics_refusals_shown_.insert(name + '\n' + reason).second) return;
  ShowMessage("The lyrics file \"" + ExtractFileName(name) + "\" was not used. " + reason);
}

void TForm1Player::AttachAudioLyrics(const std::string& audio_path, std::int64_t expected_samples) {
  const std::string name = LyricsDataFile(audio_path);
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) return;  // no lyrics for this song
  reset_lyrics_counters();
  last_lyrics_pair_shown_ = false;
  StringList file;
  try {
    file.LoadFromFile(name, kLyricsFileLimits);
  } catch (const ETextFileRefused& refused) {
    refuse_lyrics_file(name, refused.reason());
    return;
  } catch (const EFOpenError& failed) {
    refuse_lyrics_file(name, failed.what());
    return;
  }
  LyricsCounts counts{sTxtCount, sWCount, sTotCount, sSampCount, sAddIndex};
  std::string refusal;
  std::optional<LyricsData> data = read_lyrics_data(file.lines(), expected_samples, counts, refusal);
  sTxtCount = counts.TxtCount;
  sWCount = counts.WCount;
  sTotCount = counts.TotCount;
  sSampCount = counts.SampCount;
  sAddIndex = counts.AddIndex;
  if (!data) {
    refuse_lyrics_file(name, refusal);
    return;
  }
  iTxtCount = static_cast<std::int32_t>(data->text.size());
  MemoKar.SetLines(std::move(data->text));
  LBoxAddData.SetItems(std::move(data->sync));
  show_lyrics_panel(true);
  MemoKar.SetSelStart(0);
  MemoKar.SetSelLength(0);
  MemoKar.SetFocus();
  PlayAKar = true;
}

void TForm1Player::GetMidiLyrics() {
  MemoKar.ClearLines();
  midi::MidiLibrary* library = environment_.midi;
  const std::int32_t rows = library != nullptr ? library->GetRows() : 0;
  if (rows <= 0) {
    PanelSync.SetVisible(true);
    PanelKar.SetVisible(false);
    PanelEQBurner.SetVisible(true);
    SpBtnViewBurner.SetVisible(true);
    MenuViewBurner.SetEnabled(true);
    return;
  }
  show_lyrics_panel(false);
  std::vector<std::string> text;
  text.reserve(static_cast<std::size_t>(rows));
  for (std::int32_t i = 0; i < rows; ++i) {
    library->GetLyricsRow();
    text.push_back(library->SendRowText());
  }
  MemoKar.SetLines(std::move(text));
}

void TForm1Player::end_audio_lyrics() {
  TimerAKar.SetEnabled(false);
  iPlayedTxt = 0;
  iWavPos = 0;
  iCorr = 0;
  reset_lyrics_counters();
  MemoKar.SetSelStart(0);
  MemoKar.SetSelLength(0);
  MemoKar.ClearLines();
  LBoxAddData.Clear();
}

void TForm1Player::highlight(int start, int length) {
  MemoKar.SetSelStart(start);
  MemoKar.SetSelLength(length);
  if (PanelKar.Visible()) MemoKar.SetFocus();
}

void TForm1Player::TimerAKarTimer(Timer&) {
  if (LBoxAddData.Count() < 2) {
    end_audio_lyrics();
    return;
  }
  // The position heard now, not the players' own: they run ahead of the sound by what the mixer, the output
  // and the sound server hold (a third of a second and more), and a piece is shown when it is heard. The Ogg
  // player's first 98 packets count as 0, as its progress counts them.
  TSigPlaybackChain& chain = Components().Playback;
  if (sExt == ".ogg") {
    const std::int64_t packets = HeardOggPacket(chain);
    highlight_audio_lyrics((packets < 98 ? 0 : packets) * 1000);
  } else {
    highlight_audio_lyrics(HeardFileSample(chain));
  }
}

void TForm1Player::highlight_audio_lyrics(std::int64_t played) {
  const bool ogg = sExt == ".ogg";
  const std::int64_t now = played + (ogg ? 20000 : 0) + TrackBarASync.Position() + iCorr;
  iWavPos = played;
  // The positions were checked when the file was attached.
  const std::int64_t next = StrToInt64Def(LBoxAddData.Item(0), INT64_MAX);
  if (last_lyrics_pair_shown_ || next >= now) return;
  const int piece = utf16_length(LBoxAddData.Item(1));
  highlight(iPlayedTxt, piece);
  iPlayedTxt += piece;
  if (LBoxAddData.Count() > 2) {
    LBoxAddData.Delete(0);
    LBoxAddData.Delete(0);
  } else {
    last_lyrics_pair_shown_ = true;
  }
}

void TForm1Player::TimerMKarTimer(Timer&) {
  midi::MidiLibrary* library = environment_.midi;
  if (library == nullptr) {
    TimerMKar.SetEnabled(false);
    return;
  }
  const std::int32_t sung = library->PlayedLngd();
  if (sung != iOldMLng && !MemoKar.Lines().empty() && sung > 0) {
    highlight(iOldMLng, sung - iOldMLng);
    iOldMLng = sung;
  }
  const std::int32_t position = library->MPosition();
  const std::int32_t last = library->MPositionMax();
  TrackBarPos.SetMax(last);
  TrackBarPos.SetPosition(position);
  if (position > 10) NextOrPrev = false;  // the track change has finished
  if (last - 4 < position) {
    // A song the sound device cut short ends the list with its reason, rather than one entry after
    // another failing without a word. The timer stops first: it keeps ticking under the message box.
    const std::string failure = library->failure_reason();
    if (!failure.empty()) {
      TimerMKar.SetEnabled(false);
      midi_failed(failure);
      return;
    }
    NextOrPrev = true;
    PlayNext();
  }
}

void TForm1Player::SpBtnViewTxtClick(Control&) {
  if (PanelEQBurner.Visible()) {
    show_lyrics_panel(!MPlayCreated);
    return;
  }
  PanelSync.SetVisible(true);
  PanelKar.SetVisible(false);
  PanelEQBurner.SetVisible(true);
  SpBtnViewBurner.SetVisible(true);
  MenuViewBurner.SetEnabled(true);
}

void TForm1Player::SpBtnSaveATxtClick(Control&) {
  // Once a song has ended its text is cleared from the panel: an empty file would only replace one the user
  // saved before, so nothing is asked and nothing written.
  const std::vector<std::string>& lines = MemoKar.Lines();
  if (std::all_of(lines.begin(), lines.end(), [](const std::string& line) { return line.empty(); })) {
    ShowMessage("The lyrics panel shows no text, so there is nothing to save.");
    return;
  }
  SaveTextDlg.FileName.clear();
  if (!SaveTextDlg.Execute()) return;
  const std::string name = ChangeFileExt(SaveTextDlg.FileName, ".txt");
  std::error_code error;
  if (std::filesystem::exists(name, error) &&
      MessageDlg("File name already exists! Do you want to replace existing file \" " + ExtractFileName(name) +
                     " \"?",
                 MsgDlgType::Confirmation, mbYesNoCancel) != ModalResult::Yes) {
    return;
  }
  save_text_file(StringList(MemoKar.Lines()), name);
}

void TForm1Player::TrackBarASyncChange(Control&) { TrackBarASync.SetHint(IntToStr(Div(TrackBarASync.Position(), 500))); }

void TForm1Player::TrackBarASyncKeyDown(Control&, std::uint16_t& Key, ShiftState) {
  // The bar's own arrow step applies as well (the key is not swallowed).
  if (Key == VK_RIGHT) TrackBarASync.SetPosition(TrackBarASync.Position() + 1000);
  if (Key == VK_LEFT) TrackBarASync.SetPosition(TrackBarASync.Position() - 1000);
}

void TForm1Player::ColorBoxATxtChange(Control&) { MemoKar.SetFontColor(ColorBoxATxt.Selected()); }

void TForm1Player::ComboBoxATxtChange(Control&) {
  MemoKar.SetFont(MemoKar.FontName(), StrToIntDef(ComboBoxATxt.Text(), MemoKar.FontSize()));
}

void TForm1Player::bind_lyrics_and_tray() {
  TimerAKar.OnTimer = [this](Timer& sender) { TimerAKarTimer(sender); };
  TimerMKar.OnTimer = [this](Timer& sender) { TimerMKarTimer(sender); };
  SpBtnSaveATxt.OnClick = [this](Control& sender) { SpBtnSaveATxtClick(sender); };
  TrackBarASync.OnChange = [this](Control& sender) { TrackBarASyncChange(sender); };
  TrackBarASync.OnKeyDown = [this](Control& sender, std::uint16_t& key, ShiftState shift) {
    TrackBarASyncKeyDown(sender, key, shift);
  };
  ColorBoxATxt.OnChange = [this](Control& sender) { ColorBoxATxtChange(sender); };
  ComboBoxATxt.OnChange = [this](Control& sender) { ComboBoxATxtChange(sender); };
  SpBtnOpenDrive.OnClick = [this](Control& sender) { SpBtnOpenDriveClick(sender); };
  SpBtnCloseDrive.OnClick = [this](Control& sender) { SpBtnCloseDriveClick(sender); };
}

}  // namespace sorvin::app

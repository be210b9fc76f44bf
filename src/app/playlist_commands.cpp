// Playlist commands: open files, CD tracks and playlists; save and save as with their questions;
// close the selected entry or all entries. The four lists stay aligned through every command.
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "app/window_components.h"
#include "platform/forms/cd_tracks.h"
#include "platform/forms/screen.h"
#include "platform/text/number_text.h"
#include "platform/text/file_kind.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

// Audio-CD entries exist only as the tracks the drive layer lists.
bool chosen_file_exists(const std::string& path) {
  // Audio-CD paths are checked against the tracks the drive layer lists, not the file system.
  if (LowerCase(ExtractFileExt(path)) == ".cda") {
    return is_listed_cd_track(path);
  }
  // The error_code overload makes a failed query report false instead of throwing.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The letter goes through unsigned char because passing a negative char value to std::toupper is
// undefined.
char upper(char letter) { return static_cast<char>(std::toupper(static_cast<unsigned char>(letter))); }

}  // namespace

bool TForm1Player::accepted_audio_extension(const std::string& extension) {
  // Comparison is exact and case-sensitive, so callers lowercase the extension first; an extension
  // outside this list is skipped without a message when files are opened.
  static constexpr const char* kExtensions[] = {".wav", ".wave", ".tta", ".ogg", ".flac", ".ape", ".mpc", ".wv",
                                                ".mp3", ".wma",  ".m4a", ".mp4", ".aac",  ".mid", ".midi", ".kar"};
  for (const char* accepted : kExtensions) {
    if (extension == accepted) return true;
  }
  return false;
}

void TForm1Player::MenuOpenAudioFileClick(Control& Sender) {
  // The filter index chooses the branch run_open_command takes: 1 adds audio files and CD tracks,
  // 2 loads playlists.
  OpenDlg.FilterIndex = 1;
  SpBtnOpenClick(Sender);
}

void TForm1Player::MenuOpenPlayListClick(Control& Sender) {
  OpenDlg.FilterIndex = 2;
  SpBtnOpenClick(Sender);
}

void TForm1Player::SpBtnOpenClick(Control&) { run_open_command(); }

void TForm1Player::set_playlist_change_flags() {
  // This runs before each entry is appended. With a list file open, adding to a list that already
  // holds entries marks unsaved changes. Without one, the name is cleared, so a later save asks
  // for a file name.
  if (ListOpened) {
    ListChange = PlaylistCount() > 0;
  } else {
    ListChange = false;
    sListName.clear();
  }
}

int TForm1Player::CdTrackCount() {
  // Counts the listed tracks whose first character matches the selected drive's letter in either
  // case. A selection outside the drive letters gives 0.
  const int index = CBoxCD.ItemIndex();
  const auto letters = devices().optical_drive_letters();
  if (index < 0 || index >= static_cast<int>(letters.size())) {
    return 0;
  }
  int count = 0;
  for (const std::string& entry : cd_track_entries()) {
    if (upper(entry[0]) == upper(letters[static_cast<std::size_t>(index)])) ++count;
  }
  return count;
}

// One chosen "X:\TrackNN.cda": the selected drive must be the file's (switching to it when another
// drive holds it), the disc must hold tracks and the track must be an audio track.
bool TForm1Player::open_cda_file(const std::string& file_name, const std::string& refusal_note) {
  const auto letters = devices().optical_drive_letters();
  const auto selected_letter = [this] {
    const std::string text = CBoxCD.Text();
    // The character at index 16 of the combo's text is taken as the selected drive letter. Shorter
    // text gives '\0', which matches no file letter, so the drive is looked up.
    return text.size() > 16 ? upper(text[16]) : '\0';
  };
  while (selected_letter() != upper(file_name[0])) {
    int found = -1;
    for (std::size_t k = 0; k < letters.size() && found < 0; ++k) {
      if (upper(letters[k]) == upper(file_name[0])) found = static_cast<int>(k);
    }
    // A letter with no optical drive, or an index past the combo's items, refuses the track.
    if (found < 0 || found >= CBoxCD.Count()) {
      screen().SetCursor(Cursor::Default);
      ShowMessage("The selected CD-file not exists in the selected drive." + refusal_note);
      return false;
    }
    CBoxCD.SetItemIndex(found);
    CBoxCDChange(CBoxCD);
  }
  if (CBoxCD.Count() == 0) {
    ShowMessage(kMsgNoDrive + refusal_note);
    return false;
  }
  if (CdTrackCount() == 0) {
    ShowMessage("The selected drive is empty." + refusal_note);
    return false;
  }
  set_playlist_change_flags();
  const std::string name = ExtractFileName(file_name);
  // The name after the drive is "TrackNN.cda", so characters 5 and 6 are NN; "Track03.cda" gives
  // "03", which is number 3.
  const std::string track = name.size() >= 7 ? name.substr(5, 2) : std::string();
  std::int64_t number = 0;
  if (track.size() != 2 || !TryStrToInt64(track, number) || !IsAudioTrack(static_cast<int>(number))) {
    ShowMessage("Invalid CD-file format." + refusal_note);
    return false;
  }
  // The drive field holds the combo index and the track field holds the two digits, kept in
  // parallel with the path and display lists.
  append_entry("Drive " + std::string(1, selected_letter()) + " - Track" + track, file_name,
               IntToStr(CBoxCD.ItemIndex()), track);
  return true;
}

void TForm1Player::run_open_command() {
  // While ripping or burning, the command is ignored without a message.
  if (Ripping || BurnProgress) {
    return;
  }
  OpenDlg.FileName.clear();
  if (!OpenDlg.Execute()) {
    return;
  }
  // A missing chosen file ends the command with its reason before anything is added.
  if (!chosen_file_exists(OpenDlg.FileName)) {
    ShowMessage(with_reason("The selected file could not be found.",
                            not_regular_file_reason(OpenDlg.FileName, MissingFile::Quiet)));
    return;
  }
  if (OpenDlg.FilterIndex == 1) {
    screen().SetCursor(Cursor::HourGlass);
    for (const std::string& file : OpenDlg.Files) {
      sExt = LowerCase(ExtractFileExt(file));
      if (sExt == ".cda") {
        if (!open_cda_file(file)) {
          screen().SetCursor(Cursor::Default);
          return;  // the entries added before stay
        }
      } else if (accepted_audio_extension(sExt)) {
        set_playlist_change_flags();
        append_entry(ExtractFileName(file), file, "None", "0");
      }
    }
    screen().SetCursor(Cursor::Default);
  } else if (OpenDlg.FilterIndex == 2) {
    // Every chosen playlist is checked before any is added. A refused file leaves the playlist, its
    // file name and its unsaved-changes mark as they were (the list is not cleared).
    std::vector<std::pair<std::string, std::vector<std::string>>> playlists;
    for (const std::string& file : OpenDlg.Files) {
      if (LowerCase(ExtractFileExt(file)) != ".slist") continue;
      std::optional<std::vector<std::string>> lines = ReadPlaylistFile(file);
      // ReadPlaylistFile has already shown why the file was refused.
      if (!lines) return;
      playlists.emplace_back(file, std::move(*lines));
    }
    screen().SetCursor(Cursor::HourGlass);
    for (const auto& [file, lines] : playlists) {
      LBoxLoadList.SetItems(lines);
      // Loading into a list that already had entries marks unsaved changes; loading into an empty
      // list does not.
      if (PlaylistCount() > 0) {
        ListChange = true;
      }
      AppendPlaylistLines(LBoxLoadList.Items());
      // With several playlists chosen, the last one's name becomes the list's file name.
      sListName = ChangeFileExt(file, ".slist");
      ListOpened = true;
    }
    // LBoxLoadList only stages the lines of one playlist at a time.
    LBoxLoadList.Clear();
    screen().SetCursor(Cursor::Default);
  }
  if (PlaylistCount() > 0) {
    if (Selected < 0) {
      Selected = 0;
    }
    // The earlier selection is kept; only an unset one moves to the first row.
    SelectPlaylistRow(Selected);
    LBoxFiles.SetFocus();
    // If playback is on, play restarts on the selected row.
    if (SpBtnPlay.Down()) {
      SpBtnPlayClick(SpBtnPlay);
    }
  }
}

bool TForm1Player::SaveChanges() {
  // There is nothing to ask when no list file is open, nothing changed, or the list is empty.
  if (!(ListOpened && ListChange && PlaylistCount() > 0)) {
    return true;
  }
  const ModalResult answer =
      MessageDlg("Do you want to save changes to \" " + ExtractFileName(sListName) + " \"?", MsgDlgType::Confirmation,
                 mbYesNoCancel);
  if (answer == ModalResult::Yes) {
    SaveListDlg.FileName = sListName;
    SaveList();
  } else if (answer == ModalResult::No) {
    ListChange = false;
  } else {
    // Only Cancel returns false, and callers then stop what they were doing.
    return false;
  }
  return true;
}

void TForm1Player::SpBtnSaveListClick(Control& Sender) {
  if (PlaylistCount() == 0) {
    ShowMessage("The list is empty.");
  } else if (!sListName.empty()) {
    SaveListDlg.FileName = sListName;
    SaveList();
  } else {
    MenuSavePlayListAsClick(Sender);
  }
}

void TForm1Player::MenuSavePlayListAsClick(Control&) {
  if (PlaylistCount() == 0) {
    ShowMessage("The list is empty.");
    return;
  }
  SaveListDlg.FileName.clear();
  if (!SaveListDlg.Execute()) {
    return;
  }
  // The extension is forced, so "mix.txt" is saved as "mix.slist".
  const std::string name = ChangeFileExt(SaveListDlg.FileName, ".slist");
  std::error_code error;
  // A failed existence check counts as no existing file. Any answer but Yes leaves the file and
  // the list's name unchanged.
  if (std::filesystem::exists(name, error) &&
      MessageDlg("List name already exists! Do you want to replace existing file \" " + ExtractFileName(name) + " \"?",
                 MsgDlgType::Confirmation, mbYesNoCancel) != ModalResult::Yes) {
    return;
  }
  ListOpened = true;
  sListName = name;
  SaveListDlg.FileName = name;
  SaveList();
}

void TForm1Player::SpBtnCloseFileClick(Control&) {
  if (PlaylistCount() > 0) {
    CloseSelected();
  }
}

void TForm1Player::SpBtnCloseAllClick(Control&) {
  if (Ripping || BurnProgress) {
    ShowMessage(kMsgBusy);
  } else {
    CloseAllFiles();
  }
}

void TForm1Player::CloseSelected() {
  if (Ripping || BurnProgress) {
    ShowMessage(kMsgBusy);
    return;
  }
  // Computed before the stop. Play resumes unless the closed entry was the last one and repeat is
  // off: with 5 entries and Selected 4, it stays stopped.
  const bool resume = !Recording && (CDPlay || APlay || MPlayCreated) &&
                      (Selected != PlaylistCount() - 1 || RepeatPlay);
  SpBtnStop.Click();
  wait_ticks(100);
  if (HasComponents()) {
    Components().Playback.SigAudioSwitch.Enabled(false);
    Components().Playback.SigOggSwitch.Enabled(false);
  }
  // With no selection, nothing is deleted and the first row is selected.
  if (Selected == -1) {
    SelectPlaylistRow(0);
    Selected = 0;
    return;
  }
  if (Selected < PlaylistCount()) {
    // The same index is removed from all four lists so they stay aligned.
    for (ListBox* list : {&LBoxFiles, &LBoxShortCut, &LBoxCDdrive, &LBoxCDTracknr}) {
      list->Delete(Selected);
    }
  }
  // Closing the last entry wraps to the first. For example, with 3 entries and Selected 2, 2
  // remain and Selected becomes 0.
  if (Selected >= PlaylistCount() && Selected != 0) {
    Selected = 0;
  }
  if (PlaylistCount() > 0) {
    SelectPlaylistRow(Selected);
    SetItemIndex();
  } else {
    Panel1.SetCaption(" FileName: ");
    Panel1.SetFontColor(clMaroon);
    Panel3.SetCaption(" Length: ");
  }
  FriaSelected();
  if (resume) {
    SpBtnPlayClick(SpBtnPlay);
  }
  // Closing an entry from an opened list marks unsaved changes; emptying the list forgets its file
  // name.
  if (ListOpened && PlaylistCount() > 0) {
    ListChange = true;
  } else {
    ListOpened = false;
    sListName.clear();
    ListChange = false;
  }
}

void TForm1Player::CloseAllFiles() {
  if (Ripping || BurnProgress) {
    return;
  }
  SpBtnStop.Click();
  // Cancel in the save question keeps the whole list.
  if (!SaveChanges()) {
    return;
  }
  for (ListBox* list : {&LBoxFiles, &LBoxShortCut, &LBoxCDdrive, &LBoxCDTracknr, &LBoxLoadList}) {
    list->Clear();
  }
  // The recorded original bytes of lines are dropped with the entries, so a later save cannot
  // write them for new lines.
  playlist_line_bytes_.clear();
  Selected = 0;
  ListOpened = false;
  sListName.clear();
  ListChange = false;
  Panel1.SetCaption(" FileName: ");
  Panel1.SetFontColor(clMaroon);
  Panel3.SetCaption(" Length: ");
  FriaSelected();
  DeleteDecodedPlayFiles();
}

void TForm1Player::FriaSelected() {
  // An empty name closes the reader's file, so no entry that left the list is held open.
  if (!HasComponents() || !Components().HasDecode()) return;
  for (TAudioFileIn* reader : Components().Decode().file_readers()) reader->FileName("");
}

}  // namespace sorvin::app

// Conversion and ripping: the Convert/Rip command with its source choice, the loop over the entries, the
// writers' progress and done events, the end and the cancelling of a run, the busy test of a target and
// the desktop link to the RippedFiles folder.
//
// A run keeps the user's playlist aside (RipTempPlaylist) and gives it back at its end together with its
// binding (file name, opened and changed marks, the save dialog's name), so the user's list never turns
// into the temporary file. Each writer writes into a part folder beside its target (fs/part_file.h): a finished or
// stopped entry becomes the target, a failed one is removed and says why, and an existing target stays
// as it was until the new file is complete.
#include <filesystem>
#include <system_error>

#include "app/conversion_components.h"
#include "app/form1_player.h"
#include "audio/cd/cd_in.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_output.h"
#include "platform/exec/handler_boundary.h"
#include "platform/forms/cd_tracks.h"
#include "platform/forms/screen.h"
#include "platform/fs/file_stream.h"
#include "platform/fs/known_folders.h"
#include "platform/text/number_text.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::app {

using namespace sorvin::forms;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMsgRipCancelled = "Ripping cancelled.";

bool file_exists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// The source of a finished entry is closed, so that it is not held open (and shared-locked) after it.
void release_rip_input(TAudioOutput& writer) {
  TAudioInput* input = writer.Input();
  writer.SetInput(nullptr);
  if (auto* file = dynamic_cast<TAudioFileIn*>(input)) {
    file->FileName("");
  }
}

// " Not taken: "a.wav", "b.aac"." for the chosen files from `first` on.
std::string not_taken_note(const std::vector<std::string>& files, std::size_t first) {
  std::string note = " Not taken: ";
  for (std::size_t i = first; i < files.size(); ++i) note += (i > first ? ", \"" : "\"") + ExtractFileName(files[i]) + "\"";
  return note + ".";
}

bool is_midi(const std::string& extension) {
  return extension == ".mid" || extension == ".midi" || extension == ".kar";
}

}  // namespace

std::string ProgramFiles::ripped_files() { return public_folder() + "RippedFiles/"; }

std::string ProgramFiles::rip_temp_playlist(const std::string& temp_dir) {
  return temp_file(temp_dir, "Sorvin4TempList.slist");
}

ConversionComponents& TForm1Player::Conversion() {
  if (!conversion_) {
    conversion_ = std::make_unique<ConversionComponents>();
    for (TAudioFileOut* writer : conversion_->writers()) {
      writer->SetOnDone([this](TAudioOutput& sender) { OutputDone(sender); });
      writer->SetOnProgress([this](TAudioOutput& sender) { OutputProgress(sender); });
    }
  }
  return *conversion_;
}

bool TForm1Player::AnyJobRunning() const {
  return Recording || ClosingRec || Progress || Ripping || RipAgain || BurnProgress;
}

void TForm1Player::SpBtnRipFileClick(Control&) {
  if (Ripping || BurnProgress) {
    ShowMessage(kMsgBusy);
    return;
  }
  if (RipAgain) {
    rip_entries();
    return;
  }
  rip_choose_sources();
}

void TForm1Player::rip_choose_sources() {
  // The user's playlist is set aside in the temporary folder while the run fills the list: without that
  // folder it has nowhere to go (never the current folder), and every entry would be refused anyway.
  const std::string refusal = PlaylistCount() > 0 ? temp_refusal() : std::string();
  if (!refusal.empty()) {
    ShowMessage(refusal +
                " The playlist is set aside there while files are converted, so nothing can be converted now.");
    return;
  }
  if (SpBtnPlay.Down() || SpBtnPause.Down()) {
    SpBtnStop.Click();
  }
  GaugeAVol1.SetValue(0);
  GaugeAVol2.SetValue(0);
  Conversion();
  rip_ = RipRun{};
  rip_.list_name = sListName;
  rip_.save_dialog_name = SaveListDlg.FileName;
  rip_.list_opened = ListOpened;
  rip_.list_change = ListChange;
  rip_.selected = Selected;
  if (PlaylistCount() > 0) {
    if (LBoxFiles.ItemIndex() < 0) {
      Selected = 0;
      SelectPlaylistRow(0);
    }
    SaveListDlg.FileName = ProgramFiles::rip_temp_playlist(sTempDir);
    SaveList();
    TmpListSaved = true;
    note_temp_playlist_owner();
  }
  CloseAllFiles();
  ShowMessage("Open the file you want to rip to another file format.");
  OpenDlgRip.FileName.clear();
  OpenDlgRip.FilterIndex = 1;
  for (;;) {
    if (!OpenDlgRip.Execute()) {
      rip_cancel(kMsgRipCancelled);
    }
    const std::string& first = OpenDlgRip.FileName;
    const bool present = LowerCase(ExtractFileExt(first)) == ".cda" ? is_listed_cd_track(first) : file_exists(first);
    if (!present) {
      rip_cancel("The selected file could not be found. Ripping cancelled.");
    }
    if (!rip_add_chosen_files()) {
      if (PlaylistCount() > 0) continue;  // the choice again
      FinishRip();
      return;
    }
    if (PlaylistCount() > 0) {
      Selected = 0;
      SelectPlaylistRow(0);
      LBoxFiles.SetFocus();
    }
    if (MessageDlg("Do you want to add more files to the list?", MsgDlgType::Confirmation, mbYesNo) !=
        ModalResult::Yes) {
      break;
    }
  }
  std::error_code error;
  fs::create_directories(ProgramFiles::ripped_files(), error);
  if (fs::is_directory(ProgramFiles::ripped_files(), error)) {
    CreateShortcut(ExcludeTrailingPathDelimiter(ProgramFiles::ripped_files()), 0, "", "", "", "Description");
  }
  rip_entries();
}

// Adds the chosen files or playlists; false when a message dropped the rest of the choice.
bool TForm1Player::rip_add_chosen_files() {
  if (OpenDlgRip.FilterIndex == 1) {
    screen().SetCursor(Cursor::HourGlass);
    const std::vector<std::string>& files = OpenDlgRip.Files;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string& file = files[i];
      const std::string extension = LowerCase(ExtractFileExt(file));
      // A refusal drops the rest of the choice: its message names every file left out.
      const std::string not_taken = not_taken_note(files, i);
      if (extension == ".cda") {
        if (!open_cda_file(file, not_taken)) return false;
      } else if (rip_source(extension) == nullptr) {
        ShowMessage("Invalid file format. Sorvin does not convert " +
                    (extension.empty() ? std::string("files without an extension") : "\"" + extension + "\" files") +
                    "." + not_taken);
        return false;
      } else {
        append_entry(ExtractFileName(file), file, "None", "0");
      }
    }
    return true;
  }
  if (OpenDlgRip.FilterIndex == 2) {
    std::vector<std::vector<std::string>> playlists;
    for (const std::string& file : OpenDlgRip.Files) {
      std::optional<std::vector<std::string>> lines = ReadPlaylistFile(file);
      if (!lines) {
        ListChange = false;
        rip_cancel(nullptr);
      }
      playlists.push_back(std::move(*lines));
    }
    for (const auto& lines : playlists) {
      AppendPlaylistLines(lines);
    }
    sExt.clear();
  }
  return true;
}

void TForm1Player::rip_entries() {
  for (;;) {
    if (WillCloseApp) {
      rip_continue_close();
      return;
    }
    if (Selected < 0 || Selected >= PlaylistCount()) {
      FinishRip();
      return;
    }
    SelectPlaylistRow(Selected);
    if (rip_start_entry()) {
      return;  // the writer's done event goes on
    }
    if (LBoxShortCut.ItemIndex() >= PlaylistCount() - 1) {
      FinishRip();
      return;
    }
    ++Selected;
  }
}

bool TForm1Player::rip_start_entry() {
  ConversionComponents& components = Conversion();
  const int index = Selected;
  const std::string path = LBoxShortCut.Item(index);
  const std::string name = LBoxFiles.Item(index);
  const std::string drive = LBoxCDdrive.Item(index);
  const std::string extension = LowerCase(ExtractFileExt(path));
  const bool cd_track = extension == ".cda" && drive != "None";
  const std::string not_found = "The file \"" + name + "\" could not be found!";

  std::int64_t drive_index = -1;
  if (cd_track) {
    // A drive field that names no drive of this computer (a playlist from elsewhere) is a missing file.
    if (!TryStrToInt64(drive, drive_index) || drive_index < 0 || drive_index >= CBoxCD.Count() ||
        !is_listed_cd_track(path)) {
      ShowMessage(not_found);
      return false;
    }
  } else if (!file_exists(path)) {
    ShowMessage(not_found);
    return false;
  }
  if (is_midi(extension)) {
    return false;
  }
  const RipSourceRow* source = cd_track ? rip_source(".cda") : rip_source(extension);
  if (source == nullptr || (extension == ".cda" && !cd_track)) {
    // No reader for it: it is never converted with another entry's reader.
    rip_entry_failed(name, "It is not an audio file that Sorvin can convert.");
    return false;
  }
  const int track = cd_track ? StrToIntDef(LBoxCDTracknr.Item(index), 0) : 0;
  if (cd_track) {
    CBoxCD.SetItemIndex(static_cast<int>(drive_index));
    CBoxCDChange(CBoxCD);
    if (!IsAudioTrack(track)) {
      ShowMessage("Invalid CD file format.");
      return false;
    }
    components.CDIn1().CurrentDrive(static_cast<std::int32_t>(drive_index));
  }

  sRippedName = ProgramFiles::ripped_files() + ChangeFileExt(name, sRipExt);
  const int format = rip_format_index(sRipExt);
  TAudioFileOut* writer = components.writer(format);
  if (writer == nullptr) {
    rip_entry_failed(name, ConversionComponents::missing_writer_text(format));
    return false;
  }
  CurrentOutput = writer;
  std::error_code error;
  if (fs::exists(sRippedName, error)) {
    if (same_file(sRippedName, path)) {
      ShowMessage("Source file is the same as the target file. Process cancelled.");
      return false;
    }
    const ModalResult answer =
        MessageDlg("File name already exists! Do you want to replace existing file \" " + ExtractFileName(sRippedName) +
                       " \"?",
                   MsgDlgType::Confirmation, mbYesNoCancel);
    if (answer == ModalResult::No) {
      return false;
    }
    if (answer != ModalResult::Yes) {
      rip_cancel(kMsgRipCancelled);
    }
    if (IsFileInUse(sRippedName)) {
      InUse = false;
      ShowMessage("File in use, cannot overwrite fie.");
      return false;
    }
  }

  InUse = false;
  TAudioInput* input = nullptr;
  if (cd_track) {
    components.CDIn1().StartTrack(track);
    components.CDIn1().EndTrack(track);
    input = &components.CDIn1();
  } else {
    TAudioFileIn* reader = components.reader(extension);
    if (reader == nullptr) {
      rip_entry_failed(name, ConversionComponents::missing_reader_text(extension));
      return false;
    }
    reader->FileName(path);
    // A file its reader cannot make sense of would give an empty file in place of the target (which the
    // user may just have agreed to replace): the entry fails instead.
    if (!reader->Valid()) {
      reader->FileName("");
      rip_entry_failed(name, std::string("It is not a readable ") + source->description + ".");
      return false;
    }
    input = reader;
  }
  rip_.entry_name = name;
  try {
    rip_.part = job_part_file(sRippedName);
  } catch (const FileError& error) {
    rip_entry_failed(name, error.what());
    return false;
  }
  writer->FileName(rip_.part.path());
  writer->SetInput(input);
  Panel1.SetFontColor(clRed);
  Panel1.SetCaption(std::string(" Ripping ") + source->description + rip_format(format).status_suffix);
  Panel3.SetCaption(" Length: ");
  Ripping = true;
  try {
    writer->Run();
  } catch (const std::exception& error) {
    Ripping = false;
    rip_.part.discard();
    rip_entry_failed(name, error.what());
    return false;
  }
  SpBtnPlay.SetDown(true);
  SpBtnStop.SetDown(false);
  screen().SetCursor(Cursor::HourGlass);
  LBoxFiles.SetFocus();
  return true;
}

void TForm1Player::rip_entry_failed(const std::string& name, const std::string& message) {
  ++rip_.failures;
  ShowMessage("The file \"" + name + "\" could not be converted: " + message);
}

void TForm1Player::OutputProgress(TAudioOutput& Sender) {
  if (Ripping && &Sender == CurrentOutput) {
    ProgressBar.SetPosition(CurrentOutput->Progress());
  }
}

void TForm1Player::OutputDone(TAudioOutput& Sender) {
  if (!Ripping || &Sender != CurrentOutput) {
    return;
  }
  ProgressBar.SetPosition(0);
  SpBtnPlay.SetDown(false);
  SpBtnStop.SetDown(true);
  std::string message = CurrentOutput->ExceptionMessage();
  CurrentOutput->Stop(false);
  // A source read whole despite a wrong header is converted; the user is told about its header.
  std::string note = CurrentOutput->Input() != nullptr ? CurrentOutput->Input()->Note() : std::string();
  // So is a setting the writer took in its own value (a level it maps), in one line of its own.
  if (const std::string settings = CurrentOutput->SettingsNote(); !settings.empty())
    note = note.empty() ? settings : settings + "\n" + note;
  release_rip_input(*CurrentOutput);
  // A stopped entry is a finished, shorter file: the user chose to stop it.
  if (message.empty()) {
    message = rip_.part.commit();
  } else {
    rip_.part.discard();
  }
  if (!message.empty()) {
    rip_entry_failed(rip_.entry_name, message);
  } else if (!note.empty()) {
    ShowMessage(note);
  }
  if (LBoxShortCut.ItemIndex() >= PlaylistCount() - 1) {
    FinishRip();
    return;
  }
  Ripping = false;
  ++Selected;
  SelectPlaylistRow(Selected);
  RipAgain = true;
  SpBtnRipFile.Click();
}

void TForm1Player::rip_reset_state() {
  if (CurrentOutput != nullptr) {
    CurrentOutput->Stop(false);
    release_rip_input(*CurrentOutput);
  }
  rip_.part.discard();
  RipAgain = false;
  Ripping = false;
  sRippedName.clear();
  sExt.clear();
  Panel1.SetCaption(" FileName: ");
  Panel1.SetFontColor(clMaroon);
  Panel3.SetCaption(" Length: ");
  screen().SetCursor(Cursor::Default);
}

void TForm1Player::FinishRip() {
  rip_reset_state();
  ShowMessage(rip_.failures == 0 ? std::string("Ripping finished.")
                                 : "Ripping finished. " + IntToStr(rip_.failures) + " file(s) could not be converted.");
  rip_restore_playlist();
  if (WillCloseApp) {
    rip_continue_close();
  }
}

void TForm1Player::rip_cancel(const char* message) {
  rip_reset_state();
  if (message != nullptr) {
    ShowMessage(message);
  }
  rip_restore_playlist();
  Abort();
}

void TForm1Player::rip_restore_playlist() {
  // The run's entries go without Stop or the save question (Stop would go on with a requested close
  // before the user's list is back).
  for (ListBox* list : {&LBoxFiles, &LBoxShortCut, &LBoxCDdrive, &LBoxCDTracknr, &LBoxLoadList}) {
    list->Clear();
  }
  Selected = 0;
  FriaSelected();
  if (TmpListSaved) {
    TmpListSaved = false;
    const std::string temp_list = ProgramFiles::rip_temp_playlist(sTempDir);
    if (file_exists(temp_list)) {
      sStrtFileName = temp_list;
      LoadStrtFile();
    }
  }
  // The list shown again is the user's own, bound to its own file with its unsaved changes.
  sListName = rip_.list_name;
  ListOpened = rip_.list_opened;
  ListChange = rip_.list_change && PlaylistCount() > 0;
  SaveListDlg.FileName = rip_.save_dialog_name;
  if (rip_.selected >= 0 && rip_.selected < PlaylistCount()) {
    Selected = rip_.selected;
    SelectPlaylistRow(Selected);
  }
}

// A close requested during the run goes on once the run has ended: the user's list is back, its unsaved
// changes are asked about, and Stop continues the shut-down.
void TForm1Player::rip_continue_close() {
  if (RipAgain || Ripping) {
    rip_reset_state();
    rip_restore_playlist();
  }
  if (!SaveChanges()) {
    WillCloseApp = false;
    return;
  }
  SpBtnStop.Click();
}

bool TForm1Player::IsFileInUse(const std::string& FileName) {
  std::error_code error;
  if (!fs::exists(FileName, error)) {
    return false;
  }
  if (is_file_in_use(FileName)) {
    InUse = true;
    ShowMessage(
        "The file is either read only file or it is used in another process. Sorvin can not replace this file.");
    sRippedName.clear();
    return true;
  }
  InUse = false;
  return false;
}

std::string TForm1Player::CreateShortcut(const std::string& Source, int Location, const std::string&,
                                         const std::string&, const std::string&, const std::string&) {
  if (Location != 0) {
    return {};
  }
  std::error_code error;
  const fs::path folder = desktop_folder();
  if (!fs::is_directory(folder, error)) {
    return {};
  }
  const fs::path link = folder / fs::path(ExcludeTrailingPathDelimiter(Source)).filename();
  const auto status = fs::symlink_status(link, error);
  if (fs::is_symlink(status)) {
    fs::remove(link, error);
  } else if (fs::exists(status)) {
    return {};  // a real file or folder of that name is the user's
  }
  fs::create_directory_symlink(Source, link, error);
  return error ? std::string() : link.string();
}

}  // namespace sorvin::app

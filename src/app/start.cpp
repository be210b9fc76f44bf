// Program start: FormCreate, FormShow and the first-run sequence on TimerMess.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "app/form1_player.h"
#include "app/other_forms.h"
#include "platform/libs/codec_library.h"
#include "platform/midi/midi_library.h"
#include "platform/fs/file_stream.h"
#include "platform/fs/known_folders.h"
#include "platform/text/number_text.h"
#include "platform/text/save_leftovers.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::app {

using namespace sorvin::forms;

namespace {

bool is_folder(const std::string& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::is_directory(path, error);
}

void create_folder(const std::string& path) {
  std::error_code error;  // as CreateDirectoryW: a failure here shows later, when the folder is used
  std::filesystem::create_directories(path, error);
}

// A decoded play file: "Sorvin4Play" + a decimal number + ".wav".
bool is_decoded_play_file(const std::string& name) {
  constexpr std::string_view kPrefix = "Sorvin4Play", kSuffix = ".wav";
  if (name.size() <= kPrefix.size() + kSuffix.size() || name.rfind(kPrefix, 0) != 0 ||
      name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0)
    return false;
  const std::string number = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void select_first_or_none(ComboBox& combo) { combo.SetItemIndex(combo.Count() > 0 ? 0 : -1); }

// The libraries bound at run time (CD extraction, codecs, MIDI synthesis), in the order they are checked.
constexpr const char* kRequiredLibraries[] = {
    "libcdio.so.19",  "libcdio_paranoia.so.2", "libfaad.so.2",      "libFLAC.so.12",      "libmpcdec.so.6",
    "libogg.so.0",    "libvorbis.so.0",        "libvorbisenc.so.2", "libvorbisfile.so.3", "libwavpack.so.1",
    "libfluidsynth.so.3"};

// Besides the libraries: the MIDI sound font and the Musepack encoder the program runs.
constexpr const char* kMpcEncoder = "mpcenc";

bool program_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty() && ::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// What the installation check asks for: a soname the loader would find (the file, not loaded: loading
// them all would cost the start more than the rest of it), a path as a file, a bare name on PATH.
bool installed(const std::string& name) {
  if (name.find(".so.") != std::string::npos) return library_found(name);
  if (name.find('/') != std::string::npos) {
    std::error_code error;
    return std::filesystem::is_regular_file(name, error);
  }
  return program_on_path(name);
}


}  // namespace

// No installer writes into a user's public folder here: the demo playlist is made there, naming the demo song
// of the installed data, when it is missing (one the user has is kept).
void TForm1Player::provide_demo_playlist(const std::string& playlist) {
  const std::string song = installed_data_folder() + "LyricsDemo.wav";
  std::error_code error;
  if (std::filesystem::exists(playlist, error) || !std::filesystem::is_regular_file(song, error)) return;
  StringList({song, "None"}).SaveToFile(playlist);
}

std::string TForm1Player::DecodedPlayFileName(const std::string& temp_dir, int n) {
  return ProgramFiles::temp_file(temp_dir, "Sorvin4Play" + IntToStr(n) + ".wav");
}

void TForm1Player::DeleteFileIfExists(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    std::filesystem::remove(path, error);
  }
}

// Every decoded play file, whatever its number (more than 1,000 can be made in a long session).
void TForm1Player::DeleteDecodedPlayFiles() {
  if (sTempDir.empty()) return;  // never the current folder's files
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sTempDir, error)) {
    if (is_decoded_play_file(entry.path().filename().string())) DeleteFileIfExists(entry.path().string());
  }
}

namespace {

void delete_leftovers(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (is_decoded_play_file(name) || name == "Sorvin4ISO.iso") TForm1Player::DeleteFileIfExists(entry.path().string());
  }
}

}  // namespace

// The temporary files of an earlier run, in this instance's folder and in every other instance folder
// nobody holds (left by an instance that ended without its shut-down): the recording and the playlist a
// conversion set aside are taken back first (crash_recovery.cpp), the part files of its jobs removed,
// then the decoded play files and the burner image go, and what killed settings saves left.
void TForm1Player::DeleteTemporaryFiles() {
  // Settings saves killed at their rename, also those no temporary folder noted (save_leftovers.h).
  remove_ended_save_leftovers(ProgramFiles::settings_folder());
  if (sTempDir.empty() || !temp_lock_.held()) return;
  visit_ended_instance_folders(sTempDir, [this](const std::string& folder) {
    recover_ended_instance(folder);
    delete_leftovers(folder);
  });
}

// The first instance uses the temporary folder itself; another one running at the same time takes the
// first numbered sub-folder no instance holds, so neither deletes nor shares the other's files.
std::string TForm1Player::GetTempDirectory() {
  if (temp_lock_.held()) return sTmpDir = temp_lock_.folder();
  // None can be had: empty, which FormCreate reports as a missing folder; the reason is kept for the jobs
  // that refuse to run without it.
  try {
    sTmpDir = require_instance_folder(temp_lock_);
    temp_problem_.clear();
  } catch (const FileError& error) {
    sTmpDir.clear();
    temp_problem_ = error.what();
  }
  return sTmpDir;
}

std::string TForm1Player::temp_refusal() const {
  if (temp_lock_.held()) return {};
  return temp_problem_.empty() ? std::string("There is no temporary folder.") : temp_problem_;
}

// Linux has no short 8.3 names: the long form is the resolved path of an existing file.
std::string TForm1Player::ExtractLongPathName(const std::string& ShortPathName) {
  std::error_code error;
  std::string result = ShortPathName;
  if (std::filesystem::exists(ShortPathName, error)) {
    const auto resolved = std::filesystem::canonical(ShortPathName, error);
    if (!error) {
      result = resolved.string();
    }
  }
  sStrtFileName = result;
  return result;
}

void TForm1Player::FormCreate(Control&) {
  const std::string program = program_folder();
  sAppDir = ExcludeTrailingPathDelimiter(program);
  sAppName = environment_.command_line.empty() ? std::string("sorvin")
                                               : ExtractFileName(environment_.command_line.front());
  sTempDir = GetTempDirectory();
  if (!is_folder(sAppDir) || !is_folder(sTempDir)) {
    std::string text = "Error loading program file!";
    if (!is_folder(sAppDir)) text += "\nThe program folder \"" + sAppDir + "\" does not exist.";
    if (!is_folder(sTempDir) && !temp_problem_.empty()) text += "\n" + temp_problem_;
    ShowMessage(text);
  }
  create_folder(public_root());
  create_folder(ProgramFiles::public_folder());
  create_folder(ProgramFiles::settings_folder());

  const DeviceLists& layers = devices();
  CBoxPlay.Clear();
  CBoxPlay2.Clear();
  if (layers.has_sound_layer()) {
    CBoxPlay.SetItems(layers.play_devices());
    select_first_or_none(CBoxPlay);
    const auto directsound = layers.directsound_devices();
    if (directsound.size() < 2) {
      CBoxPlay.Clear();  // the machine counts as having no play device
    } else {
      CBoxPlay2.SetItems(directsound);
    }
    CBoxRec.SetItems(layers.record_devices());
    select_first_or_none(CBoxRec);
  }
  CBoxSRate.SetItemIndex(1);
  CBoxBits.SetItemIndex(1);
  CBoxBuffer.SetItemIndex(1);
  if (environment_.midi != nullptr) {
    environment_.midi->set_midi_path_file(MidiPathFile());
    environment_.midi->CreateForm();
    environment_.midi->ResetDevNr();
    GetMidiPlayDevs();
    select_first_or_none(CBoxMPlayDev);
  } else if (layers.has_midi_layer()) {
    CBoxMPlayDev.SetItems(layers.midi_devices());
    select_first_or_none(CBoxMPlayDev);
  }

  CBoxCD.Clear();
  for (char letter : layers.optical_drive_letters()) {
    CBoxCD.Add(std::string("Optical drive  (") + letter + ")");  // the letter is character 16
  }
  if (layers.has_drive_layer() && CBoxCD.Count() == 0) {
    PanelTest.SetVisible(false);
    CBoxCD.Clear();
    return;  // FirstRunSequence ends the program
  }
  select_first_or_none(CBoxCD);
  SetUpBurner();

  Selected = -1;
  OldSelected = -1;
  RandomItems = -1;
  RndmSong = -1;
  iTxtCount = iPlayedTxt = iOldMLng = 0;
  iWavPos = 0;
  iCorr = 0;
  iOggCurSamp = iOggSampCnt = 0;
  sTxtCount = sWCount = sTotCount = sSampCount = sAddIndex = "0";
  sRecFileName.clear();
  sRExt.clear();
  PanelTest.SetVisible(false);

  for (std::size_t i = 0; i < environment_.command_line.size(); ++i) {
    const std::string& argument = environment_.command_line[i];
    const std::string extension = LowerCase(ExtractFileExt(argument));
    if (extension == ".slist" || extension == ".sli") {
      ExtractLongPathName(argument);
      LoadStartFile = true;
    } else if (i > 0 && accepted_audio_extension(extension)) {
      start_audio_files_.push_back(argument);
    }
  }
}

// The desktop opens audio files with the program: those that exist join the playlist as the open command
// adds them; the first entry is selected, nothing plays by itself.
void TForm1Player::append_start_audio_files() {
  for (const std::string& file : start_audio_files_) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) continue;
    set_playlist_change_flags();
    append_entry(ExtractFileName(file), file, "None", "0");
  }
  start_audio_files_.clear();
  if (PlaylistCount() > 0) {
    if (Selected < 0) Selected = 0;
    SelectPlaylistRow(Selected);
  }
}

void TForm1Player::FormShow(Control&) {
  const DeviceLists& layers = devices();
  const bool no_drive = layers.has_drive_layer() && CBoxCD.ItemIndex() < 0;
  const bool no_play_device = layers.has_sound_layer() && CBoxPlay.ItemIndex() < 0;
  if (no_drive || no_play_device) {
    // The settings file stays (a device that is only missing for now must not cost every setting).
    TimerMess.SetEnabled(true);  // the first tick ends the program
    return;
  }
  DeleteTemporaryFiles();
  ReadPropFile();
  SetKeyPreview(true);
  if (layers.has_sound_layer()) {
    GetDirectXVersion();
    if (sDirX.empty()) {
      DirectXWarning();
      return;
    }
  }
  CheckLibraries();
  Form1Ready = true;
  TimerMess.SetEnabled(true);
  LBoxFiles.SetFocus();
}

// Only a sequence that has not begun yet is brought forward: when FormShow's own message boxes let the
// window paint before the timer ran, or a tick came first, the timer's own count goes on.
void TForm1Player::FormFirstPaint(Control&) {
  if (TimerMess.Enabled() && TimerMess.Tag() == 0) TimerMess.fire_now();
}

void TForm1Player::GetDirectXVersion() { sDirX = devices().sound_system_version(); }

void TForm1Player::DirectXWarning() {
  ShowMessage("This program requires a working sound system (ALSA) on your computer.");
  if (MessageDlg("Do you want to download the sound system installation file now?", MsgDlgType::Confirmation,
                 mbYesNo) == ModalResult::Yes) {
    MenuDownDirectX.Click();
  }
  Close();
}

void TForm1Player::CheckLibraries() {
  const auto present = environment_.library_present ? environment_.library_present : installed;
  std::vector<std::string> needed(std::begin(kRequiredLibraries), std::end(kRequiredLibraries));
  needed.push_back(midi::sound_font_in(installed_data_folder()));
  needed.push_back(kMpcEncoder);
  for (const std::string& soname : needed) {
    if (!present(soname)) {
      ShowMessage("The program is not correctly installed. Dll file missing.");
      if (MessageDlg("Do you want to download the Sorvin installation file now?", MsgDlgType::Confirmation,
                     mbYesNo) == ModalResult::Yes) {
        MenuDownload.Click();
      }
      return;  // the program goes on without the library
    }
  }
}

void TForm1Player::TimerMessTimer(Timer&) {
  const DeviceLists& layers = devices();
  if (layers.has_sound_layer() && CBoxPlay.ItemIndex() < 0) {
    CBoxPlayChange(CBoxPlay);
  }
  if (layers.has_drive_layer() && CBoxCD.ItemIndex() < 0) {
    TimerMess.SetEnabled(false);
    ShowMessage(std::string(kMsgNoDrive) +
                " Please install a virtual CD drive manager and make a virtual drive from a disc image folder "
                "(see SORVIN_VIRTUAL_DRIVES in the help file).");
    if (MessageDlg("Do you want to download the virtual CD drive manager now?", MsgDlgType::Confirmation,
                   mbYesNo) == ModalResult::Yes) {
      MenuDownVirtualDrive.Click();
    }
    KillTask(sAppName);
    return;
  }
  if (TimerMess.Tag() == 0) {
    TimerMess.SetTag(1);
  }
  const auto dialog_visible = [this] { return form2_ != nullptr && form2_->Visible(); };
  if (TimerMess.Tag() == 1 && !dialog_visible() && ChooseProp) {
    ChooseProp = false;
    LoadDemo = true;
    ShowMessage("Please select audio properties for the program.");
    SpBtnPropClick(SpBtnProp);
    if (TimerMess.Tag() == 1 && !dialog_visible()) {
      TimerMess.SetTag(2);
    }
  }
  if (!ChooseProp && !LoadDemo && TimerMess.Tag() == 1) {
    TimerMess.SetTag(2);
  }
  if (TimerMess.Tag() != 2 || dialog_visible()) {
    return;
  }
  if (LoadStartFile) {
    LoadStartFile = false;
    if (Form1Ready && Form2Ready && Form3Ready && Form4Ready) {
      LoadStrtFile();
    }
  } else if (LoadDemo) {
    LoadDemo = false;
    // Files the user opened the program with come instead of the demo.
    if (start_audio_files_.empty() &&
        MessageDlg("Do you want to load the simple audio lyrics demo? (Lyrics added to audio file with Zondrevalkis.)",
                   MsgDlgType::Confirmation, mbYesNo) == ModalResult::Yes) {
      sStrtFileName = ProgramFiles::demo_playlist();
      provide_demo_playlist(sStrtFileName);
      LoadStrtFile();
    }
  }
  append_start_audio_files();
  TimerMess.SetTag(0);
  TimerMess.SetEnabled(false);
}

}  // namespace sorvin::app

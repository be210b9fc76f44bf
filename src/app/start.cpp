// Program start: FormCreate, FormShow and the first-run sequence on TimerMess.
#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "app/other_forms.h"
#include "platform/fs/known_folders.h"
#include "platform/text/delphi.h"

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

void select_first_or_none(ComboBox& combo) { combo.SetItemIndex(combo.Count() > 0 ? 0 : -1); }

// The libraries bound at run time (CD extraction, codecs, MIDI synthesis), in the order they are checked.
constexpr const char* kRequiredLibraries[] = {
    "libcdio.so.19",  "libcdio_paranoia.so.2", "libfaad.so.2",      "libFLAC.so.12",      "libmpcdec.so.6",
    "libogg.so.0",    "libvorbis.so.0",        "libvorbisenc.so.2", "libvorbisfile.so.3", "libwavpack.so.1",
    "libfluidsynth.so.3"};

bool loader_finds(const std::string& soname) {
  void* handle = ::dlopen(soname.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    return false;
  }
  ::dlclose(handle);
  return true;
}

}  // namespace

std::string TForm1Player::DecodedPlayFileName(const std::string& temp_dir, int n) {
  return temp_dir + "Sorvin4Play" + IntToStr(n) + ".wav";
}

void TForm1Player::DeleteFileIfExists(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_regular_file(path, error)) {
    std::filesystem::remove(path, error);
  }
}

void TForm1Player::DeleteDecodedPlayFiles() {
  for (int n = 0; n <= 999; ++n) {
    DeleteFileIfExists(DecodedPlayFileName(sTempDir, n));
  }
}

// The temporary files of an earlier run: the decoded play files, the burner image, the conversion
// playlist and the recording.
void TForm1Player::DeleteTemporaryFiles() {
  DeleteDecodedPlayFiles();
  DeleteFileIfExists(sTempDir + "Sorvin4ISO.iso");
  DeleteFileIfExists(sTempDir + "Sorvin4TempList.slist");
  DeleteFileIfExists(sTempDir + "Sorvin4Record.wav");
}

std::string TForm1Player::GetTempDirectory() {
  try {
    sTmpDir = temp_folder();
  } catch (const std::exception&) {
    sTmpDir.clear();  // reported by FormCreate as a missing folder
  }
  return sTmpDir;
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
    ShowMessage("Error loading program file!");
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
  if (layers.has_midi_layer()) {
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

  for (const std::string& argument : environment_.command_line) {
    const std::string extension = LowerCase(ExtractFileExt(argument));
    if (extension == ".slist" || extension == ".sli") {
      ExtractLongPathName(argument);
      LoadStartFile = true;
    }
  }
}

void TForm1Player::FormShow(Control&) {
  const DeviceLists& layers = devices();
  const bool no_drive = layers.has_drive_layer() && CBoxCD.ItemIndex() < 0;
  const bool no_play_device = layers.has_sound_layer() && CBoxPlay.ItemIndex() < 0;
  if (no_drive || no_play_device) {
    DeleteFileIfExists(ProgramFiles::settings_file());
    TimerMess.SetEnabled(true);  // the first tick ends the program
    return;
  }
  DeleteTemporaryFiles();
  ReadPropFile();
  SetKeyPreview(true);
  // FIXME(sound output issue): the DirectX check becomes "the sound layer can open its backend".
  CheckLibraries();
  Form1Ready = true;
  TimerMess.SetEnabled(true);
  LBoxFiles.SetFocus();
}

void TForm1Player::CheckLibraries() {
  const auto present = environment_.library_present ? environment_.library_present : loader_finds;
  for (const char* soname : kRequiredLibraries) {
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
    if (MessageDlg("Do you want to load the simple audio lyrics demo? (Lyrics added to audio file with Zondrevalkis.)",
                   MsgDlgType::Confirmation, mbYesNo) == ModalResult::Yes) {
      sStrtFileName = ProgramFiles::demo_playlist();
      LoadStrtFile();
    }
  }
  TimerMess.SetTag(0);
  TimerMess.SetEnabled(false);
}

}  // namespace sorvin::app

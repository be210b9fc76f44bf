// The main window's controls: captions, hints, lists, start states, dialogs, and handler bindings.
#include "app/form1_player.h"

#include "app/conversion_components.h"
#include "app/other_forms.h"
#include "app/window_components.h"
#include "burner/engine/disc_burner.h"
#include "platform/exec/tick_clock.h"
#include "platform/fs/known_folders.h"

namespace sorvin::app {

using namespace sorvin::forms;

// Each folder path ends in "/", so names are appended straight to it, e.g. settings_file() is
// public_root() + "SVRegistration/Sorvin4Properties".
std::string ProgramFiles::public_folder() { return public_root() + "Sorvin4/"; }
std::string ProgramFiles::settings_folder() { return public_root() + "SVRegistration/"; }
std::string ProgramFiles::settings_file() { return settings_folder() + "Sorvin4Properties"; }
std::string ProgramFiles::demo_playlist() { return public_folder() + "LyricsDemo.slist"; }
// The name is appended with no separator, so a non-empty temp_dir must already end in one.
std::string ProgramFiles::temp_file(const std::string& temp_dir, const std::string& name) {
  return temp_dir.empty() ? std::string() : temp_dir + name;
}

// A data folder given in the environment takes precedence; only an empty one falls back to
// data_folder().
std::string TForm1Player::installed_data_folder() const {
  return environment_.data_folder.empty() ? data_folder() : environment_.data_folder;
}

namespace {

// Gives the button a group number of its own and lets that group have no button down, so the
// button can be released again.
void toggle(SpeedButton& button, int group) {
  button.SetGroupIndex(group);
  button.SetAllowAllUp(true);
}

// All four level gauges take the same three colour ranges, lime, yellow and then red.
void level_gauge(Gauge& gauge) {
  gauge.SetColorRanges({{clLime, 3.0}, {clYellow, 1.5}, {clRed, 1.5}});
}

}  // namespace

// The engine is made first, then the controls get their start state, and only then do the bind
// steps attach handlers to controls that already hold it.
TForm1Player::TForm1Player(AppEnvironment environment)
    : Form("Form1Player", "Sorvin"), environment_(std::move(environment)) {
  Burner = std::make_unique<burner::TDiscBurner>(this);
  create_controls();
  bind_handlers();
  bind_burner_page();
  bind_lyrics_and_tray();
  bind_volume_equaliser_seek_keys();
}

// Defaulted here, where the included headers complete the types that the unique_ptr members
// destroy.
TForm1Player::~TForm1Player() = default;

// Stores the three windows as borrowed pointers; until this runs, the accessors return null.
void TForm1Player::attach_forms(TForm2Prop* form2, TForm3About* form3, TForm4Warning* form4) {
  form2_ = form2;
  form3_ = form3;
  form4_ = form4;
}

// Every wait of the window goes through the shared tick clock, e.g. ChangeDrive's 200 and 600 ms
// pauses.
void TForm1Player::wait_ticks(std::uint32_t ms) { tick_clock().WaitTicks(ms); }

// Sets only the start state of the controls declared in the header: hints, toggle groups, list
// items and their default choices, what is hidden or disabled, and the dialogs' filters; no
// handler is bound here.
void TForm1Player::create_controls() {
  set_border_style(BorderStyle::Single);
  SetMenu(&MainMenu);

  LBoxFiles.SetHint("SorvinPlayerFileList");
  // Hint texts of the speed buttons; the table is walked once and nothing keeps it.
  const std::pair<SpeedButton*, const char*> hints[] = {
      {&SpBtnPrevious, "Previous"},
      {&SpBtnPlay, "Play/Start"},
      {&SpBtnNext, "Next"},
      {&SpBtnPause, "Pause"},
      {&SpBtnStop, "Stop"},
      {&SpBtnRec, "Record"},
      {&SpBtnOpen, "OpenAudioFile/OpenPlaylist/OpenCDFile"},
      {&SpBtnSaveList, "SavePlaylist"},
      {&SpBtnCloseFile, "CloseFile"},
      {&SpBtnCloseAll, "CloseAllFiles"},
      {&SpBtnRandom, "RandomPlay"},
      {&SpBtnRipFile, "Convert/Rip files"},
      {&SpBtnViewTxt, "View/Hide LyricsWindow"},
      {&SpBtnViewBurner, "ViewBurner/Equalizer"},
      {&SpBtnProp, "ViewAudioProperties"},
      {&SpBtnClose, "Quit"},
      {&SpBtnReset, "ResetEqualizer"},
      {&SpBtnOpenDrive, "OpenDrive"},
      {&SpBtnCloseDrive, "CloseDrive/UpdateDriveStatus."},
      {&SpBtnSaveATxt, "SaveTextFile"},
      {&SpBtnAbortBurn, "AbortBurnerProgress"},
      {&SpBtnBurn, "BurnFiles to Disc"},
      {&SpBtnBurnISO, "BurnISOImage to Disc"},
      {&SpBtnInfo, "DiscInfo"},
      {&SpBtnTestWrt, "TestWrite to Disc"},
      {&SpBtnVerify, "VerifyDisc"},
      {&SpBtnAddFiles, "AddFiles to BurnList"},
      {&SpBtnBurnCloseFile, "CloseSelectedFile"},
      {&SpBtnClear, "ClearBurnList"},
      {&SpBtnBuildISO, "BuildISOImageFile"},
      {&SpBtnQuickErase, "QuickEraseDisc"},
      {&SpBtnFullErase, "FullEraseDisc"},
  };
  for (const auto& [button, hint] : hints) {
    button->SetHint(hint);
  }
  // Play, Pause, Stop, Record and Random are toggles, each alone in its group; Stop starts down.
  toggle(SpBtnPlay, 1);
  toggle(SpBtnPause, 2);
  toggle(SpBtnStop, 3);
  toggle(SpBtnRec, 4);
  toggle(SpBtnRandom, 5);
  // Only Stop starts down, as nothing plays when the window opens.
  SpBtnStop.SetDown(true);

  CBoxFormat.SetHint("Rip & Rec file format");
  CBoxFormat.SetItems({"Rip & Rec file format: Wave audio file", "Rip & Rec file format: TrueAudio file",
                       "Rip & Rec file format: OggVorbis audio file", "Rip & Rec file format: Flac audio file",
                       "Rip & Rec file format: MonkeysAudio file", "Rip & Rec file format: Musepack audio file",
                       "Rip & Rec file format: Wavpack audio file", "Rip & Rec file format: WMA audio file"});
  // Item 0, Wave, is the format chosen at start; the order of the items matches SaveRecDlg's
  // filters below.
  CBoxFormat.SetItemIndex(0);
  TrackBarPos.SetHint("Position");
  for (Gauge* gauge : {&GaugeAVol1, &GaugeAVol2, &GaugeRecVol1, &GaugeRecVol2}) {
    level_gauge(*gauge);
  }

  // The equaliser panel starts hidden, and so do the Info, TestWrite and Verify buttons; Abort
  // starts disabled.
  PanelEQ.SetVisible(false);
  LBoxBurnList.SetHint("SorvinBurnerFileList");
  LBoxMessages.SetHint("SorvinBurnerMessageList");
  SpBtnAbortBurn.SetEnabled(false);
  SpBtnInfo.SetVisible(false);
  SpBtnTestWrt.SetVisible(false);
  SpBtnVerify.SetVisible(false);

  // The lyrics panel is hidden and its memo read-only, so the shown text cannot be edited.
  PanelKar.SetVisible(false);
  MemoKar.SetReadOnly(true);
  MemoKar.SetVerticalScrollBar(true);
  MemoKar.SetFontColor(clNavy);
  MemoKar.SetFont("Lucida Calligraphy", 14);
  ColorBoxATxt.SetHint("FontColor");
  ComboBoxATxt.SetHint("FontSize");
  ComboBoxATxt.SetItems({"7", "8", "9", "10", "11", "12", "14", "16", "18", "20"});
  // Index 6 is "14", matching the 14-point font MemoKar was given above.
  ComboBoxATxt.SetItemIndex(6);

  // The hidden test panel holds the device and format combos; each of the four below starts on
  // index 1: cache 128, rate 44100, 16 bits, buffer 1024.
  PanelTest.SetVisible(false);
  CBoxCache.SetItems({"64", "128", "256", "512"});
  CBoxCache.SetItemIndex(1);
  CBoxSRate.SetItems({"11025", "44100", "48000", "96000", "192000"});
  CBoxSRate.SetItemIndex(1);
  CBoxBits.SetItems({"8", "16", "24", "32"});
  CBoxBits.SetItemIndex(1);
  CBoxBuffer.SetItems({"512", "1024", "2048"});
  CBoxBuffer.SetItemIndex(1);
  chkSavePath.SetVisible(false);

  // CloseRecording and AbortBurner start disabled; TestWrite and the two download items are
  // hidden.
  MenuCloseRec.SetEnabled(false);
  MenuAbortBurner.SetEnabled(false);
  MenuTestWrite.SetVisible(false);
  MenuDownDirectX.SetVisible(false);
  MenuDownVirtualDrive.SetVisible(false);

  // The open dialog takes MIDI, .kar and .cda besides the audio kinds; the burn list's dialog
  // below lists fewer kinds, with no .cda or MIDI.
  OpenDlg.Filter = {{"AudioFiles", "*.wav;*.wave;*.tta;*.ogg;*.flac;*.ape;*.mpc;*.wv;*.mp3;*.wma;*.m4a;*.mp4;*.aac;*.cda;"
                                   "*.mid;*.midi;*.kar;"},
                    {"PlayList (.slist)", "*.slist"}};
  OpenDlg.MultiSelect = true;
  OpenDlgAddFile.Filter = {{"AudioFiles", "*.wav;*.tta;*.ogg;*.flac;*.ape;*.mpc;*.wv;*.mp3;*.wma;*.m4a;*.aac"},
                           {"SorvinPlaylist (.slist)", "*.slist"}};
  OpenDlgAddFile.MultiSelect = true;
  // Every kind the conversion's source table takes, raw AAC too.
  OpenDlgRip.Filter = {{"AudioFiles", "*.wav;*.wave;*.tta;*.ogg;*.flac;*.ape;*.mpc;*.wv;*.mp3;*.wma;*.m4a;*.mp4;*.aac;"
                                      "*.cda;"},
                       {"PlayList (.slist)", "*.slist"}};
  OpenDlgRip.MultiSelect = true;
  OpenDlgISO.Filter = {{"ISO9660 Image File", "*.iso"}};
  SaveDlgISO.Filter = {{"ISO9660 Image File", "*.iso"}};
  SaveListDlg.Filter = {{"PlayList (slist)", "*.slist"}};
  // The eight record filters follow CBoxFormat's order, Wave first and WMA last.
  SaveRecDlg.Filter = {{"Wave file (wav)", "*.wav"},          {"TrueAudio file (tta)", "*.tta"},
                       {"OggVorbis file (ogg)", "*.ogg"},     {"Flac file (flac)", "*.flac"},
                       {"Monkey'sAudio file (ape)", "*.ape"}, {"Musepack file (mpc)", "*.mpc"},
                       {"Wavpack file (wv)", "*.wv"},         {"WMA file (wma)", "*.wma"}};
  SaveTextDlg.Filter = {{"Text Files(*.txt)", "*.txt"}};
}

// Binds the window, timer, menu, button, playlist and combo events; the equaliser, volume, lyrics,
// tray and burner controls are bound by the other bind steps the constructor runs.
void TForm1Player::bind_handlers() {
  // Turns a member handler taking Control& into a closure that captures this, so it is valid only
  // while the window lives, which its member controls cannot outlive.
  auto on = [this](void (TForm1Player::*handler)(Control&)) {
    return [this, handler](Control& sender) { (this->*handler)(sender); };
  };
  OnCreate = on(&TForm1Player::FormCreate);
  OnShow = on(&TForm1Player::FormShow);
  OnFirstPaint = on(&TForm1Player::FormFirstPaint);
  // Events with other signatures get their own closures, each forwarding every argument.
  OnClose = [this](Control& sender, CloseAction& action) { FormClose(sender, action); };
  OnKeyPress = [this](Control& sender, char& key) { FormKeyPress(sender, key); };
  TimerMess.OnTimer = [this](Timer& sender) { TimerMessTimer(sender); };
  TimerProp.OnTimer = [this](Timer& sender) { TimerPropTimer(sender); };

  MenuOpenAudioFile.OnClick = on(&TForm1Player::MenuOpenAudioFileClick);
  MenuOpenPlayList.OnClick = on(&TForm1Player::MenuOpenPlayListClick);
  // Several menu items share a button's handler, e.g. SavePlayList runs SpBtnSaveListClick and
  // Quit runs SpBtnCloseClick, so menu and button act alike.
  MenuSavePlayList.OnClick = on(&TForm1Player::SpBtnSaveListClick);
  MenuSavePlayListAs.OnClick = on(&TForm1Player::MenuSavePlayListAsClick);
  MenuRipFile.OnClick = on(&TForm1Player::SpBtnRipFileClick);
  MenuRec.OnClick = on(&TForm1Player::SpBtnRecClick);
  MenuCloseRec.OnClick = on(&TForm1Player::MenuCloseRecClick);
  SaveRecDlg.OnClose = [this](SaveDialog& sender) { SaveRecDlgClose(sender); };
  MenuCloseFile.OnClick = on(&TForm1Player::SpBtnCloseFileClick);
  MenuCloseAll.OnClick = on(&TForm1Player::SpBtnCloseAllClick);
  MenuAddFile.OnClick = on(&TForm1Player::MenuAddFileClick);
  MenuQuit.OnClick = on(&TForm1Player::SpBtnCloseClick);
  MenuLyrricsW.OnClick = on(&TForm1Player::SpBtnViewTxtClick);
  MenuViewBurner.OnClick = on(&TForm1Player::SpBtnViewBurnerClick);
  MenuAudioProperties.OnClick = on(&TForm1Player::SpBtnPropClick);
  MenuPlay2.OnClick = on(&TForm1Player::SpBtnPlayClick);
  MenuRepeatPlay.OnClick = on(&TForm1Player::MenuRepeatPlayClick);
  MenuPause.OnClick = on(&TForm1Player::SpBtnPauseClick);
  MenuStop.OnClick = on(&TForm1Player::SpBtnStopClick);
  MenuOpenHelp.OnClick = on(&TForm1Player::MenuOpenHelpClick);
  // The web items open the addresses the environment holds; none is fixed in this file.
  MenuHomePage.OnClick = [this](Control&) { OpenAddress(environment_.addresses.home_page); };
  MenuSupport.OnClick = on(&TForm1Player::MenuSupportClick);
  MenuDownload.OnClick = [this](Control&) { OpenAddress(environment_.addresses.download); };
  MenuAbout.OnClick = on(&TForm1Player::MenuAboutClick);
  MenuDownDirectX.OnClick = [this](Control&) { OpenAddress(environment_.addresses.directx_download); };
  MenuDownVirtualDrive.OnClick = [this](Control&) { OpenAddress(environment_.addresses.virtual_drive_download); };

  SpBtnPrevious.OnClick = on(&TForm1Player::SpBtnPreviousClick);
  SpBtnPlay.OnClick = on(&TForm1Player::SpBtnPlayClick);
  SpBtnNext.OnClick = on(&TForm1Player::SpBtnNextClick);
  SpBtnPause.OnClick = on(&TForm1Player::SpBtnPauseClick);
  SpBtnStop.OnClick = on(&TForm1Player::SpBtnStopClick);
  SpBtnRec.OnClick = on(&TForm1Player::SpBtnRecClick);
  SpBtnOpen.OnClick = on(&TForm1Player::SpBtnOpenClick);
  SpBtnSaveList.OnClick = on(&TForm1Player::SpBtnSaveListClick);
  SpBtnCloseFile.OnClick = on(&TForm1Player::SpBtnCloseFileClick);
  SpBtnCloseAll.OnClick = on(&TForm1Player::SpBtnCloseAllClick);
  SpBtnRipFile.OnClick = on(&TForm1Player::SpBtnRipFileClick);
  SpBtnViewTxt.OnClick = on(&TForm1Player::SpBtnViewTxtClick);
  SpBtnViewBurner.OnClick = on(&TForm1Player::SpBtnViewBurnerClick);
  SpBtnProp.OnClick = on(&TForm1Player::SpBtnPropClick);
  SpBtnClose.OnClick = on(&TForm1Player::SpBtnCloseClick);

  LBoxFiles.OnClick = on(&TForm1Player::LBoxFilesClick);
  LBoxFiles.OnDblClick = on(&TForm1Player::LBoxFilesDblClick);
  // The key is passed on by reference, so a handler can change or clear it.
  LBoxFiles.OnKeyDown = [this](Control& sender, std::uint16_t& key, ShiftState shift) {
    LBoxFilesKeyDown(sender, key, shift);
  };
  LBoxFiles.OnKeyUp = [this](Control& sender, std::uint16_t& key, ShiftState shift) {
    LBoxFilesKeyUp(sender, key, shift);
  };

  CBoxFormat.OnChange = on(&TForm1Player::CBoxFormatChange);
  CBoxSRate.OnChange = on(&TForm1Player::CBoxSRateChange);
  CBoxBits.OnChange = on(&TForm1Player::CBoxBitsChange);
  CBoxBuffer.OnChange = on(&TForm1Player::CBoxBufferChange);
  CBoxCache.OnChange = on(&TForm1Player::CBoxCacheChange);
  CBoxPlay.OnChange = on(&TForm1Player::CBoxPlayChange);
  CBoxRec.OnChange = on(&TForm1Player::CBoxRecChange);
  CBoxMPlayDev.OnChange = on(&TForm1Player::CBoxMPlayDevChange);
  // CBoxCDChange is also called directly by ChangeDrive in drive_tray.cpp to read the selected
  // drive anew.
  CBoxCD.OnChange = on(&TForm1Player::CBoxCDChange);
}

}  // namespace sorvin::app

// form1_player.h: TForm1Player, the main window: every control of the player, burner, equaliser and
// lyrics panels and the hidden lists, the timers, dialogs and menus, the state fields with their start
// values, and the handlers. The handlers read and write this model only; the Qt view draws it.
// One .cpp per feature: window set-up (form1_player.cpp), start (start.cpp), shut-down (shutdown.cpp),
// settings (settings_file.cpp, device_settings.cpp, properties_dialog.cpp), playlist file and commands (playlist_file.cpp,
// playlist_commands.cpp, playlist_keys.cpp), window commands (window_commands.cpp), playback routes
// (playback_routes.cpp, decode_route.cpp), transport and track end (transport.cpp, track_end.cpp), volume,
// equaliser, seek and keys (volume_controls.cpp, equaliser_controls.cpp, seek_and_meters.cpp,
// window_keys.cpp), lyrics (lyrics_window.cpp), the drive tray (drive_tray.cpp), recording (recording.cpp),
// conversion (conversion.cpp) and the burner page (burner_page/).
// Ownership: the program entry owns the window; TForm2Prop/TForm3About/TForm4Warning are borrowed.
// Threads: main thread only. Failure: handlers throw typed errors whose text the boundary shows.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/app_environment.h"
#include "audio/pipeline/audio_content.h"
#include "platform/forms/controls.h"
#include "platform/forms/dialogs.h"
#include "platform/forms/timer.h"
#include "platform/fs/instance_folder.h"
#include "platform/fs/part_file.h"
#include "platform/text/string_list.h"

namespace sorvin {
class TAudioInput;
class TAudioOutput;
class TLockComponent;
struct TSigPlaybackChain;
struct TSigRecordingChain;
}  // namespace sorvin

namespace sorvin::burner {
class TDiscBurner;
}

namespace sorvin::app {

class TForm2Prop;
class TForm3About;
class TForm4Warning;
class ConversionComponents;
class WindowComponents;
enum class PlaybackRoute : std::uint8_t;
struct RecordingConverters;
struct TCdRouteComponents;

using forms::Control;

// The fixed file names of the program (public folder, settings, temporary files).
struct ProgramFiles {
  static std::string public_folder();    // public root + "Sorvin4/"
  static std::string settings_folder();  // public root + "SVRegistration/"
  static std::string settings_file();    // settings folder + "Sorvin4Properties"
  static std::string demo_playlist();    // public folder + "LyricsDemo.slist"
  static std::string ripped_files();     // public folder + "RippedFiles/"
  static std::string rip_temp_playlist(const std::string& temp_dir);  // RipTempPlaylist
  // A temporary file: temp_dir + name; empty without a temporary folder, so that no temporary file is
  // ever made in, or deleted from, the current folder.
  static std::string temp_file(const std::string& temp_dir, const std::string& name);
};

class TForm1Player final : public forms::Form {
 public:
  explicit TForm1Player(AppEnvironment environment);
  ~TForm1Player() override;

  // The other windows, set by the program entry as it creates them.
  void attach_forms(TForm2Prop* form2, TForm3About* form3, TForm4Warning* form4);
  TForm2Prop* Form2Prop() const { return form2_; }
  TForm3About* Form3About() const { return form3_; }
  TForm4Warning* Form4Warning() const { return form4_; }
  const AppEnvironment& environment() const { return environment_; }
  // The folder of the installed data files (help, lyrics demo, sound font), ending in "/".
  std::string installed_data_folder() const;
  const DeviceLists& devices() const { return environment_.devices ? *environment_.devices : no_devices_; }

  // ---- controls (declaration order = parent before child) ----
  forms::MainMenu MainMenu{"MainMenu", this};
  forms::MenuItem MenuFile{"MenuFile", &MainMenu, "File"};
  forms::MenuItem MenuOpenAudioFile{"MenuOpenAudioFile", &MenuFile, "OpenAudioFile", forms::make_shortcut('F', forms::ssCtrl)};
  forms::MenuItem MenuOpenPlayList{"MenuOpenPlayList", &MenuFile, "OpenPlayList", forms::make_shortcut('L', forms::ssCtrl)};
  forms::MenuItem MenuSavePlayList{"MenuSavePlayList", &MenuFile, "SavePlayList", forms::VK_F9};
  forms::MenuItem MenuSavePlayListAs{"MenuSavePlayListAs", &MenuFile, "SavePlayListAs..."};
  forms::MenuItem MenuRipFile{"MenuRipFile", &MenuFile, "Convert/Rip files"};
  forms::MenuItem MenuRec{"MenuRec", &MenuFile, "RecordFile"};
  forms::MenuItem MenuCloseRec{"MenuCloseRec", &MenuFile, "CloseRecording"};
  forms::MenuItem MenuCloseFile{"MenuCloseFile", &MenuFile, "CloseSelectedFile", forms::VK_DELETE};
  forms::MenuItem MenuCloseAll{"MenuCloseAll", &MenuFile, "CloseAllFiles", forms::make_shortcut(forms::VK_DELETE, forms::ssCtrl)};
  forms::MenuItem MenuAddFile{"MenuAddFile", &MenuFile, "AddFiles to BurnList"};
  forms::MenuItem MenuQuit{"MenuQuit", &MenuFile, "Close", forms::make_shortcut('Q', forms::ssCtrl)};
  forms::MenuItem MenuView{"MenuView", &MainMenu, "View"};
  forms::MenuItem MenuLyrricsW{"MenuLyrricsW", &MenuView, "View/Hide LyricsWindow"};
  forms::MenuItem MenuViewBurner{"MenuViewBurner", &MenuView, "View Burner/Equalizer"};
  forms::MenuItem MenuAudioProperties{"MenuAudioProperties", &MenuView, "AudioProperties"};
  forms::MenuItem MenuAction{"MenuAction", &MainMenu, "Action"};
  forms::MenuItem MenuPlay{"MenuPlay", &MenuAction, "Play"};
  forms::MenuItem MenuPlay2{"MenuPlay2", &MenuPlay, "Play", forms::make_shortcut('P', forms::ssCtrl)};
  forms::MenuItem MenuRepeatPlay{"MenuRepeatPlay", &MenuPlay, "RepeatPlay", forms::make_shortcut('R', forms::ssCtrl)};
  forms::MenuItem MenuPause{"MenuPause", &MenuAction, "Pause", forms::make_shortcut('B', forms::ssCtrl)};
  forms::MenuItem MenuStop{"MenuStop", &MenuAction, "Stop", forms::make_shortcut('S', forms::ssCtrl)};
  forms::MenuItem MenuQuickErase{"MenuQuickErase", &MenuAction, "QuickEraseDisc"};
  forms::MenuItem MenuBuildISO{"MenuBuildISO", &MenuAction, "BuildISOImageFile"};
  forms::MenuItem MenuBurnISO{"MenuBurnISO", &MenuAction, "BurnISOImage to Disc"};
  forms::MenuItem MenuTestWrite{"MenuTestWrite", &MenuAction, "TestWrite to Disc"};
  forms::MenuItem MenuBurnFiles{"MenuBurnFiles", &MenuAction, "BurnFiles to Disc"};
  forms::MenuItem MenuAbortBurner{"MenuAbortBurner", &MenuAction, "AbortBurnerProgress"};
  forms::MenuItem MenuHelp{"MenuHelp", &MainMenu, "Help"};
  forms::MenuItem MenuOpenHelp{"MenuOpenHelp", &MenuHelp, "OpenHelpFile", forms::VK_F1};
  forms::MenuItem MenuHomePage{"MenuHomePage", &MenuHelp, "HomePage", forms::make_shortcut('W', forms::ssCtrl)};
  forms::MenuItem MenuSupport{"MenuSupport", &MenuHelp, "Support"};
  forms::MenuItem MenuDownload{"MenuDownload", &MenuHelp, "Download", forms::make_shortcut('D', forms::ssCtrl)};
  forms::MenuItem MenuAbout{"MenuAbout", &MenuHelp, "About..."};
  forms::MenuItem MenuDownDirectX{"MenuDownDirectX", &MenuHelp, "DownloadDirectX"};
  forms::MenuItem MenuDownVirtualDrive{"MenuDownVirtualDrive", &MenuHelp, "DownloadVirtualDrive"};

  forms::Panel PanelPlayer{"PanelPlayer", this};
  forms::ListBox LBoxFiles{"LBoxFiles", &PanelPlayer};
  forms::Panel Panel9{"Panel9", &PanelPlayer};
  forms::SpeedButton SpBtnPrevious{"SpBtnPrevious", &Panel9};
  forms::SpeedButton SpBtnPlay{"SpBtnPlay", &Panel9};
  forms::SpeedButton SpBtnNext{"SpBtnNext", &Panel9};
  forms::SpeedButton SpBtnPause{"SpBtnPause", &Panel9};
  forms::SpeedButton SpBtnStop{"SpBtnStop", &Panel9};
  forms::SpeedButton SpBtnRec{"SpBtnRec", &Panel9};
  forms::Panel Panel7{"Panel7", &PanelPlayer};
  forms::SpeedButton SpBtnOpen{"SpBtnOpen", &Panel7};
  forms::SpeedButton SpBtnSaveList{"SpBtnSaveList", &Panel7};
  forms::SpeedButton SpBtnCloseFile{"SpBtnCloseFile", &Panel7};
  forms::SpeedButton SpBtnCloseAll{"SpBtnCloseAll", &Panel7};
  forms::SpeedButton SpBtnRandom{"SpBtnRandom", &PanelPlayer};
  forms::SpeedButton SpBtnRipFile{"SpBtnRipFile", &PanelPlayer};
  forms::SpeedButton SpBtnViewTxt{"SpBtnViewTxt", &PanelPlayer};
  forms::SpeedButton SpBtnViewBurner{"SpBtnViewBurner", &PanelPlayer};
  forms::SpeedButton SpBtnProp{"SpBtnProp", &PanelPlayer};
  forms::Panel Panel6{"Panel6", &PanelPlayer};
  forms::SpeedButton SpBtnClose{"SpBtnClose", &Panel6};
  forms::Panel Panel1{"Panel1", &PanelPlayer, " FileName:"};
  forms::Panel Panel3{"Panel3", &PanelPlayer, " Length:"};
  forms::ComboBox CBoxFormat{"CBoxFormat", &PanelPlayer};
  forms::TrackBar TrackBarPos{"TrackBarPos", &PanelPlayer, forms::Orientation::Horizontal, 0, 100, 0};
  forms::TrackBar TrackBarVol{"TrackBarVol", &PanelPlayer, forms::Orientation::Vertical, 0, 10000, 2000};
  forms::TrackBar TrackBarRecVol{"TrackBarRecVol", &PanelPlayer, forms::Orientation::Vertical, 0, 10000, 2000};
  forms::ProgressBar ProgressBar{"ProgressBar", &PanelPlayer};
  forms::Panel PanelPlayMeter{"PanelPlayMeter", &PanelPlayer};
  forms::Gauge GaugeAVol1{"GaugeAVol1", &PanelPlayMeter};
  forms::Gauge GaugeAVol2{"GaugeAVol2", &PanelPlayMeter};
  forms::Panel PanelRecMeter{"PanelRecMeter", &PanelPlayer};
  forms::Gauge GaugeRecVol1{"GaugeRecVol1", &PanelRecMeter};
  forms::Gauge GaugeRecVol2{"GaugeRecVol2", &PanelRecMeter};

  forms::Panel PanelEQBurner{"PanelEQBurner", this};
  forms::Panel PanelEQ{"PanelEQ", &PanelEQBurner};
  forms::TrackBar TrackBar1{"TrackBar1", &PanelEQ, forms::Orientation::Vertical, 0, 40, 30};
  forms::TrackBar TrackBar2{"TrackBar2", &PanelEQ, forms::Orientation::Vertical, 0, 40, 30};
  forms::TrackBar TrackBar3{"TrackBar3", &PanelEQ, forms::Orientation::Vertical, 0, 40, 30};
  forms::TrackBar TrackBar4{"TrackBar4", &PanelEQ, forms::Orientation::Vertical, 0, 40, 30};
  forms::TrackBar TrackBar5{"TrackBar5", &PanelEQ, forms::Orientation::Vertical, 0, 40, 30};
  forms::TrackBar TrackBar6{"TrackBar6", &PanelEQ, forms::Orientation::Vertical, 0, 40, 30};
  forms::TrackBar TrackBar7{"TrackBar7", &PanelEQ, forms::Orientation::Vertical, 0, 40, 30};
  forms::TrackBar TrackBar8{"TrackBar8", &PanelEQ, forms::Orientation::Vertical, 0, 40, 30};
  forms::TrackBar TrackBar9{"TrackBar9", &PanelEQ, forms::Orientation::Vertical, 0, 40, 30};
  forms::TrackBar TrackBar10{"TrackBar10", &PanelEQ, forms::Orientation::Vertical, 0, 40, 30};
  forms::Label LblEQ1{"LblEQ1", &PanelEQ, "31,25"};
  forms::Label LblEQ2{"LblEQ2", &PanelEQ, "62,5"};
  forms::Label LblEQ3{"LblEQ3", &PanelEQ, "125"};
  forms::Label LblEQ4{"LblEQ4", &PanelEQ, "250"};
  forms::Label LblEQ5{"LblEQ5", &PanelEQ, "500"};
  forms::Label LblEQ6{"LblEQ6", &PanelEQ, "1000"};
  forms::Label LblEQ7{"LblEQ7", &PanelEQ, "2000"};
  forms::Label LblEQ8{"LblEQ8", &PanelEQ, "4000"};
  forms::Label LblEQ9{"LblEQ9", &PanelEQ, "8000"};
  forms::Label LblEQ10{"LblEQ10", &PanelEQ, "16000Hz"};
  forms::SpeedButton SpBtnReset{"SpBtnReset", &PanelEQ, "Reset"};

  forms::Panel PanelBurner{"PanelBurner", &PanelEQBurner};
  forms::ListBox LBoxBurnList{"LBoxBurnList", &PanelBurner};
  forms::ListBox LBoxMessages{"LBoxMessages", &PanelBurner};
  forms::ProgressBar ProgressBurner{"ProgressBurner", &PanelBurner};
  forms::ProgressBar ProgressCachePos{"ProgressCachePos", &PanelBurner};
  forms::ProgressBar ProgressDevBuffPos{"ProgressDevBuffPos", &PanelBurner};
  forms::Panel PanelExecuted{"PanelExecuted", &PanelBurner};
  forms::Panel PanelSpeed{"PanelSpeed", &PanelBurner};
  forms::Panel PanelAbort{"PanelAbort", &PanelBurner};
  forms::SpeedButton SpBtnAbortBurn{"SpBtnAbortBurn", &PanelAbort, "Abort"};
  forms::Panel PanelBurnBtns{"PanelBurnBtns", &PanelBurner};
  forms::SpeedButton SpBtnBurn{"SpBtnBurn", &PanelBurnBtns, "BurnFiles"};
  forms::SpeedButton SpBtnBurnISO{"SpBtnBurnISO", &PanelBurnBtns, "BurnISO"};
  forms::SpeedButton SpBtnInfo{"SpBtnInfo", &PanelBurnBtns, "Info"};
  forms::SpeedButton SpBtnTestWrt{"SpBtnTestWrt", &PanelBurnBtns, "TestWrite"};
  forms::SpeedButton SpBtnVerify{"SpBtnVerify", &PanelBurnBtns, "Verify"};
  forms::Panel PanelISOBtns{"PanelISOBtns", &PanelBurner};
  forms::SpeedButton SpBtnAddFiles{"SpBtnAddFiles", &PanelISOBtns, "AddFiles"};
  forms::SpeedButton SpBtnBurnCloseFile{"SpBtnBurnCloseFile", &PanelISOBtns, "CloseFile"};
  forms::SpeedButton SpBtnClear{"SpBtnClear", &PanelISOBtns, "Clear"};
  forms::SpeedButton SpBtnBuildISO{"SpBtnBuildISO", &PanelISOBtns, "BuildISO"};
  forms::Panel PanelEraseBtns{"PanelEraseBtns", &PanelBurner};
  forms::SpeedButton SpBtnQuickErase{"SpBtnQuickErase", &PanelEraseBtns, "QuickErase"};
  forms::SpeedButton SpBtnFullErase{"SpBtnFullErase", &PanelEraseBtns, "FullErase"};
  forms::Panel PanelEjectBtns{"PanelEjectBtns", &PanelBurner};
  forms::SpeedButton SpBtnOpenDrive{"SpBtnOpenDrive", &PanelEjectBtns};
  forms::SpeedButton SpBtnCloseDrive{"SpBtnCloseDrive", &PanelEjectBtns};

  forms::Panel PanelKar{"PanelKar", this};
  forms::Memo MemoKar{"MemoKar", &PanelKar};
  forms::SpeedButton SpBtnSaveATxt{"SpBtnSaveATxt", &PanelKar};
  forms::ColorBox ColorBoxATxt{"ColorBoxATxt", &PanelKar, forms::clNavy};
  forms::ComboBox ComboBoxATxt{"ComboBoxATxt", &PanelKar};
  forms::Panel PanelSync{"PanelSync", &PanelKar};
  forms::Label LblSync{"LblSync", &PanelSync, "Sync position"};
  forms::TrackBar TrackBarASync{"TrackBarASync", &PanelSync, forms::Orientation::Horizontal, -50000, 50000, 0};

  forms::Panel PanelTest{"PanelTest", this};
  forms::ListBox LBoxShortCut{"LBoxShortCut", &PanelTest};
  forms::ListBox LBoxCDdrive{"LBoxCDdrive", &PanelTest};
  forms::ListBox LBoxCDTracknr{"LBoxCDTracknr", &PanelTest};
  forms::ListBox LBoxLoadList{"LBoxLoadList", &PanelTest};
  forms::ListBox LBoxProp{"LBoxProp", &PanelTest};
  forms::ListBox LBoxAddData{"LBoxAddData", &PanelTest};
  forms::ListBox LBoxMidiPath{"LBoxMidiPath", &PanelTest};
  forms::ListBox LBoxBurnShortCut{"LBoxBurnShortCut", &PanelTest};
  forms::ComboBox CBoxPlay{"CBoxPlay", &PanelTest};
  forms::ComboBox CBoxPlay2{"CBoxPlay2", &PanelTest};
  forms::ComboBox CBoxRec{"CBoxRec", &PanelTest};
  forms::ComboBox CBoxMPlayDev{"CBoxMPlayDev", &PanelTest};
  forms::ComboBox CBoxCD{"CBoxCD", &PanelTest};
  forms::ComboBox CBoxBurnDrive{"CBoxBurnDrive", &PanelTest};
  forms::ComboBox CBoxCache{"CBoxCache", &PanelTest};
  forms::ComboBox CBoxSRate{"CBoxSRate", &PanelTest};
  forms::ComboBox CBoxBits{"CBoxBits", &PanelTest};
  forms::ComboBox CBoxBuffer{"CBoxBuffer", &PanelTest};
  forms::CheckBox chkSavePath{"chkSavePath", &PanelTest, "SavePath"};
  forms::Memo Memo1{"Memo1", &PanelTest};
  forms::Label LblMaxSpeed{"LblMaxSpeed", &PanelTest, "5125 KB/s"};

  forms::Timer TimerMess{"TimerMess", 500};
  forms::Timer TimerProp{"TimerProp", 100};
  forms::Timer TimerAKar{"TimerAKar", 10};
  // 10 ms, as TimerAKar: a MIDI syllable is shown within a tick of being heard (every 100 ms, up to a tenth
  // of a second late).
  forms::Timer TimerMKar{"TimerMKar", 10};
  forms::Timer TimerErase{"TimerErase", 50};
  forms::Timer TimerWrite{"TimerWrite", 100};

  forms::OpenDialog OpenDlg{"OpenDlg"};
  forms::OpenDialog OpenDlgAddFile{"OpenDlgAddFile"};
  forms::OpenDialog OpenDlgRip{"OpenDlgRip"};
  forms::OpenDialog OpenDlgISO{"OpenDlgISO"};
  forms::SaveDialog SaveDlgISO{"SaveDlgISO"};
  forms::SaveDialog SaveListDlg{"SaveListDlg"};
  forms::SaveDialog SaveRecDlg{"SaveRecDlg"};
  forms::SaveDialog SaveTextDlg{"SaveTextDlg"};

  // The burning engine, owned by the window (its events reach the main thread through the MainExecutor,
  // which must be installed before the window is made). Shut-down frees it; afterwards it is null.
  std::unique_ptr<burner::TDiscBurner> Burner;

  // ---- state fields (start values: zero, False or empty unless noted) ----
  std::string sAppName;  // file name of the program (no folder)
  std::string sTmpDir;   // the temporary folder as last read by GetTempDirectory
  std::string sDirX;     // the sound system's version text; empty when it does not work
  // This instance's hold on its temporary folder (instance_folder.h), kept for the window's life.
  FolderLock temp_lock_;
  // Why no temporary folder could be had (the folder and the reason); empty when temp_lock_ holds one.
  std::string temp_problem_;
  // Why a job or route that needs the temporary folder cannot run now (the folder and the reason);
  // empty when the window holds its folder.
  std::string temp_refusal() const;
  std::string sAppDir, sTempDir, sStrtFileName, sFileName, sListName, sExt, sRipExt, sRExt, sRecFileName,
      sRippedName, sISOFileName, sAddedFile;
  std::int32_t Selected = -1;
  std::int32_t OldSelected = -1;
  std::int32_t RandomItems = -1;
  std::int32_t RndmSong = -1;
  bool APlay = false, CDPlay = false, CDPause = false, MPlayCreated = false, MidiPause = false;
  bool NextOrPrev = false;
  bool BeginPlay = false, DblClickPlay = false, ConvProgress = false, OpeningA = false, DoPosChange = false;
  bool RepeatPlay = false;
  bool PlayAKar = false;
  std::int32_t iTxtCount = 0, iPlayedTxt = 0, iOldMLng = 0;
  std::int64_t iWavPos = 0;
  std::int32_t iCorr = 0;
  std::int64_t iOggCurSamp = 0, iOggSampCnt = 0;
  std::string sTxtCount = "0", sWCount = "0", sTotCount = "0", sSampCount = "0", sAddIndex = "0";
  std::int32_t iSampleRate = 0, iBits = 0, iBufSize = 0;
  bool WillRec = false, Recording = false, ClosingRec = false;
  bool Ripping = false, RipAgain = false, TmpListSaved = false, InUse = false;
  TAudioInput* FIn = nullptr;             // borrowed: one of the window's readers
  TAudioOutput* CurrentOutput = nullptr;  // borrowed: one of the window's writers
  bool ListOpened = false, ListChange = false;
  bool SelectAll = false;
  bool ChooseProp = false, LoadStartFile = false, LoadDemo = false;
  bool Form1Ready = false, Form2Ready = false, Form3Ready = false, Form4Ready = false;
  bool WillCloseApp = false, ReadyClose = false;
  bool PropOKStop = false;
  bool Progress = false;
  bool BurnProgress = false;
  bool BldISO = false, BldISOTstWrt = false, OnlyISO = false, DiscInDrv = false, DriveOK = false, UpdateProg = false;
  double TotAddSize = 0.0, SizeISOMB = 0.0;
  char DriveLetter = '\0';
  std::int32_t CacheSize = 0;

  // ---- start (start.cpp) ----
  void FormCreate(Control& Sender);
  void FormShow(Control& Sender);
  // The window's first paint brings the first step of FirstRunSequence at once, so a start playlist loads
  // into a window the user already sees; later steps keep the timer's interval.
  void FormFirstPaint(Control& Sender);
  void TimerMessTimer(forms::Timer& Sender);  // FirstRunSequence
  std::string ExtractLongPathName(const std::string& ShortPathName);
  void DeleteTemporaryFiles();                // the start-up sweep of the temporary files
  // Writes the lyrics demo playlist `playlist` naming the installed demo song, unless it exists or the
  // song is not installed.
  void provide_demo_playlist(const std::string& playlist);
  // The installation check: every run-time library present; the first missing one is reported once.
  void CheckLibraries();
  void DeleteDecodedPlayFiles();              // every DecodedPlayFile ("Sorvin4Play" + number + ".wav")
  // The DirectX check: sDirX := the sound layer's version when its default device plays, else empty.
  void GetDirectXVersion();
  void DirectXWarning();                      // no working sound system: message, question, close
  void GetMidiPlayDevs();                     // fills CBoxMPlayDev from the MIDI library
  static std::string DecodedPlayFileName(const std::string& temp_dir, int n);
  std::string GetTempDirectory();
  static void DeleteFileIfExists(const std::string& path);
  void DeleteTemporaryNotes();                // the notes the recovery reads (crash_recovery.cpp)

  // ---- shut-down (shutdown.cpp) ----
  void SpBtnCloseClick(Control& Sender);
  void FormClose(Control& Sender, forms::CloseAction& Action);
  void BeforeClose();
  bool KillTask(const std::string& ExeFileName);
  void FormKeyPress(Control& Sender, char& Key);
  // SIGTERM or SIGINT reached the program (a logout, `kill`, Ctrl+C): the close of Quit, unless a close is
  // under way already. Main thread.
  void CloseOnSignal();

  // ---- settings (settings_file.cpp, device_settings.cpp) ----
  void WritePropFile();
  // The reader of FormShow: reads and applies the settings file, or the defaults (setting ChooseProp).
  void ReadPropFile();
  void ApplyDefaultSettings();
  // Encoding of the settings file read at start; the file is written back in it.
  TextEncoding settings_encoding() const { return settings_encoding_; }
  void CBoxPlayChange(Control& Sender);
  void CBoxRecChange(Control& Sender);
  void CBoxSRateChange(Control& Sender);
  void CBoxBitsChange(Control& Sender);
  void CBoxBufferChange(Control& Sender);
  void CBoxFormatChange(Control& Sender);
  void CBoxMPlayDevChange(Control& Sender);
  void CBoxCacheChange(Control& Sender);
  void CBoxCDChange(Control& Sender);
  void TimerPropTimer(forms::Timer& Sender);  // SettingsApplySequence

  // ---- playlist file (playlist_file.cpp) ----
  void SaveList();
  void LoadStrtFile();
  // The drive-field check of a loaded playlist (LBoxLoadList).
  bool ValidPlaylistLines(const std::vector<std::string>& lines) const;
  // Appends the entries of valid playlist lines to the four lists.
  void AppendPlaylistLines(const std::vector<std::string>& lines);
  // The lines of playlist file `file` when it is a valid playlist. Otherwise shows "Invalid playlist file."
  // (followed by the reason when the file was refused for what it is or for its size) and gives nullopt.
  // A file that cannot be opened at all throws EFOpenError.
  // The bytes of the path lines read were not UTF-8 go to playlist_line_bytes_, for SaveList.
  std::optional<std::vector<std::string>> ReadPlaylistFile(const std::string& file);
  int PlaylistCount() const { return LBoxFiles.Count(); }
  void SelectPlaylistRow(int index);  // all four lists select index

  // ---- playlist commands (playlist_commands.cpp, playlist_keys.cpp) ----
  void MenuOpenAudioFileClick(Control& Sender);
  void MenuOpenPlayListClick(Control& Sender);
  void SpBtnOpenClick(Control& Sender);
  void SpBtnSaveListClick(Control& Sender);
  void MenuSavePlayListAsClick(Control& Sender);
  void SpBtnCloseFileClick(Control& Sender);
  void SpBtnCloseAllClick(Control& Sender);
  bool SaveChanges();  // false = Cancel: the caller abandons its command
  void CloseSelected();
  void CloseAllFiles();
  void FriaSelected();
  void LBoxFilesKeyDown(Control& Sender, std::uint16_t& Key, forms::ShiftState Shift);
  void LBoxFilesKeyUp(Control& Sender, std::uint16_t& Key, forms::ShiftState Shift);

  // ---- window commands (window_commands.cpp) ----
  void LockBtns();
  void SpBtnViewBurnerClick(Control& Sender);
  void MenuOpenHelpClick(Control& Sender);
  void MenuSupportClick(Control& Sender);
  void MenuAboutClick(Control& Sender);
  void OpenAddress(const std::string& address);  // the web actions
  void SpBtnPropClick(Control& Sender);

  // ---- transport parts built so far (transport.cpp) ----
  void SpBtnStopClick(Control& Sender);
  void MenuRepeatPlayClick(Control& Sender);
  void LBoxFilesClick(Control& Sender);
  void SetItemIndex();

  // ---- burner page (burner_page/): drive and disc state (drive_state.cpp) ----
  void CheckBurnerDev();
  void CBoxBurnDriveChange(Control& Sender);
  void UpdateControls(bool Enabled);
  void CheckDisc();
  bool DiskInDrive(char Letter);
  void GetFileSize();
  void GetISOSize();
  void SpBtnInfoClick(Control& Sender);
  // ---- burn list (burn_list.cpp) ----
  void SpBtnAddFilesClick(Control& Sender);
  void SpBtnBurnCloseFileClick(Control& Sender);
  void SpBtnClearClick(Control& Sender);
  void LBoxBurnListClick(Control& Sender);
  void LBoxBurnListKeyUp(Control& Sender, std::uint16_t& Key, forms::ShiftState Shift);
  void MenuAddFileClick(Control& Sender);
  void MenuBuildISOClick(Control& Sender);
  void MenuBurnISOClick(Control& Sender);
  void MenuTestWriteClick(Control& Sender);
  void MenuBurnFilesClick(Control& Sender);
  void MenuAbortBurnerClick(Control& Sender);
  void MenuQuickEraseClick(Control& Sender);
  // ---- burn and image flows (burn_flows.cpp, burn_progress.cpp) ----
  void AddFilesToCDLayout();
  void Burn(Control& Sender);
  void GetRequiredSpace();
  void SetSelectedWriteSpeed();
  void SpBtnBuildISOClick(Control& Sender);
  void SpBtnBurnISOClick(Control& Sender);
  void SpBtnBurnClick(Control& Sender);
  void SpBtnTestWrtClick(Control& Sender);
  void SpBtnAbortBurnClick(Control& Sender);
  void TimerWriteTimer(forms::Timer& Sender);
  void UpdateProgress(std::uint16_t Status);
  void BurnerWriteDone(void* Sender, std::int32_t DeviceId, bool WriteFailed);
  void FinishEject();
  // ---- erase and verify (erase_verify.cpp) ----
  void SpBtnFullEraseClick(Control& Sender);
  void SpBtnQuickEraseClick(Control& Sender);
  void TimerEraseTimer(forms::Timer& Sender);
  void BurnerEraseDone(void* Sender, std::int32_t DeviceId, bool EraseFailed);
  void SpBtnVerifyClick(Control& Sender);
  void BurnerVerifyDone(void* Sender, std::int32_t DeviceId, std::int32_t FileId, bool Failed);
  // Start step 10 (page_setup.cpp): the drive names, the image entry and the engine's start values.
  void SetUpBurner();
  // Shut-down: the done handlers cleared, the layout emptied, the engine freed.
  void FreeBurner();
  // ---- conversion and ripping (conversion.cpp, conversion_components.cpp) ----
  void SpBtnRipFileClick(Control& Sender);
  void OutputProgress(TAudioOutput& Sender);
  void OutputDone(TAudioOutput& Sender);
  void FinishRip();
  bool IsFileInUse(const std::string& FileName);
  // A symbolic link to Source in the desktop folder (Location 0 only); returns its path, empty when none.
  std::string CreateShortcut(const std::string& Source, int Location, const std::string& SubFolder,
                             const std::string& WorkingFolder, const std::string& Arguments,
                             const std::string& Description);
  ConversionComponents& Conversion();  // the writers and readers of the runs, created at first use
  bool HasConversion() const { return conversion_ != nullptr; }
  // A recording, its conversion, a conversion run or a disc job is under way.
  bool AnyJobRunning() const;

  // ---- signal components (window_components.cpp) ----
  // The playback and recording chains, created at first use with what the settings chose meanwhile;
  // the start makes none of them.
  WindowComponents& Components();
  bool HasComponents() const { return components_ != nullptr; }

  // ---- playback routes (playback_routes.cpp, decode_route.cpp) ----
  void SpBtnPlayClick(Control& Sender);
  void LBoxFilesDblClick(Control& Sender);
  void WaveOutPConvProgress(TAudioOutput& Sender);
  void WaveOutPConvDone(TAudioOutput& Sender);
  void PlaySelected();  // starts entry Selected by its route
  void RouteReset();    // the lyrics, MIDI and route state back to "nothing playing"
  void RandomGen();     // a random entry into Selected

  // ---- transport and track end (transport.cpp, track_end.cpp) ----
  void PlayNext();  // the entry after Selected by the repeat and random rules, or the end of the list
  void SpBtnPauseClick(Control& Sender);  // Pause never resumes: that is Play
  void SpBtnNextClick(Control& Sender);
  void SpBtnPreviousClick(Control& Sender);
  // The end detectors, on the main thread. A late event of an entry that was stopped or replaced (its
  // player no longer holds it, or holds another file) changes nothing.
  void SigDSAudioPlayerProgress(TLockComponent* Sender, std::int64_t StartSample, std::int64_t EndSample,
                                std::int64_t CurrentSample);  // samples
  void SigDSAudioPlayerStop(TLockComponent* Sender);
  void SigOggPlayer1Progress(TLockComponent* Sender, std::int64_t StartSample, std::int64_t EndSample,
                             std::int64_t CurrentSample);  // packets
  void SigOggPlayer1Stop(TLockComponent* Sender);
  void DSAudioOutProgress(TAudioOutput& Sender);  // the CD output's Progress runs 0 .. 200 over a track
  void DSAudioOutDone(TAudioOutput& Sender);
  // The CD pause guard on the shown position (the output's Progress div 2): above 1 and below 98, so a
  // CD track can be paused over its whole length as the other routes can.
  static bool cd_pause_allowed(std::int32_t progress) { return progress / 2 > 1 && progress / 2 < 98; }

  // ---- volume, equaliser, seek and level meters ----
  // Play volume: the playback mixer, the CD output and the MIDI song; the bar's top (0) is loudest.
  void TrackBarVolChange(Control& Sender);
  void TrackBarRecVolChange(Control& Sender);  // the recording mixer
  // Up and Down arrows move a volume bar 200 towards loud and quiet.
  void TrackBarVolKeyDown(Control& Sender, std::uint16_t& Key, forms::ShiftState Shift);
  void TrackBarRecVolKeyDown(Control& Sender, std::uint16_t& Key, forms::ShiftState Shift);
  void TrackBar1Change(Control& Sender);  // all ten equaliser bars
  void SpBtnResetClick(Control& Sender);
  void TrackBarPosChange(Control& Sender);  // seek while Ctrl is held
  // The level meters' events (Sender: the meter); values and maximum go to the gauges as whole numbers.
  void SigPPMPlayMeterValueChange(void* Sender, int Channel, double Value, double Minimum, double Maximum);
  void SigPPMRecMeterValueChange(void* Sender, int Channel, double Value, double Minimum, double Maximum);
  void FormKeyDown(Control& Sender, std::uint16_t& Key, forms::ShiftState Shift);
  void FormKeyUp(Control& Sender, std::uint16_t& Key, forms::ShiftState Shift);
  // The CD output's volume, hundredths of a dB (0 full, -10000 silent), for a play volume bar position.
  static std::int32_t CDVolumeOfPosition(int position);

  // ---- lyrics ----
  // The lyrics attach step of an audio file: its ".skar" beside it, checked against the expected sample
  // count; sets PlayAKar and fills MemoKar and LBoxAddData when the lyrics are attached. A file that is
  // there but not used is named with the reason (once per file and reason).
  void AttachAudioLyrics(const std::string& audio_path, std::int64_t expected_samples);
  void GetMidiLyrics();  // the lyrics of the loaded MIDI song into MemoKar
  void SpBtnViewTxtClick(Control& Sender);
  void TimerAKarTimer(forms::Timer& Sender);  // audio highlight, every 10 ms
  // Its steps after the first, for `played` (a sample of the file player, or an Ogg packet x 1000) heard now.
  void highlight_audio_lyrics(std::int64_t played);
  void TimerMKarTimer(forms::Timer& Sender);  // MIDI highlight and position, every 10 ms
  void SpBtnSaveATxtClick(Control& Sender);
  void TrackBarASyncChange(Control& Sender);
  void TrackBarASyncKeyDown(Control& Sender, std::uint16_t& Key, forms::ShiftState Shift);
  void ColorBoxATxtChange(Control& Sender);
  void ComboBoxATxtChange(Control& Sender);

  // ---- drive tray ----
  void OpenCD(char Drive);   // opens the drive's tray; failures are silent
  void CloseCD(char Drive);  // closes it
  void SpBtnOpenDriveClick(Control& Sender);
  void SpBtnCloseDriveClick(Control& Sender);
  void ChangeDrive();  // the selected drive chosen afresh (its neighbour first), so its disc is read anew

  // ---- recording ----
  // The recording start sequence; from_play: run by the Play command (its device steps first).
  void RecordingStartSequence(bool from_play);
  void SpBtnRecClick(Control& Sender);
  void MenuCloseRecClick(Control& Sender);
  void CloseRec();
  void RecConvertSave();
  void RecDone();
  void SaveRecDlgClose(forms::SaveDialog& Sender);
  void TTAOutRecDone(TAudioOutput& Sender);
  void FLACOutRecDone(TAudioOutput& Sender);
  void MACOutRecDone(TAudioOutput& Sender);
  void MPCOutRecDone(TAudioOutput& Sender);
  void WVOutRecDone(TAudioOutput& Sender);
  void WMAOutRecDone(TAudioOutput& Sender);
  void TTAOutRecProgress(TAudioOutput& Sender);
  void FLACOutRecProgress(TAudioOutput& Sender);
  void MACOutRecProgress(TAudioOutput& Sender);
  void MPCOutRecProgress(TAudioOutput& Sender);
  void WVOutRecProgress(TAudioOutput& Sender);
  void WMAOutRecProgress(TAudioOutput& Sender);
  // sTempDir + "Sorvin4Record.wav": what a recording into a converted format is captured into.
  // Empty without a temporary folder (never a file of the current folder).
  std::string RecordTempFile() const { return ProgramFiles::temp_file(sTempDir, "Sorvin4Record.wav"); }
  // sTempDir + "SorvinM4MidiFile.txt": the MidiPathFile; empty without a temporary folder.
  std::string MidiPathFile() const { return ProgramFiles::temp_file(sTempDir, "SorvinM4MidiFile.txt"); }
  // Stop's recording step: a recording that writes (a recorder has a file name) and is not being closed
  // is closed now (CloseRec with ClosingRec set).
  void CloseWritingRecording();
  // The converters of a temporary recording, their events bound (created with the components).
  RecordingConverters& RecConverters();

  // Track type check of an audio-CD track on the selected drive (CD track information).
  bool IsAudioTrack(int track_number);
  int CdTrackCount();

 private:
  void bind_burner_page();     // page_setup.cpp
  // Burner page helpers (drive_state.cpp).
  void burner_line(const std::string& text);   // appends a line to the message list
  void burner_status_line();                   // the status text, unless it is the list's last line
  void burner_free_space_line();
  std::string drive_item() const;              // the selected text of CBoxCD
  bool sessions_block_writing();               // a write-once or sequential disc with sessions
  // The refusal box for such a disc; it names a session an interrupted burn left open.
  void disc_not_empty_box();
  void eject_step();
  // The two-pass writes' temporary image; empty without a temporary folder.
  std::string temp_image() const { return ProgramFiles::temp_file(sTempDir, "Sorvin4ISO.iso"); }
  void begin_job_clock();                      // elapsed times of the running job come from the tick clock
  std::uint32_t job_elapsed_ms() const;
  void burn_list_command(Control& sender, bool test_write);  // SpBtnBurnClick / SpBtnTestWrtClick
  void erase_command(bool full);
  void not_writable_lines();
  bool job_pending() const { return write_pending_ || erase_pending_ || verify_pending_; }
  std::uint32_t job_started_ms_ = 0;
  // A started engine job whose done event has not come yet; a done event without one is not ours to
  // report (a start the engine refused was reported already).
  bool write_pending_ = false, erase_pending_ = false, verify_pending_ = false;
 public:

 private:
  // The conversion run (conversion.cpp).
  void rip_choose_sources();
  bool rip_add_chosen_files();
  void rip_entries();
  bool rip_start_entry();  // true: a writer runs for the entry
  void rip_entry_failed(const std::string& name, const std::string& message);
  [[noreturn]] void rip_cancel(const char* message);
  void rip_reset_state();
  void rip_restore_playlist();
  void rip_continue_close();
  std::unique_ptr<ConversionComponents> conversion_;
  std::unique_ptr<WindowComponents> components_;

  // playback routes: private part
  bool entry_present(int index) const;  // the entry's file, or its track on a listed drive
  void show_file_name(const std::string& name);
  void clear_route_flags();
  void set_playing_buttons();        // Play down, Pause and Stop up
  void show_route_panels(bool burner);
  void cursor_reset();
  void show_item_failure_reset();    // of SetItemIndex
  void start_failure_reset();        // of a start: flags and latch cleared, then the full Stop
  void start_failed(const std::string& text);
  // start_failed with "Unknown midi file error." and, on the line after it, the reason.
  void midi_failed(const std::string& reason);
  // Why the MIDI library's last load or song failed, `otherwise` when it does not say.
  std::string midi_library_failure(const std::string& otherwise);
  void guarded_start(const std::function<void()>& start);
  void close_file_players();
  void stop_midi_song();
  void stop_playing_route();         // every route back to rest before another entry starts
  void probe_file_players(PlaybackRoute route);
  bool file_player_opened(PlaybackRoute route);  // the route's player holds its file open
  // The file player's start took: it plays, or a short file was already delivered whole to the output.
  bool file_player_started();
  void open_and_start_entry(PlaybackRoute route);  // sFileName in the route's player, from its start
  std::uint32_t ogg_length_seconds();
  bool prepare_cd_entry(int index, void (TForm1Player::*fail)());
  // Writes the entry's path as the one line of the MidiPathFile (and of LBoxMidiPath); returns the file's
  // name (empty, and nothing written, without a temporary folder).
  std::string write_midi_path_file(int index);
  bool load_midi_entry(int index);
  void play_selected_entry();
  void play_cd_entry();
  void play_decode_entry();
  void play_midi_entry();
  void midi_start_check();
  void play_file_player_entry(PlaybackRoute route);
  void start_lyrics_timer();
  void unmute_file_player();  // its switch on; the muted start's silence in the output dropped
  void bind_decode_events();
  void decode_done();
  // The damage the reader met in the entry that plays (the decode route's, else the file player's), told
  // once when the entry has played to its end.
  void tell_entry_damage();
  std::string entry_damage_;  // what the decode route's reader met in the entry that plays
  // The route of entry `index` by what its bytes hold where they tell, else by its name; sExt is set to the
  // extension it is played by and entry_content_ to what it holds. A file holding audio of a kind without a
  // reader has no route (Unknown).
  PlaybackRoute choose_entry_route(int index);
  // After a start's failure text: the file's name and what it holds (" The file "x.mp3" holds ...").
  std::string entry_content_reason() const;
  AudioContent entry_content_;
  forms::Timer midi_start_watch_{"MidiStartWatch", 2000};  // a MIDI song that does not start
  std::mt19937 random_{std::random_device{}()};
  bool decode_events_bound_ = false;
  bool decode_pending_ = false;  // WaveOutPConv decodes the entry being started, or its done event is on its way
  void abandon_decode();         // that decode stopped, its part-written file deleted
 public:
  void seed_random(std::uint32_t seed) { random_.seed(seed); }  // tests draw a known sequence
 private:

  // transport and track end: private part
  void hook_track_end_events();  // the players' events to the detectors
  void hook_cd_route_events(TCdRouteComponents& cd);  // the CD output's

  // device settings: private part. The give_ steps hand the chosen devices and format to chains just made
  // or, from the handlers, to chains that exist.
  void give_play_device(TSigPlaybackChain& chain);  // SigAudioOut on the chosen device, opened
  void give_record_device(TSigRecordingChain& chain);
  void give_record_format(TSigRecordingChain& chain);
  void prepare_cd_route(TCdRouteComponents& cd);  // a CD route just made: drive, device, volume, events
  // The record format the rate, bits and buffer handlers chose (0: none chosen yet).
  struct RecordFormat {
    std::uint32_t rate = 0;
    std::uint16_t bits = 0;
    std::uint32_t buffer_size = 0;
  } record_format_;
  bool any_route_paused() const;
  bool track_change_refused() const;  // Next and Previous do nothing
  // A track change that waits on work going on by itself (the entry's decode, a CD track or a MIDI song
  // not yet sounding): Next and Previous count, leaving the entry being prepared.
  bool entry_in_preparation() const;
  void release_file_players();          // both players closed and cleared before a track change
  void disable_loggers();
  void stop_display_reset();  // the lyrics and display part of the route reset; Stop runs it alone
  void play_out_ended_entry();  // a file entry that reached its end is heard to its last sample
  // The longest a track end waits for the rest of its entry to be played (ms).
  static constexpr std::uint32_t kLongestPlayOutMs = 5000;

  // volume, equaliser, seek and level meters: private part
  void bind_volume_equaliser_seek_keys();
  void hook_level_meters(WindowComponents& components);
  void give_volumes(WindowComponents& components);
  void give_band_gains(TSigPlaybackChain& chain);
  // The position bar set to a player's progress report. The report was sent some blocks ago, so the
  // player is already past it: the bar's change is no seek, even while Ctrl is held.
  void show_play_position(std::int64_t end, std::int64_t current);
  bool showing_play_position_ = false;
  // Samples per step of the position bar: 1, or more for an entry longer than the bar's 32-bit range.
  std::int64_t play_position_step_ = 1;
  // The gains the equaliser bars last gave their bands, 1.0 each until a bar moves.
  std::array<double, 10> band_gains_ = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  // The meters' events are posted to the main thread; one that arrives after the window is gone finds
  // this token expired and does nothing.
  std::shared_ptr<int> meters_alive_ = std::make_shared<int>(0);

  // lyrics: private part
  void reset_lyrics_counters();             // sTxtCount, sSampCount "0", iTxtCount 0, PlayAKar off
  void show_lyrics_panel(bool with_sync);   // PanelKar in place of the equaliser and burner panel
  bool last_lyrics_pair_shown_ = false;     // the last pair of a file without a final line is highlighted
  void refuse_lyrics_file(const std::string& name, const std::string& reason);
  std::unordered_set<std::string> lyrics_refusals_shown_;  // file name + "\n" + reason, each named once
  void end_audio_lyrics();                  // the data file's lyrics are over: timer off, text cleared
  void highlight(int start, int length);    // the memo selection, focused while the panel shows
  void bind_lyrics_and_tray();

  // drive tray: private part
  void no_drive_message();
  void tray_line(const std::string& text, forms::Color color);  // the list's colour, then the line
  bool cd_input_busy();  // the CD reader of the CD route or of a conversion is reading
  bool eject_keeps_report_ = false;  // FinishEject's eject: the job's lines stay above the tray line

  // ---- what an ended instance left in its temporary folder (crash_recovery.cpp) ----
  // The recording and set-aside playlist of the instance whose folder this is are taken back, its
  // recorded part files removed. Only for this instance's own folder or one no instance holds.
  void recover_ended_instance(const std::string& folder);
  void recover_recording(const std::string& folder);
  void recover_temp_playlist(const std::string& folder);
  void recover_wave_writes(const std::string& folder);  // WAV and Ogg files it wrote in place, mended
  void note_recording_target();     // where the capture into the RecordTempFile was meant to go
  // The same for a recording whose conversion failed and that stays in the RecordTempFile (rec_.kept_target):
  // the next start recovers it, and says so.
  void note_kept_recording();
  // Moves a recording that could not become `target` where recovered recordings go, as "Recovered
  // recording YYYY-MM-DD HH-MM.wav": the target's folder, else the RippedFiles folder, else temp_folder.
  // Returns where it is now; empty when none took it.
  std::string keep_recovered_recording(const std::string& file, const std::string& target,
                                       const std::string& temp_folder);
  // The WAV or Ogg target a recorder writes in place (wave_write_note.h, ogg_recording_note.h).
  void note_recording_in_place();
  // Saves a text file of the user's, noted in this instance's temporary folder (noted_save.h).
  void save_text_file(const StringList& lines, const std::string& path);
  // The part file of a job's target, recorded in this instance's temporary folder. Throws FileError
  // naming the folder and why when the window holds none or it cannot take the record: no job runs
  // unrecorded.
  PartFile job_part_file(const std::string& target);
  void note_temp_playlist_owner();  // the set-aside playlist's file and marks

  // recording: private part
  void rec_keep_or_clear();        // the Record command's "keep the armed target or clear it"
  void rec_clear_loggers();        // both recorders' file names cleared
  void rec_idle_status();          // " FileName: " in maroon
  void rec_apply_devices();        // CBoxSRate's and CBoxBits' OnChange, 50 ms apart
  void rec_conversion_failed(const std::string& reason);
  void rec_converter_done(TAudioOutput& Sender);
  void rec_converter_progress(TAudioOutput& Sender);
  void rec_after_close();          // Stop or the replayed double-click once a closing has ended
  // Moves the temporary recording beside target as NAME.wav (" (2)", " (3)" when taken), else where
  // recovered recordings go; the new path. When nothing takes it, it stays (keep_temp) and that is the
  // path answered.
  std::string rec_keep_recording(const std::string& target);
  void rec_show_failure(const std::string& reason, const std::string& kept);
  void rec_delete_temp_file();     // the RecordTempFile, unless it holds a kept recording
  struct RecRun {
    std::string target;     // the target of the running conversion (the dialog's name is cleared then)
    PartFile part;          // what the converter writes; renamed to target when it finishes
    bool events_bound = false;
    // The RecordTempFile holds a recording that could not be moved (meant for kept_target): nothing
    // deletes or records over it, and the next start recovers it.
    bool keep_temp = false;
    std::string kept_target;
    JobRecord in_place_note;  // the WAV or Ogg target being recorded in place; removed once it is closed
  } rec_;
  struct RipRun {
    std::string entry_name;  // display name of the entry being converted
    PartFile part;           // what the writer writes; renamed to sRippedName when it finishes
    int failures = 0;
    // The user's playlist binding before the run, given back with the playlist.
    std::string list_name, save_dialog_name;
    bool list_opened = false, list_change = false;
    int selected = -1;
  } rip_;

  // start: private part
  // Audio files named on the command line (a desktop's "open with"), added after the start playlist.
  std::vector<std::string> start_audio_files_;
  void append_start_audio_files();

  void create_controls();
  void bind_handlers();
  void run_open_command();
  // Adds a chosen CD track; false after its message, which ends with refusal_note (the conversion's
  // choice names there the files it then leaves out).
  bool open_cda_file(const std::string& file_name, const std::string& refusal_note = "");
  void set_playlist_change_flags();
  void append_entry(std::string display, std::string path, std::string drive, std::string track);
  // The lower-case extensions (with the dot) of the files the playlist takes besides CD tracks.
  static bool accepted_audio_extension(const std::string& extension);
  void wait_ticks(std::uint32_t ms);

  void apply_settings(const std::vector<std::string>& lines);
  void run_device_handler(bool has_layer, void (TForm1Player::*handler)(Control&), Control& sender);
  void select_device_from_setting(forms::ComboBox& combo, int index);

  TextEncoding settings_encoding_ = TextEncoding::Utf8;
  // The playlist lines read in the old code page and their bytes: SaveList writes a line it still holds
  // as it was read (playlist_file.cpp).
  LineBytes playlist_line_bytes_;
  AppEnvironment environment_;
  NoDevices no_devices_;
  TForm2Prop* form2_ = nullptr;
  TForm3About* form3_ = nullptr;
  TForm4Warning* form4_ = nullptr;
};

// Names of the fixed lists and texts the handlers share.
inline constexpr const char* kMsgBusy = "Sorvin is busy, please try again later.";
inline constexpr const char* kMsgInvalidPlaylist = "Invalid playlist file.";
inline constexpr const char* kMsgNoDrive = "There is no optical disc drive installed on your computer.";
inline constexpr const char* kTrayEjected = "The disc tray is ejected.";

}  // namespace sorvin::app

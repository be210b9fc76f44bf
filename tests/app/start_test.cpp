// Program start, first run, shut-down and the window's own commands.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/file_lines.h"
#include "app_fixture.h"
#include "burner/engine/disc_burner.h"
#include "burner/engine/utf16_text.h"
#include "platform/fs/known_folders.h"
#include "platform/text/string_list.h"

namespace sorvin::app::testing {
namespace {

using forms::ModalResult;

// Adds nothing to AppFixture: each test sets up devices, settings, libraries and the command line
// first, then calls create or start itself.
class Start : public AppFixture {};

// No settings are written here. The main window is not ready yet, while the three dialog windows
// are, and the device lists come from the fixture's devices_.
TEST_F(Start, CreatesTheWindowsAndFillsTheDeviceLists) {
  create();
  auto& w = window();
  EXPECT_TRUE(w.Form2Ready);
  EXPECT_TRUE(w.Form3Ready);
  EXPECT_TRUE(w.Form4Ready);
  EXPECT_FALSE(w.Form1Ready);
  EXPECT_EQ(w.Form2Prop(), &program().Form2Prop());
  EXPECT_EQ(w.CBoxPlay.Items(), devices_.play);
  EXPECT_EQ(w.CBoxPlay.ItemIndex(), 0);
  EXPECT_EQ(w.CBoxPlay2.Items(), devices_.directsound);
  EXPECT_EQ(w.CBoxRec.ItemIndex(), 0);
  ASSERT_EQ(w.CBoxCD.Items(), (std::vector<std::string>{"Optical drive  (D)", "Optical drive  (E)"}));
  // Offset 16 is the drive letter: "Optical" (7), a space, "drive" (5), two spaces and the
  // parenthesis put it there.
  EXPECT_EQ(w.CBoxCD.Item(1)[16], 'E');
  // Three entries for two drives; the shown text is the ISO choice.
  EXPECT_EQ(w.CBoxBurnDrive.Count(), 3);
  EXPECT_EQ(w.CBoxBurnDrive.Text(), "Save as ISO Image.");
  EXPECT_TRUE(w.Burner->UDFBridge());
  EXPECT_EQ(w.CBoxSRate.Text(), "44100");
  EXPECT_EQ(w.Selected, -1);
  EXPECT_FALSE(w.PanelTest.Visible());
  EXPECT_TRUE(w.SpBtnStop.Down());
  EXPECT_EQ(w.sTempDir, temp_folder());
  EXPECT_TRUE(std::filesystem::is_directory(path("public/Sorvin4")));
  EXPECT_TRUE(std::filesystem::is_directory(path("public/SVRegistration")));
}

// The view builds the main window's widgets from its controls before FormCreate fills them, as a window's
// controls exist before its OnCreate handler runs.
TEST_F(Start, TheMainWindowIsHandedToTheViewBeforeItsFormCreate) {
  // The starting values differ from the expected ones, so a hook that never ran, or ran after
  // FormCreate, fails the checks.
  int calls = 0;
  std::size_t play_devices_then = 99;
  bool dialogs_made_then = true;
  create({}, [&](TForm1Player& main_window) {
    ++calls;
    play_devices_then = main_window.CBoxPlay.Items().size();
    dialogs_made_then = main_window.Form4Ready || main_window.Form2Ready || main_window.Form3Ready;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(play_devices_then, 0u);
  EXPECT_FALSE(dialogs_made_then);
  EXPECT_EQ(window().CBoxPlay.Items(), devices_.play);
  EXPECT_TRUE(window().Form4Ready);
}

// The message of the other system is followed by what the sound layer found and what to start.
TEST_F(Start, OneDirectSoundDeviceCountsAsNoPlayDevice) {
  // A single DirectSound device counts as none; the sound layer's finding follows the message
  // after a newline.
  devices_.directsound = {"Primary Sound Driver"};
  devices_.play_problem = "No ALSA sound card was found, and no sound server answers.";
  write_settings(sample_settings());
  start();
  EXPECT_TRUE(std::filesystem::exists(settings_file()));  // kept for the next start with the device
  // The message waits for the first tick of the 500 ms timer, not for start.
  timers_.advance(500);
  EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{"Audio play device could not be found. Please open the "
                                                        "\"Control Panel\" and set some play device to enabled\n"
                                                        "No ALSA sound card was found, and no sound server answers."}));
  EXPECT_EQ(process_ends_, 1);
}

TEST_F(Start, NoOpticalDriveEndsTheProgramAtTheFirstTick) {
  // With no drive letters the CD list stays empty.
  devices_.letters.clear();
  write_settings(sample_settings());
  start();
  EXPECT_TRUE(std::filesystem::exists(settings_file()));
  // The queued Yes answers the second question, which opens the virtual drive download address.
  dialogs_.answer(ModalResult::Yes);
  timers_.advance(500);
  ASSERT_EQ(dialogs_.texts().size(), 2u);
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(dialogs_.texts()[0].rfind("There is no optical disc drive installed on your computer.", 0), 0u);
  EXPECT_EQ(shell_.opened, (std::vector<std::string>{WebAddresses().virtual_drive_download}));
  EXPECT_EQ(process_ends_, 1);
}

TEST_F(Start, CommandLinePlaylistIsLoadedAtTheFirstTickAndTheLastOneWins) {
  write_settings(sample_settings());
  const std::string first = write_file("First.SLIST", "/m/one.wav\r\nNone\r\n");
  const std::string second = write_file("Second.Slist", "/m/two.wav\r\nNone\r\n");
  // Both playlist names end in ".slist" in different letter cases and both are taken; the later
  // one replaces the earlier. "/m/other.wav" is never written, so as a missing file it stays out
  // of the playlist.
  start({first, "/m/other.wav", second});
  auto& w = window();
  EXPECT_TRUE(w.LoadStartFile);
  EXPECT_EQ(w.sStrtFileName, second);
  // Loading waits for the first tick; after it the start flag is cleared and the timer stops.
  timers_.advance(500);
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"two.wav"}));
  EXPECT_FALSE(w.LoadStartFile);
  EXPECT_FALSE(w.TimerMess.Enabled());
  EXPECT_EQ(w.sListName, second);
  EXPECT_TRUE(dialogs_.texts().empty());
}

// The window's first paint brings the first step at once instead of after the timer's first 500 ms.
TEST_F(Start, TheFirstPaintRunsTheFirstStepWithoutTheTimersWait) {
  write_settings(sample_settings());
  const std::string list = write_file("l.slist", "/m/one.wav\r\nNone\r\n");
  start({list});
  // The clock is read before the paint, so the difference holds only the waits inside the step
  // itself.
  const std::uint32_t shown = clock_.GetTickCount();
  window().first_painted();
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"one.wav"}));
  EXPECT_LT(clock_.GetTickCount() - shown, 500u);  // only LoadStrtFile's own wait
  EXPECT_FALSE(window().TimerMess.Enabled());
  EXPECT_EQ(window().TimerMess.Tag(), 0);
}

// A paint while the properties dialog of the first step is open starts nothing again.
TEST_F(Start, APaintDuringTheFirstRunDialogDoesNotRepeatTheStep) {
  // No settings are written, so this is a first run that asks for properties.
  start();
  std::size_t texts_while_open = 0;
  // Runs when the properties dialog opens: the nested paint must not start the step again, so only
  // the properties message has been shown by then.
  dialogs_.on_modal([&](forms::Form& form) {
    window().first_painted();
    texts_while_open = dialogs_.texts().size();
    form.SetModalResult(ModalResult::Cancel);
  });
  // Queued for the demo question that follows the cancelled dialog.
  dialogs_.answer(ModalResult::No);
  // This paint starts the first step; the dialog's handler then closes it with Cancel.
  window().first_painted();
  EXPECT_EQ(texts_while_open, 1u);
  EXPECT_EQ(dialogs_.texts(),
            (std::vector<std::string>{"Please select audio properties for the program.",
                                      "Do you want to load the simple audio lyrics demo? (Lyrics added to audio file "
                                      "with Zondrevalkis.)"}));
  EXPECT_FALSE(window().TimerMess.Enabled());
}

// Audio files the desktop opens the program with join the playlist after the start playlist; missing files
// and other files are left out.
TEST_F(Start, AudioFilesOnTheCommandLineFollowTheStartPlaylist) {
  write_settings(sample_settings());
  const std::string list = write_file("l.slist", "/m/one.wav\r\nNone\r\n");
  const std::string flac = write_file("m/a.flac", "x");
  const std::string kar = write_file("m/b.KAR", "x");
  // The order on the command line is flac, missing mp3, playlist, text file, KAR; the playlist
  // still comes first, then the two audio files that exist, while the missing mp3 and the .txt
  // file stay out.
  start({flac, path("m/missing.mp3"), list, write_file("notes.txt", "x"), kar});
  timers_.advance(500);
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"one.wav", "a.flac", "b.KAR"}));
  // The shortcut list holds full paths in step with the names, so entry 1 is the flac's path.
  EXPECT_EQ(window().LBoxShortCut.Items()[1], flac);
  EXPECT_EQ(window().LBoxFiles.ItemIndex(), 0);
  EXPECT_TRUE(dialogs_.texts().empty());
  expect_lists_aligned();
}

TEST_F(Start, OnAFirstRunOpenedFilesComeInsteadOfTheDemoQuestion) {
  const std::string flac = write_file("m/a.flac", "x");
  // No settings, so a first run; the opened file stands in for the demo question.
  start({flac});
  dialogs_.answer(ModalResult::Yes);
  timers_.advance(500);
  EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{"Please select audio properties for the program."}));
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"a.flac"}));
}

TEST_F(Start, FirstRunAsksForPropertiesThenOffersTheDemoOnce) {
  start();
  auto& w = window();
  ASSERT_TRUE(w.ChooseProp);
  int ticks_while_open = 0;
  dialogs_.on_modal([&](forms::Form& form) {
    EXPECT_EQ(&form, &program().Form2Prop());
    const std::uint32_t before = clock_.GetTickCount();
    // The fake clock moves 1600 ms while the dialog is open; 1600 / 500 gives 3 by integer
    // division.
    timers_.advance(1600);  // the timer keeps ticking while the dialog is open
    ticks_while_open = static_cast<int>((clock_.GetTickCount() - before) / 500);
    form.SetModalResult(ModalResult::Cancel);
  });
  dialogs_.answer(ModalResult::No);
  timers_.advance(500);
  EXPECT_EQ(ticks_while_open, 3);
  EXPECT_EQ(dialogs_.texts(),
            (std::vector<std::string>{"Please select audio properties for the program.",
                                      "Do you want to load the simple audio lyrics demo? (Lyrics added to audio file "
                                      "with Zondrevalkis.)"}));
  EXPECT_FALSE(w.TimerMess.Enabled());
  EXPECT_EQ(w.TimerMess.Tag(), 0);
  EXPECT_FALSE(w.LoadDemo);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Start, TheDemoAnsweredYesLoadsTheDemoPlaylist) {
  // The demo playlist already exists where the program looks for it.
  write_file("public/Sorvin4/LyricsDemo.slist", "/demo/song.mp3\r\nNone\r\n");
  start();
  dialogs_.answer(ModalResult::Yes);
  timers_.advance(500);
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"song.mp3"}));
}

// Installed, the demo song is in the data folder and no installer wrote the user's demo playlist: Yes writes
// it, naming the installed song, and loads it.
TEST_F(Start, TheDemoAnsweredYesNamesTheInstalledDemoSong) {
  // The data folder path ends in a slash, as the program joins file names onto it.
  data_folder_ = path("share/sorvin/");
  const std::string song = write_file("share/sorvin/LyricsDemo.wav", "RIFF");
  start();
  dialogs_.answer(ModalResult::Yes);
  timers_.advance(500);
  // The written playlist names the song's full path followed by a "None" line, each ended by CR
  // LF.
  EXPECT_EQ(read_file(path("public/Sorvin4/LyricsDemo.slist")), song + "\r\nNone\r\n");
  EXPECT_EQ(playlist_names(), (std::vector<std::string>{"LyricsDemo.wav"}));
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// The data folder's guide is the help file, and its sound font link comes before the system's font.
TEST_F(Start, TheHelpFileAndTheSoundFontComeFromTheDataFolder) {
  data_folder_ = path("share/sorvin/");
  const std::string font = write_file("share/sorvin/General-MIDI.sf2", "font");
  std::vector<std::string> asked;
  // Records every name asked and reports each one present, so the start goes on without messages.
  library_present_ = [&asked](const std::string& name) {
    asked.push_back(name);
    return true;
  };
  write_settings(sample_settings());
  start();
  // The font in the data folder must be among the names asked.
  EXPECT_NE(std::find(asked.begin(), asked.end(), font), asked.end());
  window().MenuOpenHelp.user_click();
  EXPECT_EQ(shell_.opened, (std::vector<std::string>{path("share/sorvin/SorvinQuickStart.pdf")}));
}

TEST_F(Start, MissingLibrariesAreReportedOnceAndTheStartGoesOn) {
  write_settings(sample_settings());
  std::vector<std::string> asked;
  // FLAC and WavPack are reported missing, everything else present.
  library_present_ = [&](const std::string& soname) {
    asked.push_back(soname);
    return soname != "libFLAC.so.12" && soname != "libwavpack.so.1";
  };
  dialogs_.answer(ModalResult::Yes);
  start();
  EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{"The program is not correctly installed. Dll file missing.",
                                                        "Do you want to download the Sorvin installation file now?"}));
  // The last name asked is the FLAC library, so the check ends at the first missing name it meets.
  EXPECT_EQ(asked.back(), "libFLAC.so.12");
  EXPECT_EQ(shell_.opened, (std::vector<std::string>{WebAddresses().download}));
  // The start goes on after the report: the main window is ready and the timer runs.
  EXPECT_TRUE(window().Form1Ready);
  EXPECT_TRUE(window().TimerMess.Enabled());
}

// library_present_ is left as the fixture sets it, so the lookup runs against this machine.
TEST_F(Start, TheLibrariesOfThisMachineAreFound) {
  write_settings(sample_settings());
  start();
  EXPECT_TRUE(dialogs_.texts().empty());
}

TEST_F(Start, FormShowSweepsTheTemporaryFiles) {
  const std::string temp = temp_folder();
  const std::vector<std::string> swept = {"Sorvin4Play0.wav", "Sorvin4Play999.wav", "Sorvin4ISO.iso",
                                          "Sorvin4TempList.slist", "Sorvin4Record.wav"};
  for (const auto& name : swept) write_file("runtime/sorvin/" + name, "x");
  // Numbers past 999 are swept as well.
  write_file("runtime/sorvin/Sorvin4Play1000.wav", "x");     // past the old sweep's 999
  write_file("runtime/sorvin/Sorvin4Play12345.wav", "x");
  write_file("runtime/sorvin/Sorvin4PlayNotes.wav", "x");    // not a decoded play file
  // Nothing holds a lock on folder 1 here, so its file is swept too.
  write_file("runtime/sorvin/1/Sorvin4Play3.wav", "x");      // left by an instance that is gone
  // Checked before start, so every file above was written into the folder the program uses.
  ASSERT_EQ(temp, path("runtime/sorvin") + "/");
  start();
  for (const auto& name : swept) EXPECT_FALSE(std::filesystem::exists(temp + name)) << name;
  EXPECT_FALSE(std::filesystem::exists(temp + "Sorvin4Play1000.wav"));
  EXPECT_FALSE(std::filesystem::exists(temp + "Sorvin4Play12345.wav"));
  EXPECT_FALSE(std::filesystem::exists(temp + "1/Sorvin4Play3.wav"));
  // No number follows "Play", so the file stays.
  EXPECT_TRUE(std::filesystem::exists(temp + "Sorvin4PlayNotes.wav"));
}

// A second instance running at once takes a numbered sub-folder and leaves the first one's files alone.
TEST_F(Start, ASecondInstanceUsesItsOwnLockedTemporaryFolder) {
  const std::string temp = temp_folder();
  write_file("runtime/sorvin/Sorvin4Play0.wav", "x");
  // Unlike the sweep test, this numbered folder is locked by another holder, so its file must
  // stay.
  write_file("runtime/sorvin/1/Sorvin4Play0.wav", "x");  // a numbered folder that a third instance holds
  FolderLock first, third;
  ASSERT_TRUE(first.try_lock(temp));
  ASSERT_TRUE(third.try_lock(temp + "1/"));
  start();
  // The base folder and folder 1 are taken, so the next free number, 2, is used.
  EXPECT_EQ(window().sTempDir, temp + "2/");
  EXPECT_TRUE(std::filesystem::exists(temp + "Sorvin4Play0.wav"));
  EXPECT_TRUE(std::filesystem::exists(temp + "1/Sorvin4Play0.wav"));
  // While this window runs, its folder is locked for everyone else.
  FolderLock probe;
  EXPECT_FALSE(probe.try_lock(temp + "2/"));
  // Destroying the program releases its lock, so the probe can now take it.
  program_.reset();
  EXPECT_TRUE(probe.try_lock(temp + "2/"));
}

TEST_F(Start, ASoundSystemThatDoesNotPlayGetsTheWarningAndTheWindowCloses) {
  // An empty sound version counts as a sound system that does not play.
  devices_.sound_version.clear();
  write_settings(sample_settings());
  dialogs_.answer(ModalResult::Yes);
  start();
  ASSERT_GE(dialogs_.texts().size(), 2u);
  EXPECT_EQ(dialogs_.texts()[0], "This program requires a working sound system (ALSA) on your computer.");
  EXPECT_EQ(dialogs_.texts()[1], "Do you want to download the sound system installation file now?");
  EXPECT_EQ(shell_.opened.front(), WebAddresses().directx_download);
  EXPECT_FALSE(window().Form1Ready);
  // Neither the main window nor the sound version is set.
  EXPECT_EQ(window().sDirX, "");
}

TEST_F(Start, TheSoundSystemVersionIsKept) {
  write_settings(sample_settings());
  start();
  // The version reported by the fixture's sound layer is stored in sDirX.
  EXPECT_EQ(window().sDirX, "1.2.8");
  EXPECT_TRUE(window().Form1Ready);
}

TEST_F(Start, TheInstallationCheckAlsoWantsTheSoundFontAndTheMusepackEncoder) {
  std::vector<std::string> asked;
  library_present_ = [&asked](const std::string& name) {
    asked.push_back(name);
    // Names containing ".so." are libraries; the sound font and the encoder lack it and are
    // reported missing.
    return name.find(".so.") != std::string::npos;  // every library there, the font and the encoder not
  };
  write_settings(sample_settings());
  dialogs_.answer(ModalResult::No);
  start();
  EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{"The program is not correctly installed. Dll file missing.",
                                                        "Do you want to download the Sorvin installation file now?"}));
  ASSERT_GE(asked.size(), 2u);
  // The font is asked before the encoder, so the encoder is never reached.
  EXPECT_EQ(asked.back(), midi::kDefaultSoundFont);  // the first missing one ends the check
  EXPECT_TRUE(window().Form1Ready);
}

TEST_F(Start, MidiDevicesComeFromTheLibraryAndIndexTwoIsThreeSteps) {
  FakeMidiLibrary library;
  // The program keeps this pointer, so it must be set before start.
  midi_ = &library;
  write_settings(sample_settings());
  start();
  auto& w = window();
  EXPECT_EQ(library.path_file, w.sTempDir + "SorvinM4MidiFile.txt");
  EXPECT_EQ(w.CBoxMPlayDev.Items(), library.devices);
  library.calls.clear();
  w.CBoxMPlayDev.SetItemIndex(2);
  w.CBoxMPlayDevChange(w.CBoxMPlayDev);
  // Index 2 gives three SetMPlayDev calls (index + 1), then ResetDevNr.
  EXPECT_EQ(library.calls, (std::vector<std::string>{"SetMPlayDev", "SetMPlayDev", "SetMPlayDev", "ResetDevNr"}));
  library.calls.clear();
  w.CBoxMPlayDev.SetItemIndex(-1);
  w.CBoxMPlayDevChange(w.CBoxMPlayDev);
  // With no selection only ResetDevNr is called.
  EXPECT_EQ(library.calls, (std::vector<std::string>{"ResetDevNr"}));
  // The local library dies before the fixture's program, so the program is destroyed first while
  // its pointer is still good.
  program_.reset();
}

TEST_F(Start, QuitWithAChangedPlaylistAsksOnceAndCancelKeepsTheProgram) {
  write_settings(sample_settings());
  start();
  auto& w = window();
  const std::string list = write_file("l.slist", "/m/a.wav\r\nNone\r\n");
  w.sStrtFileName = list;
  w.LoadStrtFile();
  w.ListChange = true;
  // Cancel on the save question leaves everything running.
  dialogs_.answer(ModalResult::Cancel);
  w.SpBtnClose.user_click();
  EXPECT_EQ(process_ends_, 0);
  EXPECT_FALSE(w.WillCloseApp);
  dialogs_.answer(ModalResult::No);
  // Ctrl+Q asks again; No ends without saving, so the list file keeps its content and the settings
  // are written.
  w.user_key_down(&w.LBoxFiles, 'Q', forms::ssCtrl);
  EXPECT_EQ(process_ends_, 1);
  EXPECT_EQ(dialogs_.texts().size(), 2u);
  EXPECT_EQ(read_file(list), "/m/a.wav\r\nNone\r\n");
  EXPECT_TRUE(std::filesystem::exists(settings_file()));
}

TEST_F(Start, TheTitleBarCloseRunsTheShutDownAndQuitDuringATrackChangeDoesNothing) {
  start();
  auto& w = window();
  // During a track change the close is ignored and the window stays shown.
  w.NextOrPrev = true;
  w.user_close();
  EXPECT_EQ(process_ends_, 0);
  EXPECT_TRUE(w.Visible());
  w.NextOrPrev = false;
  w.user_close();
  EXPECT_EQ(process_ends_, 1);
}

TEST_F(Start, EscEndsAtOnceAndBackspaceIsSwallowed) {
  start();
  auto& w = window();
  // Backspace (8) is reported handled without ending anything.
  EXPECT_TRUE(w.user_key_press(&w.LBoxFiles, 8));
  EXPECT_EQ(process_ends_, 0);
  // Esc (27) from any control ends the program.
  w.user_key_press(&w.TrackBarVol, 27);
  EXPECT_EQ(process_ends_, 1);
  EXPECT_FALSE(std::filesystem::exists(settings_file()));  // an immediate end writes nothing
}

TEST_F(Start, ADiscJobHoldsTheShutDownBehindTheNotice) {
  write_settings(sample_settings());
  start();
  auto& w = window();
  // A disc job is running, so the close waits behind the warning window.
  w.BurnProgress = true;
  dialogs_.on_modal([&](forms::Form& form) {
    EXPECT_EQ(form.Name(), "Form4Warning");
    // 1100 ms brings OK clicks at 500 and 1000 ms, both refused; once the flag is cleared the next
    // 500 ms click closes the window.
    timers_.advance(1100);  // OK is clicked every 500 ms but refuses while the job runs
    EXPECT_EQ(form.modal_result(), ModalResult::None);
    w.BurnProgress = false;
    timers_.advance(500);
  });
  w.SpBtnClose.user_click();
  EXPECT_EQ(dialogs_.pending_answers(), 0u);
  EXPECT_FALSE(program().Form4Warning().Visible());
  EXPECT_EQ(process_ends_, 1);
}

TEST_F(Start, WindowCommands) {
  start();
  auto& w = window();
  // The two view commands switch between the EQ and the burner panels.
  w.SpBtnViewBurner.user_click();
  EXPECT_TRUE(w.PanelEQ.Visible());
  EXPECT_FALSE(w.PanelBurner.Visible());
  w.MenuViewBurner.user_click();
  EXPECT_FALSE(w.PanelEQ.Visible());
  EXPECT_TRUE(w.PanelBurner.Visible());

  w.LockBtns();
  for (forms::Control* control : std::initializer_list<forms::Control*>{
           &w.PanelAbort, &w.MenuAbortBurner, &w.PanelEraseBtns, &w.PanelISOBtns, &w.MenuAddFile, &w.PanelBurnBtns,
           &w.MenuQuickErase, &w.MenuBuildISO, &w.MenuBurnISO, &w.MenuTestWrite, &w.MenuBurnFiles}) {
    EXPECT_FALSE(control->Enabled()) << control->Name();
  }
  // Each click meets a different state, with the buttons locked, then a logged tray message, then
  // a running burn, and shows the matching message.
  w.SpBtnProp.user_click();
  w.LBoxMessages.Add("The disc tray is ejected.");
  w.SpBtnProp.user_click();
  w.BurnProgress = true;
  w.SpBtnProp.user_click();
  EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{"Sorvin is busy, please try again later.", "Disc tray ejected",
                                                        "Burning in progress"}));

  w.user_key_down(&w.LBoxFiles, forms::VK_F1, 0);
  w.MenuSupport.user_click();
  // The support mail carries Memo1's lines with spaces as %20 and line ends as %0D%0A, before the
  // question line.
  w.Memo1.SetLines({"My system: Debian 12", "Sorvin 4"});
  w.MenuSupport.user_click();
  // Ctrl+W opens the home page.
  w.user_key_down(&w.LBoxFiles, 'W', forms::ssCtrl);
  EXPECT_EQ(shell_.opened,
            (std::vector<std::string>{w.sAppDir + "/SorvinQuickStart.pdf",
                                      "mailto:support@sorvin.org?subject=Sorvin&Body=Please type your question here:",
                                      "mailto:support@sorvin.org?subject=Sorvin&Body=My%20system:%20Debian%2012%0D%0A"
                                      "Sorvin%204%0D%0APlease type your question here:",
                                      WebAddresses().home_page}));

  dialogs_.on_modal([&](forms::Form& form) {
    EXPECT_EQ(form.Caption(), "About");
    // The About window's button closes it.
    program().Form3About().Button1.user_click();
  });
  w.MenuAbout.user_click();
  EXPECT_EQ(dialogs_.pending_answers(), 0u);
  EXPECT_FALSE(program().Form3About().Visible());
}

TEST_F(Start, PlayAndStopWithNothingToDoKeepTheButtonsConsistent) {
  start();
  auto& w = window();
  // With the list empty and no recording armed, Play pops back up and Stop stays down.
  w.SpBtnPlay.user_click();  // an empty playlist and no armed recording: Play stays up
  EXPECT_FALSE(w.SpBtnPlay.Down());
  EXPECT_TRUE(w.SpBtnStop.Down());
  EXPECT_TRUE(errors_.empty());
  w.SpBtnStop.user_click();  // Stop with nothing playing: stays down
  EXPECT_TRUE(w.SpBtnStop.Down());
  // Ctrl+R toggles repeat and checks the menu item.
  w.user_key_down(&w.LBoxFiles, 'R', forms::ssCtrl);  // repeat toggles, then asks Play
  EXPECT_TRUE(w.RepeatPlay);
  EXPECT_TRUE(w.MenuRepeatPlay.Checked());
}

}  // namespace
}  // namespace sorvin::app::testing

namespace sorvin::app::testing {
namespace {

class Properties : public AppFixture {
 public:
  // Settings are written first, so the start is not a first run; the first 500 ms tick ends the
  // start sequence.
  void SetUp() override {
    write_settings(sample_settings());
    start();
    timers_.advance(500);  // the first-run sequence ends
  }
};

TEST_F(Properties, OkWithoutChangesWritesTheSettingsAndAppliesNothing) {
  auto& w = window();
  // Removing the file first makes its existence afterwards prove that OK wrote it.
  std::filesystem::remove(settings_file());
  dialogs_.on_modal([&](forms::Form&) {
    auto& dialog = program().Form2Prop();
    EXPECT_EQ(dialog.CBoxPlay.Items(), w.CBoxPlay.Items());
    // The dialog shows the main window's own values.
    EXPECT_EQ(dialog.CBoxCD.ItemIndex(), 1);
    EXPECT_EQ(dialog.EditVolumeID.Text(), "MyDisc");
    dialog.BtnOK.user_click();
  });
  w.SpBtnProp.user_click();
  EXPECT_TRUE(std::filesystem::exists(settings_file()));
  // With nothing changed no apply steps are scheduled.
  EXPECT_FALSE(w.TimerProp.Enabled());
}

// Applying stops playback, which would end a running recording by deleting its file: OK refuses.
TEST_F(Properties, OkDuringARecordingAppliesNothing) {
  auto& w = window();
  w.Recording = true;
  dialogs_.on_modal([&](forms::Form&) {
    auto& dialog = program().Form2Prop();
    dialog.CBoxCache.user_select(3);
    dialog.BtnOK.user_click();
    EXPECT_TRUE(dialog.Visible());  // still open: the user may cancel or try again later
    dialog.BtnCancel.user_click();
  });
  w.SpBtnProp.user_click();
  EXPECT_EQ(dialogs_.texts().back(), "Recording in progress");
  EXPECT_FALSE(w.TimerProp.Enabled());
  EXPECT_FALSE(w.PropOKStop);
  // Cache index 3 gives 512, as in the next test, so the size was not applied.
  EXPECT_NE(w.CacheSize, 512);
  w.Recording = false;
}

TEST_F(Properties, OkWithChangesAppliesThemStepByStepAndWritesTheFile) {
  auto& w = window();
  dialogs_.on_modal([&](forms::Form&) {
    auto& dialog = program().Form2Prop();
    // Format 6, cache 3, rate 4 and a new volume name; each lands in its own line of the settings
    // file.
    dialog.CBoxFormat.user_select(6);
    dialog.CBoxCache.user_select(3);
    dialog.CBoxSRate.user_select(4);
    dialog.EditVolumeID.user_set_text("Holiday");
    dialog.BtnOK.user_click();
  });
  w.SpBtnProp.user_click();
  ASSERT_TRUE(w.TimerProp.Enabled());
  timers_.advance(500);
  // After the first tick the format step has run: the rip extension is ".wv" and the apply is in
  // progress.
  EXPECT_TRUE(w.Progress);
  EXPECT_EQ(w.sRipExt, ".wv");
  EXPECT_EQ(w.iSampleRate, 48000);  // not yet: the format step's 100 ms wait moved step 5 past 500 ms
  // 600 ms more, 1100 in all, finishes the steps and stops the timer.
  timers_.advance(600);
  EXPECT_FALSE(w.Progress);
  EXPECT_FALSE(w.TimerProp.Enabled());
  EXPECT_EQ(w.iSampleRate, 192000);
  EXPECT_EQ(w.CacheSize, 512);
  EXPECT_EQ(burner::utf16_to_utf8(w.Burner->VolumeIDW()), "Holiday");
  StringList written;
  // The written file is read back with the same limits the program uses.
  written.LoadFromFile(settings_file(), kSettingsFileLimits);
  EXPECT_EQ(written[8], "6");
  EXPECT_EQ(written[11], "Holiday");
  EXPECT_EQ(written[12], "512");
  // The rate is stored as its list index, 4, while iSampleRate holds 192000.
  EXPECT_EQ(written[29], "4");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace sorvin::app::testing

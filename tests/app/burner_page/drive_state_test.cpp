// The burner page's drive and disc state: panels, menu items, colours and lines by drive and disc, the
// status-line rule, the size and free-space lines, the drive information listing.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/burner_page/burner_texts.h"
#include "page_fixture.h"
#include "platform/scsi/medium_kind.h"
#include "platform/scsi/recorded_layout.h"
#include "platform/text/number_rules.h"

namespace sorvin::app::testing {
namespace {

using forms::clMaroon;
using forms::clRed;

// Adds nothing to PageFixture; each test passes its own media to start().
class DriveState : public PageFixture {};

// A CD-RW (or another medium) with one closed session of 300 blocks that leaves the disc appendable.
void record_cdrw_session(const std::filesystem::path& folder, const char* medium = "mtCDRW") {
  // The layout is built for the named medium kind and serialized into the drive folder, beside the
  // data file.
  scsi::RecordedLayout layout(*scsi::medium_kind_by_name(medium));
  layout.record_write(0, 300);
  layout.close_session(true);
  std::ofstream(folder / "medium.layout") << layout.serialize();
  // 300 blocks of 2048 bytes, that is 614,400 bytes of filler, match the blocks recorded in the
  // layout.
  std::ofstream(folder / "medium.data", std::ios::binary) << std::string(300 * 2048, 'x');
}

TEST_F(DriveState, PanelsMenusColoursAndLinesFollowTheDriveAndDisc) {
  const std::string ready = "Sorvin burner is ready.";
  // Each row is one drive: the medium it holds, the message colour, and the lines expected after
  // choosing it. An empty medium name is an empty tray.
  struct Row {
    const char* medium;
    forms::Color colour;
    std::vector<std::string> lines;
  } rows[] = {
      {"mtCDR", clMaroon, {ready}},
      {"mtCDRW", clMaroon, {ready}},  // with a session: erasable
      {"mtDVDPLUSRW", clMaroon, {ready}},
      {"mtDVDR", clMaroon, {ready}},
      {"audio", clRed, {"The inserted disc is not writable.", "Only ISO image file building is possible."}},
      // A CD-R with a session that can take more: writable to the drive, not to this page.
      {"mtCDR", clRed, {"The inserted disc already holds sessions; Sorvin burner writes blank discs only.",
                        "Only ISO image file building is possible."}},
      {"", clRed, {ready, "Drive empty or tray ejected.", "Only ISO image file building possible."}},
  };
  std::vector<std::string> media;
  for (const Row& row : rows) media.push_back(row.medium);
  // Drive 1 is the CD-RW row and drive 5 is the second CD-R row. Only these two get a recorded
  // session, which is what the comments on those rows describe.
  std::filesystem::create_directories(drive_folder(1));
  record_cdrw_session(drive_folder(1));
  std::filesystem::create_directories(drive_folder(5));
  record_cdrw_session(drive_folder(5), "mtCDR");
  // Each row's medium becomes one drive, so drive i has the letter 'D' + i and row 6 is drive J.
  start(media);
  // The engine is asked about drive 1 directly, to show that its CD-RW session makes the disc
  // erasable before the window's view is checked.
  ASSERT_EQ(engine().SelectDevice(1), true);
  EXPECT_GT(engine().SessionsOnDisc(), 0);
  EXPECT_TRUE(engine().Erasable());
  auto& w = window();
  ASSERT_EQ(w.CBoxCD.Count(), 7);
  // The burn-drive box has one entry more than the drive box: the image entry at its end.
  ASSERT_EQ(w.CBoxBurnDrive.Count(), 8);
  EXPECT_EQ(w.CBoxBurnDrive.Item(7), "Save as ISO Image.");
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(rows[i].medium);
    w.CBoxCD.user_select(i);
    // Choosing in the drive box moves the burn-drive box to the same index.
    EXPECT_EQ(w.CBoxBurnDrive.ItemIndex(), i);
    EXPECT_EQ(w.DriveLetter, static_cast<char>('D' + i));
    EXPECT_EQ(w.DiscInDrv, std::string(rows[i].medium) != "");
    EXPECT_EQ(messages(), rows[i].lines);
    EXPECT_EQ(w.LBoxMessages.FontColor(), rows[i].colour);
    // Every burner control stays enabled on every row, the red ones included. No job runs, so the
    // abort panel and the abort menu item stay off.
    for (forms::Control* on : std::initializer_list<forms::Control*>{
             &w.PanelEraseBtns, &w.PanelEjectBtns, &w.PanelISOBtns, &w.PanelBurnBtns, &w.MenuAddFile,
             &w.MenuQuickErase, &w.MenuBuildISO, &w.MenuBurnISO, &w.MenuTestWrite, &w.MenuBurnFiles}) {
      EXPECT_TRUE(on->Enabled()) << on->Name();
    }
    EXPECT_FALSE(w.PanelAbort.Enabled());
    EXPECT_FALSE(w.MenuAbortBurner.Enabled());
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A DVD-R whose burn was killed: an open reserved track with 480 blocks written, in an open session.
TEST_F(DriveState, ASessionAnInterruptedBurnLeftOpenIsNamedAndTheBurnRefusesThatDisc) {
  std::filesystem::create_directories(drive_folder(0));
  // A track of 9920 blocks is reserved and 480 of its blocks written, with neither the track nor
  // the session closed.
  scsi::RecordedLayout layout(*scsi::medium_kind_by_name("mtDVDR"));
  ASSERT_TRUE(layout.reserve_track(9920));
  layout.record_write(0, 480);
  // Serialized before start(), so the stored file can be compared byte for byte at the end.
  const std::string interrupted = layout.serialize();
  std::ofstream(drive_folder(0) / "medium.layout") << interrupted;
  std::ofstream(drive_folder(0) / "medium.data", std::ios::binary) << std::string(480 * 2048, 'x');
  start({"mtDVDR"});
  auto& w = window();
  w.CBoxCD.user_select(0);
  // The engine reports the disc as writable, yet the page shows the red interrupted-session lines
  // and later refuses the burn.
  EXPECT_TRUE(engine().Writable()) << "the drive can take more after the open session: so says sorvin-drive info";
  EXPECT_TRUE(engine().LastSessionInterrupted());
  EXPECT_EQ(messages(), (std::vector<std::string>{"The disc holds a session that an interrupted burn left open.",
                                                  "Only ISO image file building is possible."}));
  EXPECT_EQ(w.LBoxMessages.FontColor(), clRed);
  add_files({write_file("music/one.wav", 1000)});
  w.SpBtnBurn.Click();
  // The refusal box joins the not-empty sentence and the session line with a newline.
  EXPECT_EQ(dialogs_.texts().back(),
            "The disc in Optical drive  (D) is not empty. Please insert a writable disc and try again.\n"
            "The disc holds a session that an interrupted burn left open.");
  EXPECT_FALSE(w.BurnProgress);
  std::ifstream stored(drive_folder(0) / "medium.layout");
  // An unchanged layout file shows that the refused burn wrote no block.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), std::istreambuf_iterator<char>()), interrupted)
      << "nothing was written";
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A drive that writes but cannot test-write burns like any other; only the test write is refused, with its
// box, and starts nothing.
TEST_F(DriveState, ADriveThatCannotTestWriteBurnsAndRefusesOnlyTheTestWrite) {
  std::filesystem::create_directories(drive_folder(0));
  // The faults file takes one key=value setting per line; no_test_write=1 makes the drive refuse a
  // test write.
  std::ofstream(drive_folder(0) / "faults") << "no_test_write=1\nbackground_polls=0\n";
  start({"mtCDR"});
  auto& w = window();
  w.CBoxCD.user_select(0);
  // The drive lacks the capability the engine checks, yet the page still shows the ready line in
  // maroon and enables every control.
  EXPECT_FALSE(engine().DeviceCan(41));
  EXPECT_EQ(messages(), (std::vector<std::string>{"Sorvin burner is ready."}));
  EXPECT_EQ(w.LBoxMessages.FontColor(), clMaroon);
  for (forms::Control* on : std::initializer_list<forms::Control*>{
           &w.PanelEraseBtns, &w.PanelEjectBtns, &w.PanelISOBtns, &w.PanelBurnBtns, &w.MenuAddFile, &w.MenuQuickErase,
           &w.MenuBuildISO, &w.MenuBurnISO, &w.MenuTestWrite, &w.MenuBurnFiles}) {
    EXPECT_TRUE(on->Enabled()) << on->Name();
  }
  add_files({write_file("a.wav", 1000)});
  // The log is cleared so that the only box seen afterwards is the test-write refusal.
  dialogs_.clear_log();
  w.SpBtnTestWrt.Click();
  EXPECT_EQ(dialogs_.texts(), (std::vector<std::string>{"Selected drive is unable to do test-write."}));
  EXPECT_FALSE(w.BurnProgress);
  EXPECT_FALSE(w.BldISO);
  EXPECT_FALSE(engine().job_running());
  // No layout file exists because the drive has recorded nothing.
  EXPECT_FALSE(std::filesystem::exists(drive_folder(0) / "medium.layout")) << "nothing was written";
  w.SpBtnBurn.Click();
  ASSERT_TRUE(finish_job());
  const auto lines = messages();
  // Exactly one start line shows that the burn ran once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Writing to disc. Start."), 1) << ::testing::PrintToString(lines);
  w.SpBtnCloseDrive.Click();  // the burn opened the tray
  EXPECT_EQ(engine().SessionsOnDisc(), 1) << "burnt for real";
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

// A drive that writes nothing (a reader) offers only ejecting, adding files and building an image.
TEST_F(DriveState, ADriveThatCannotWriteOffersOnlyEjectAddingAndImageBuilding) {
  start({"mtCDR"});
  auto& w = window();
  w.CBoxCD.user_select(0);
  // Clearing WriteInfo and dc, then running CheckBurnerDev again, makes the page treat the
  // selected drive as one that writes nothing. The ready line from the selection stays first.
  engine().Device.ModePage2A.WriteInfo = 0;
  engine().Device.dc = {};
  w.CheckBurnerDev();
  // This wording ends in "building possible.", unlike the "building is possible." of the
  // unwritable-disc lines; both are checked as they stand.
  EXPECT_EQ(messages(), (std::vector<std::string>{"Sorvin burner is ready.", "Virtual or not supported optical drive.",
                                                 "Only ISO image file building possible."}));
  EXPECT_EQ(w.LBoxMessages.FontColor(), clRed);
  for (forms::Control* on :
       std::initializer_list<forms::Control*>{&w.PanelEjectBtns, &w.PanelISOBtns, &w.MenuAddFile, &w.MenuBuildISO}) {
    EXPECT_TRUE(on->Enabled()) << on->Name();
  }
  for (forms::Control* off : std::initializer_list<forms::Control*>{
           &w.PanelAbort, &w.PanelEraseBtns, &w.PanelBurnBtns, &w.MenuAbortBurner, &w.MenuQuickErase, &w.MenuBurnISO,
           &w.MenuTestWrite, &w.MenuBurnFiles}) {
    EXPECT_FALSE(off->Enabled()) << off->Name();
  }
}

TEST_F(DriveState, TheStatusLineIsAddedOnlyWhenItDiffersFromTheLastLine) {
  start({"mtCDR"});
  auto& w = window();
  // With UpdateProg set, a second identical check adds no line. A different last line lets the
  // ready line be added again, giving 3 lines.
  w.UpdateProg = true;
  w.CheckBurnerDev();
  w.CheckBurnerDev();
  EXPECT_EQ(messages(), (std::vector<std::string>{"Sorvin burner is ready."}));
  w.LBoxMessages.Add("Writing done. Elapsed time: 0min 1s.");
  w.CheckBurnerDev();
  EXPECT_EQ(messages().back(), "Sorvin burner is ready.");
  EXPECT_EQ(messages().size(), 3u);
}

TEST_F(DriveState, ChoosingTheImageEntryChangesNothing) {
  start({"mtCDR"});
  auto& w = window();
  w.CBoxCD.user_select(0);
  w.LBoxMessages.Add("marker");
  // With one drive, the burn-drive box holds the drive at 0 and the image entry at 1, so this
  // picks the image entry. The marker stays last and the burn buttons stay enabled.
  w.CBoxBurnDrive.user_select(1);
  EXPECT_EQ(messages().back(), "marker");
  EXPECT_TRUE(w.PanelBurnBtns.Enabled());
}

TEST_F(DriveState, WithoutAnyDriveTheNoDriveLinesShowAndEveryBurnerCommandIsLocked) {
  // The fixture's program is dropped and a new one is built by hand, not through create(). Its
  // environment holds only the program path, the fake device lists and an end hook, with no media
  // arguments.
  program_ = nullptr;
  AppEnvironment environment;
  environment.command_line.push_back("/usr/bin/sorvin");
  environment.devices = &devices_;
  // end_process counts the call and throws, so a process end inside the program unwinds out of it
  // instead of returning.
  environment.end_process = [this] {
    ++process_ends_;
    throw ProcessEnded();
  };
  program_ = std::make_unique<Program>(std::move(environment));
  auto& w = window();
  // No drive reaches the drive box, so even the eject panel is locked along with every burn
  // command.
  EXPECT_EQ(w.CBoxCD.Count(), 0);
  w.CheckBurnerDev();
  EXPECT_EQ(messages(), (std::vector<std::string>{"There is no optical disc drive installed on your computer.",
                                                 "Burner is not ready!"}));
  EXPECT_EQ(w.LBoxMessages.FontColor(), clRed);
  for (forms::Control* off : std::initializer_list<forms::Control*>{
           &w.PanelEjectBtns, &w.PanelAbort, &w.PanelEraseBtns, &w.PanelISOBtns, &w.PanelBurnBtns, &w.MenuAddFile,
           &w.MenuQuickErase, &w.MenuBuildISO, &w.MenuBurnISO, &w.MenuTestWrite, &w.MenuBurnFiles}) {
    EXPECT_FALSE(off->Enabled()) << off->Name();
  }
}

TEST_F(DriveState, SizeAndFreeSpaceLines) {
  start({"mtDVDR", "audio", "mtDVDPLUSRW"});
  auto& w = window();
  // Three files of 100 MiB give 300 MiB, which times 1.0019 shows as 300.57MB.
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
    const auto file = path(std::string("music/") + name);
    std::filesystem::create_directories(path("music"));
    std::ofstream(file).close();
    std::filesystem::resize_file(file, 100u * 1024 * 1024);  // sparse: no 300 MiB written
    w.LBoxBurnShortCut.Add(file);
    w.LBoxBurnList.Add(name);
  }
  w.LBoxBurnShortCut.Add(path("music"));  // a folder adds nothing
  w.LBoxBurnList.Add("music");
  w.CBoxCD.user_select(0);
  w.GetFileSize();
  // For the DVD-R the lines are: the ready line, free space, required space, and a count of 4 list
  // entries with the folder included.
  EXPECT_EQ(messages(), (std::vector<std::string>{"Sorvin burner is ready.", "Writable free disc space: 4,482.63MB",
                                                 "Required writable free disc space about: 300.57MB",
                                                 "Sum of added files: 4"}));
  w.CBoxCD.user_select(1);  // a pressed disc with its session
  w.GetFileSize();
  // The audio disc's two red lines come first, so its free-space line is at index 2 and shows 0MB.
  EXPECT_EQ(messages()[2], "Writable free disc space: 0MB");
  // A formatted DVD+RW reports one session whatever it holds: its real free space is shown.
  w.CBoxCD.user_select(2);
  w.GetFileSize();
  EXPECT_EQ(messages()[1], "Writable free disc space: 4,482.63MB");

  w.LBoxBurnShortCut.Clear();
  w.LBoxBurnList.Clear();
  w.GetFileSize();
  // With an empty list only the status line remains; the size lines need at least one entry.
  EXPECT_EQ(messages(), (std::vector<std::string>{"Sorvin burner is ready."}));
}

TEST(BurnerTexts, NumberFormsAndElapsedTimes) {
  using burner_page::format_number;
  // Blocks divided by 512 give MiB, since 512 blocks of 2048 bytes make one MiB: 2295000 / 512 =
  // 4482.421875, shown as 4,482.42.
  EXPECT_EQ(format_number(2295000 / 512.0, 2, true), "4,482.42");
  EXPECT_EQ(format_number(300 * 1.0019, 2, true), "300.57");
  EXPECT_EQ(format_number(0, 2, true), "0.00");
  EXPECT_EQ(format_number(1234567.891, 2, true), "1,234,567.89");
  // Rounding comes before grouping: 999.995 becomes 1000.00 and then gains its separator.
  EXPECT_EQ(format_number(999.995, 2, true), "1,000.00");
  EXPECT_EQ(format_number(7056, 0, true), "7,056");
  EXPECT_EQ(format_number(12.5, 2, false), "12.50");
  // Milliseconds are shown as whole minutes and seconds. 59,999 drops its part of a second, and
  // 3,725,000 stays at 62 minutes with no hours.
  EXPECT_EQ(burner_page::elapsed_text(90'000), "1min 30s");
  EXPECT_EQ(burner_page::elapsed_text(59'999), "0min 59s");
  EXPECT_EQ(burner_page::elapsed_text(3'725'000), "62min 5s");
  EXPECT_EQ(burner_page::status_text(3), "Backgroung format.");
  EXPECT_EQ(burner_page::medium_name(10), "mtDVDPLUSRW");
}

TEST_F(DriveState, InformationListingNamesTheDiscAndEveryCapability) {
  start({"mtDVDPLUSRW"});
  auto& w = window();
  w.SpBtnInfo.Click();
  const auto lines = messages();
  // 14 disc lines come first, then 28 capability lines at indices 14 to 41.
  ASSERT_EQ(lines.size(), 14u + 28u);
  EXPECT_EQ(lines[0], "Is TestUnitReady? True");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "DISC IN DRIVE IS mtDVDPLUSRW");
  EXPECT_EQ(lines[3], "IS DISC Erasable? True");
  EXPECT_EQ(lines[5], "SessionsOnDisc: 1");
  EXPECT_EQ(lines[7], "GetFreeBlocksOnDisc: 4,482.63 MB");
  // Only the speed line's prefix and its " KB/s" suffix are fixed; the number between them is not
  // checked.
  EXPECT_EQ(lines[8].rfind("GetMaxWriteSpeed:  ", 0), 0u);
  EXPECT_EQ(lines[8].substr(lines[8].size() - 5), " KB/s");
  EXPECT_EQ(lines[14].rfind("DEVICE CAPABLE OF DC_TEST_WRITE? ", 0), 0u);
  EXPECT_EQ(lines[41], "DEVICE CAPABLE OF WRITE_BDRE? True");
  EXPECT_EQ(w.LBoxMessages.FontColor(), clMaroon);
}

TEST_F(DriveState, DiskInDriveUpperCasesAndRefusesNonLetters) {
  start({"mtCDR", ""});
  auto& w = window();
  // The lowercase letter is upper-cased and finds drive D with its disc; drive E has an empty
  // tray.
  EXPECT_TRUE(w.DiskInDrive('d'));
  EXPECT_FALSE(w.DiskInDrive('E'));
  EXPECT_FALSE(w.DiskInDrive('Q'));  // no such drive
  // A non-letter throws EConvertError rather than returning false.
  EXPECT_THROW(w.DiskInDrive('1'), EConvertError);
}

}  // namespace
}  // namespace sorvin::app::testing

// The drive tray over virtual drives: eject takes out only the chosen drive's CD rows and its disc,
// close brings the disc back and reads the drive afresh; the engine's eject leaves the same state; a
// burn ends with the tray open and its report kept; the job progress bar's colours.
#include <gtest/gtest.h>

#include <algorithm>

#include "audio/cd/cd_player.h"
#include "page_fixture.h"
#include "platform/drives/drive_registry.h"

namespace sorvin::app::testing {
namespace {

// The fixture adds a fixed five-row playlist and a test for whether a registry drive has a disc.
class Tray : public PageFixture {
 public:
  // A file row, then two CD-track rows of each drive (drive fields "0" and "1").
  void fill_playlist() {
    auto& w = window();
    // The four list boxes are parallel, so each row adds one item to every list to keep their
    // indices aligned.
    const auto row = [&](const std::string& name, const std::string& path, const std::string& drive,
                         const std::string& track) {
      w.LBoxFiles.Add(name);
      w.LBoxShortCut.Add(path);
      w.LBoxCDdrive.Add(drive);
      w.LBoxCDTracknr.Add(track);
    };
    row("song.wav", path("song.wav"), "None", "0");
    row("Drive D - Track01", "D:\\Track01.cda", "0", "01");
    row("Drive E - Track01", "E:\\Track01.cda", "1", "01");
    row("Drive D - Track02", "D:\\Track02.cda", "0", "02");
    row("Drive E - Track02", "E:\\Track02.cda", "1", "02");
    // Row 4 is "Drive E - Track02", so the selection sits on a row that the eject of drive E
    // removes.
    w.SelectPlaylistRow(4);
    w.Selected = 4;
  }
  bool holds_disc(int drive) { return !drives::drive_registry().cd_audio_source(drive).empty(); }
};

// With drive E (index 1) chosen, rows 2 and 4 go, leaving three rows. The selection falls back to
// row 0.
TEST_F(Tray, EjectTakesOutOnlyThatDrivesRowsAndDiscAndCloseBringsItBack) {
  start({"audio", "audio"});
  auto& w = window();
  w.CBoxCD.user_select(1);
  fill_playlist();
  ASSERT_TRUE(holds_disc(1));
  w.SpBtnOpenDrive.Click();
  EXPECT_EQ(w.LBoxFiles.Items(), (std::vector<std::string>{"song.wav", "Drive D - Track01", "Drive D - Track02"}));
  EXPECT_EQ(w.LBoxCDdrive.Items(), (std::vector<std::string>{"None", "0", "0"}));
  EXPECT_EQ(w.LBoxShortCut.Count(), 3);
  EXPECT_EQ(w.LBoxCDTracknr.Count(), 3);
  EXPECT_EQ(w.Selected, 0);
  EXPECT_EQ(w.LBoxFiles.ItemIndex(), 0);
  EXPECT_EQ(messages(), (std::vector<std::string>{"The disc tray is ejected."}));
  EXPECT_EQ(w.LBoxMessages.FontColor(), forms::clMaroon);
  EXPECT_FALSE(w.PanelBurnBtns.Enabled()) << "the burner commands are locked while the tray is open";
  EXPECT_FALSE(holds_disc(1)) << "an open tray holds no disc";
  TCDPlayer ejected;
  ejected.CurrentDrive(1);
  // A fresh player on the ejected drive sees no tracks; the count may be zero or negative.
  EXPECT_LE(ejected.TracksCount(), 0);
  EXPECT_FALSE(w.DiskInDrive('E'));
  EXPECT_TRUE(holds_disc(0)) << "the other drive keeps its disc";
  // The ejected drive's track, added again, cannot be shown: an empty drive lists no track files.
  w.LBoxFiles.Add("Drive E - Track01");
  w.LBoxShortCut.Add("E:\\Track01.cda");
  w.LBoxCDdrive.Add("1");
  w.LBoxCDTracknr.Add("01");
  const std::size_t shown = dialogs_.texts().size();
  w.LBoxFiles.user_select(3);
  ASSERT_EQ(dialogs_.texts().size(), shown + 1);
  EXPECT_EQ(dialogs_.texts().back(), "The file \"Track01.cda\" could not be found!");
  for (forms::ListBox* list : {&w.LBoxFiles, &w.LBoxShortCut, &w.LBoxCDdrive, &w.LBoxCDTracknr}) list->Delete(3);

  std::vector<int> visited;
  // Records every item-index change of the drive box while the tray closes.
  const forms::Subscription watch = w.CBoxCD.subscribe([&](forms::Control&, forms::Change what) {
    if (what == forms::Change::ItemIndex) visited.push_back(w.CBoxCD.ItemIndex());
  });
  w.SpBtnCloseDrive.Click();
  EXPECT_EQ(visited, (std::vector<int>{0, 1})) << "the neighbour is visited, then the chosen drive again";
  const auto lines = messages();
  EXPECT_EQ(lines.back(), "The disc tray is closed.") << "the drive check's lines come before it";
  EXPECT_EQ(w.LBoxMessages.FontColor(), forms::clMaroon);
  EXPECT_EQ(w.CBoxCD.ItemIndex(), 1);
  EXPECT_EQ(w.CBoxBurnDrive.ItemIndex(), 1);
  EXPECT_EQ(w.DriveLetter, 'E');
  EXPECT_TRUE(holds_disc(1));
  EXPECT_TRUE(w.DiskInDrive('E'));
  TCDPlayer player;
  player.CurrentDrive(1);
  EXPECT_EQ(player.TracksCount(), 1) << "its tracks can be read and played again";
  // The streamed message, and so `errors_.front()`, is evaluated only when the expectation fails,
  // that is, when `errors_` is not empty.
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Tray, EngineEjectLeavesTheSameStateAndCloseBringsTheDiscBack) {
  start({"audio"});
  auto& w = window();
  w.CBoxCD.user_select(0);
  // The engine's own eject of drive 0 is used instead of the button; the message list is then set
  // to the line a button eject leaves.
  ASSERT_TRUE(engine().EjectMedium(false));
  EXPECT_FALSE(holds_disc(0));
  EXPECT_FALSE(w.DiskInDrive('D'));
  w.LBoxMessages.Clear();
  w.LBoxMessages.Add("The disc tray is ejected.");
  w.SpBtnCloseDrive.Click();
  EXPECT_TRUE(holds_disc(0));
  EXPECT_TRUE(w.DiskInDrive('D'));
  EXPECT_EQ(messages().back(), "The disc tray is closed.");
  EXPECT_EQ(w.CBoxCD.ItemIndex(), 0);
}

TEST_F(Tray, EjectAndCloseStandStillWhileTheWindowIsBusy) {
  start({"audio", "audio"});
  auto& w = window();
  w.CBoxCD.user_select(0);
  // Each case names a window flag through a pointer to member, sets it, clicks, then clears it.
  // The disc, the five rows and the message list must all be unchanged.
  struct Case {
    const char* name;
    bool TForm1Player::*flag;
    bool close_too;  // the close command stands still too (a track change does not stop it)
  };
  const Case cases[] = {{"disc job", &TForm1Player::BurnProgress, true},
                        {"track change", &TForm1Player::NextOrPrev, false},
                        {"conversion", &TForm1Player::Ripping, true}};
  for (const Case& c : cases) {
    fill_playlist();
    w.LBoxMessages.SetItems({"Sorvin burner is ready."});
    w.*c.flag = true;
    w.SpBtnOpenDrive.Click();
    if (c.close_too) w.SpBtnCloseDrive.Click();
    w.*c.flag = false;
    EXPECT_TRUE(holds_disc(0)) << c.name;
    EXPECT_EQ(w.LBoxFiles.Count(), 5) << c.name;
    EXPECT_EQ(messages(), (std::vector<std::string>{"Sorvin burner is ready."})) << c.name;
    for (forms::ListBox* list : {&w.LBoxFiles, &w.LBoxShortCut, &w.LBoxCDdrive, &w.LBoxCDTracknr}) list->Clear();
  }
  // Conversion is the last case run, so the stop button is still down from its eject click.
  EXPECT_TRUE(w.SpBtnStop.Down()) << "during a conversion the eject click stops it";

  // An item index of -1 means no drive is chosen, so each of the two clicks shows the no-drive
  // text once.
  w.CBoxCD.SetItemIndex(-1);
  dialogs_.clear_log();
  w.SpBtnOpenDrive.Click();
  w.SpBtnCloseDrive.Click();
  ASSERT_EQ(dialogs_.texts().size(), 2u);
  for (const auto& text : dialogs_.texts()) {
    EXPECT_EQ(text.rfind("There is no optical disc drive installed on your computer.", 0), 0u) << text;
  }
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

TEST_F(Tray, ABurnEndsWithTheTrayOpenAndItsReportKept) {
  start({"mtCDR"});
  auto& w = window();
  w.CBoxCD.user_select(0);
  add_files({write_file("one.wav", 3000), write_file("two.flac", 5000, 'k')});
  w.SpBtnBurn.Click();
  // Waits for the writing phase, when no image is being built but a disc job runs, so that the bar
  // colour is read while writing.
  ASSERT_TRUE(pump_until([&] { return !w.BldISO && w.BurnProgress; }));
  EXPECT_EQ(w.ProgressBurner.BarColor(), 8421631) << "writing to a disc";
  ASSERT_TRUE(finish_job());
  const auto lines = messages();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "The disc tray is ejected.");
  // Exactly one report line must remain, and the tray line must come after it.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.rfind("Writing done. Elapsed time: ", 0) == 0; }),
            1)
      << "the report stays above the tray line: " << ::testing::PrintToString(lines);
  EXPECT_FALSE(w.DiskInDrive('D'));
  EXPECT_TRUE(w.PanelEjectBtns.Enabled());

  w.SpBtnCloseDrive.Click();
  EXPECT_TRUE(w.DiskInDrive('D')) << "the written disc comes back";
  EXPECT_EQ(messages().back(), "The disc tray is closed.");

  // An image build does not eject; its bar has the image colour.
  dialogs_.choose({path("backup")});
  w.SpBtnBuildISO.Click();
  EXPECT_EQ(w.ProgressBurner.BarColor(), 16764789);
  ASSERT_TRUE(finish_job());
  EXPECT_TRUE(w.DiskInDrive('D'));
  EXPECT_NE(messages().back(), "The disc tray is ejected.");
  EXPECT_TRUE(errors_.empty()) << errors_.front();
}

}  // namespace
}  // namespace sorvin::app::testing

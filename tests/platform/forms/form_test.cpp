// Form behaviour: key routing (shortcuts, key preview, swallowed keys), modal shows through the
// dialog interface, scripted dialogs, cursor and audio-CD track entries.
#include <gtest/gtest.h>

#include "platform/exec/handler_boundary.h"
#include "platform/forms/cd_tracks.h"
#include "platform/forms/controls.h"
#include "platform/forms/scripted_dialogs.h"
#include "platform/forms/screen.h"

namespace sorvin::forms {
namespace {

// A main form with three file-menu shortcuts, Delete, Ctrl+Delete and Ctrl+D, and a list that
// receives keys.
struct Window : Form {
  Window() : Form("Form1Player", "Sorvin") { SetMenu(&menu); }
  MainMenu menu{"MainMenu", this};
  MenuItem file{"MenuFile", &menu, "File"};
  MenuItem close_file{"MenuCloseFile", &file, "CloseSelectedFile", VK_DELETE};
  MenuItem close_all{"MenuCloseAll", &file, "CloseAllFiles", make_shortcut(VK_DELETE, ssCtrl)};
  MenuItem hidden{"MenuDownDirectX", &file, "DownloadDirectX", make_shortcut('D', ssCtrl)};
  ListBox list{"LBoxFiles", this};
};

TEST(FormKeys, MenuShortcutsComeFirstThenPreviewThenTheControl) {
  Window window;
  std::vector<std::string> log;
  window.close_file.OnClick = [&](Control&) { log.push_back("del"); };
  window.close_all.OnClick = [&](Control&) { log.push_back("ctrl+del"); };
  window.hidden.SetVisible(false);
  // The hidden item's shortcut still fires, as the "hidden" log entry shows.
  window.hidden.OnClick = [&](Control&) { log.push_back("hidden"); };
  window.SetKeyPreview(true);
  // With KeyPreview set, the form sees each key before the focused control, and setting key to 0
  // swallows it.
  window.OnKeyDown = [&](Control&, std::uint16_t& key, ShiftState) {
    log.push_back("form " + std::to_string(key));
    if (key == 'X') key = 0;
  };
  window.list.OnKeyDown = [&](Control&, std::uint16_t& key, ShiftState) { log.push_back("list " + std::to_string(key)); };

  // Menu shortcuts are taken first: these keys reach neither the form preview nor the list.
  EXPECT_TRUE(window.user_key_down(&window.list, VK_DELETE, 0));
  EXPECT_TRUE(window.user_key_down(&window.list, VK_DELETE, ssCtrl));
  EXPECT_TRUE(window.user_key_down(&window.list, 'D', ssCtrl));
  // Ctrl alone matches no shortcut, so both preview and list see it (17), and false means nothing
  // took it.
  EXPECT_FALSE(window.user_key_down(&window.list, VK_CONTROL, ssCtrl));
  // The preview zeroes 'X' (88), so the list never sees it, yet the key still counts as taken.
  EXPECT_TRUE(window.user_key_down(&window.list, 'X', 0));
  window.close_file.SetEnabled(false);
  // A disabled item's shortcut is still taken; its handler is not run.
  EXPECT_TRUE(window.user_key_down(&window.list, VK_DELETE, 0));  // taken, not fired
  EXPECT_EQ(log, (std::vector<std::string>{"del", "ctrl+del", "hidden", "form 17", "list 17", "form 88"}));
  EXPECT_EQ(ShortCutToText(window.close_all.Shortcut()), "Ctrl+Del");
  EXPECT_EQ(ShortCutToText(VK_F9), "F9");
  EXPECT_EQ(ShortCutToText(make_shortcut('Q', ssCtrl)), "Ctrl+Q");
}

struct DialogFixture : ::testing::Test {
  ScriptedDialogs scripted;
  // Each test gets scripted dialogs, removed again at the end so no later test reaches them.
  DialogFixture() { install_dialogs(&scripted); }
  ~DialogFixture() override { install_dialogs(nullptr); }
};

struct About : Form {
  About() : Form("Form3About", "About") {}
  Button ok{"Button1", this, "OK"};
};

TEST_F(DialogFixture, ModalFormEndsWithTheButtonsResultAndOnCloseCanKeepItOpen) {
  About about;
  about.ok.SetModalResult(ModalResult::OK);
  bool allow_close = false;
  about.OnClose = [&](Control&, CloseAction& action) {
    if (!allow_close) action = CloseAction::None;
  };
  // The script runs while the modal form is shown. The first click is refused by OnClose, so the
  // modal result stays None; the second closes the form with the button's OK.
  scripted.on_modal([&](Form& form) {
    EXPECT_TRUE(form.Visible());
    about.ok.user_click();
    EXPECT_EQ(form.modal_result(), ModalResult::None);  // OnClose refused
    allow_close = true;
    about.ok.user_click();
  });
  EXPECT_EQ(about.ShowModal(), ModalResult::OK);
  EXPECT_FALSE(about.Visible());
  // With no script queued, a modal show closes at once with Cancel.
  EXPECT_EQ(about.ShowModal(), ModalResult::Cancel);  // unscripted: closed at once
}

TEST_F(DialogFixture, QuestionsFileDialogsAndTheSaveDialogsCloseEvent) {
  scripted.answer(ModalResult::Yes);
  EXPECT_EQ(MessageDlg("Do you want to save?", MsgDlgType::Confirmation, mbYesNoCancel), ModalResult::Yes);
  // Only one answer was queued, so this unanswered question throws logic_error, and its text is
  // still recorded.
  EXPECT_THROW(MessageDlg("Unasked?", MsgDlgType::Confirmation, mbYesNo), std::logic_error);
  ShowMessage("The list is empty.");
  EXPECT_EQ(scripted.texts(), (std::vector<std::string>{"Do you want to save?", "Unasked?", "The list is empty."}));

  OpenDialog open("OpenDlg");
  open.MultiSelect = true;
  // Chooses two files and filter index 2; FileName becomes the first chosen file.
  scripted.choose({"/a.wav", "/b.flac"}, 2);
  ASSERT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, "/a.wav");
  EXPECT_EQ(open.Files.size(), 2u);
  EXPECT_EQ(open.FilterIndex, 2);

  SaveDialog save("SaveRecDlg");
  int closes = 0;
  save.OnClose = [&](SaveDialog&) { ++closes; };
  scripted.cancel_file_dialog();
  EXPECT_FALSE(save.Execute());
  scripted.choose({"/x.flac"});
  EXPECT_TRUE(save.Execute());
  // OnClose fires on cancel and on accept alike, so 2.
  EXPECT_EQ(closes, 2);
}

TEST(Screen, CursorListenersSeeRealChanges) {
  std::vector<Cursor> seen;
  auto subscription = screen().subscribe([&](Cursor cursor) { seen.push_back(cursor); });
  // Setting the same cursor twice notifies once.
  screen().SetCursor(Cursor::HourGlass);
  screen().SetCursor(Cursor::HourGlass);
  screen().SetCursor(Cursor::Default);
  EXPECT_EQ(seen, (std::vector<Cursor>{Cursor::HourGlass, Cursor::Default}));
}

struct TwoDrives : CdTrackSource {
  // Each entry pairs a drive letter with its track count. E, with zero tracks, adds nothing, so
  // there are 2 + 0 + 12 = 14 entries.
  std::vector<CdDriveTracks> drives() const override { return {{'D', 2}, {'E', 0}, {'F', 12}}; }
};

TEST(CdTracks, EntriesComeFromTheInstalledSourceOnly) {
  // With no source installed there are no entries and no name is listed.
  EXPECT_TRUE(cd_track_entries().empty());
  EXPECT_FALSE(is_listed_cd_track("D:\\Track01.cda"));
  TwoDrives drives;
  install_cd_track_source(&drives);
  const auto entries = cd_track_entries();
  ASSERT_EQ(entries.size(), 14u);
  EXPECT_EQ(entries[0], "D:\\Track01.cda");
  EXPECT_EQ(entries[13], "F:\\Track12.cda");
  // Names use two-digit track numbers, and the CDA extension matches whatever its case. Track 13
  // on F, any track on E and an unpadded "Track1" do not match.
  EXPECT_TRUE(is_listed_cd_track("F:\\Track12.CDA"));
  EXPECT_FALSE(is_listed_cd_track("F:\\Track13.cda"));
  EXPECT_FALSE(is_listed_cd_track("E:\\Track01.cda"));
  EXPECT_FALSE(is_listed_cd_track("D:\\Track1.cda"));
  // Removed so that later tests do not reach the destroyed source.
  install_cd_track_source(nullptr);
}

}  // namespace
}  // namespace sorvin::forms

// The Qt side of the dialog interface and of the main-thread services: message boxes with the exact texts
// and buttons, the open dialog with its filters and CD-track entries, modal forms in a nested loop with
// the timers ticking, and the executor's queued calls.
#include "ui/qt/qt_dialogs.h"

#include "platform/exec/handler_boundary.h"
#include "platform/forms/cd_tracks.h"
#include "platform/forms/screen.h"
#include "ui/qt/qt_main_executor.h"
#include "ui/qt/qt_timer_service.h"
#include "ui/qt/qt_view.h"
#include "view_test_support.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace sorvin::ui {
namespace {

using forms::ModalResult;

// Each test gets a fresh Qt timer service and dialogs object, installed as the forms layer's
// globals. TearDown uninstalls them in the reverse order before the members are destroyed, so no
// later test finds a pointer to a destroyed object.
class QtDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forms::install_timer_service(&timers_);
    forms::install_dialogs(&dialogs_);
  }
  void TearDown() override {
    forms::install_dialogs(nullptr);
    forms::install_timer_service(nullptr);
  }

  QtTimerService timers_;
  QtView view_;
  // Members are built in declaration order, so view_ already exists when dialogs_ is given it.
  // Moving this line above view_ would pass a reference to an unbuilt view.
  QtDialogs dialogs_{view_};
};

// Answers the next message box with the given button after checking its text and buttons.
struct BoxSeen {
  QString title, text;
  // The set of standard buttons as Qt flags, so a test compares it with an OR of the expected
  // buttons.
  QMessageBox::StandardButtons buttons;
};

// Registers the reply before the box exists. When the next modal widget opens, the handler records
// its title, text and buttons into seen, then clicks press, which ends the modal and lets
// MessageDlg return. The pressed button must be one the box shows, since QMessageBox::button gives
// null for a button it lacks.
void answer_box(BoxSeen& seen, QMessageBox::StandardButton press) {
  testing::when_modal_opens([&seen, press](QWidget& widget) {
    auto* box = qobject_cast<QMessageBox*>(&widget);
    ASSERT_NE(box, nullptr);
    seen = {box->windowTitle(), box->text(), box->standardButtons()};
    box->button(press)->click();
  });
}

// The question holds quotes and angle brackets and must come back from the box character for
// character. A confirmation gets the title "Confirm" with exactly the buttons asked for.
// ShowMessage gets the title "Sorvin" and a lone Ok button.
TEST_F(QtDialogsTest, QuestionsShowTheExactTextAndAnswerTheButtonPressed) {
  BoxSeen seen;
  const std::string question = "Do you want to save changes to \" My <List>.slist \"?";
  answer_box(seen, QMessageBox::No);
  EXPECT_EQ(forms::MessageDlg(question, forms::MsgDlgType::Confirmation, forms::mbYesNoCancel), ModalResult::No);
  EXPECT_EQ(seen.text, QString::fromStdString(question));
  EXPECT_EQ(seen.title, "Confirm");
  EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);

  answer_box(seen, QMessageBox::Yes);
  EXPECT_EQ(forms::MessageDlg("Do you want to download the Sorvin installation file now?",
                              forms::MsgDlgType::Confirmation, forms::mbYesNo),
            ModalResult::Yes);
  EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);

  answer_box(seen, QMessageBox::Ok);
  forms::ShowMessage("The list is empty.");
  EXPECT_EQ(seen.text, "The list is empty.");
  EXPECT_EQ(seen.title, "Sorvin");
  EXPECT_EQ(seen.buttons, QMessageBox::Ok);
}

// Escape picks Cancel when the box has one; with only Yes and No it falls back to No.
TEST_F(QtDialogsTest, EscapeAnswersCancelOrNo) {
  for (const auto& [buttons, expected] : {std::pair{forms::mbYesNoCancel, ModalResult::Cancel},
                                          std::pair{forms::mbYesNo, ModalResult::No}}) {
    testing::when_modal_opens([](QWidget& widget) { QTest::keyClick(&widget, Qt::Key_Escape); });
    EXPECT_EQ(forms::MessageDlg("List name already exists!", forms::MsgDlgType::Confirmation, buttons), expected);
  }
}

// Drive D reports 0 tracks and E reports 3. The expected listing shows only E's header and its
// three tracks, so a drive with no tracks gets no entry.
class FakeDrives final : public forms::CdTrackSource {
 public:
  std::vector<forms::CdDriveTracks> drives() const override { return {{'D', 0}, {'E', 3}}; }
};

// Track names are built from drive letter and two-digit number, e.g. E with 3 tracks gives
// E:\Track01.cda to E:\Track03.cda. Selecting 01 and 03 and pressing CdTrackOpen ends the dialog.
// Files holds the chosen tracks in list order, FileName the first of them, and FilterIndex stays
// as set.
TEST_F(QtDialogsTest, OpenDialogOffersTheCdTracksAsCdaEntries) {
  FakeDrives drives;
  forms::install_cd_track_source(&drives);
  forms::OpenDialog dialog("OpenDlg");
  dialog.Filter = {{"AudioFiles", "*.wav;*.flac;*.cda;"}, {"PlayList (.slist)", "*.slist"}};
  dialog.FilterIndex = 1;
  dialog.MultiSelect = true;
  QStringList listed;
  testing::when_modal_opens([&listed](QWidget& widget) {
    auto* tracks = widget.findChild<QListWidget*>("CdTrackList");
    ASSERT_NE(tracks, nullptr);
    ASSERT_TRUE(tracks->isVisibleTo(&widget));
    // Row texts are trimmed first, so leading or trailing whitespace in a row does not affect the
    // comparison.
    for (int row = 0; row < tracks->count(); ++row) listed << tracks->item(row)->text().trimmed();
    for (int row = 0; row < tracks->count(); ++row) {
      const QString text = tracks->item(row)->text();
      if (text.endsWith("Track01.cda") || text.endsWith("Track03.cda")) tracks->item(row)->setSelected(true);
    }
    widget.findChild<QPushButton*>("CdTrackOpen")->click();
  });
  ASSERT_TRUE(dialog.Execute());
  forms::install_cd_track_source(nullptr);
  EXPECT_EQ(listed, (QStringList{"Audio CD (E:)", "E:\\Track01.cda", "E:\\Track02.cda", "E:\\Track03.cda"}));
  EXPECT_EQ(dialog.Files, (std::vector<std::string>{"E:\\Track01.cda", "E:\\Track03.cda"}));
  EXPECT_EQ(dialog.FileName, "E:\\Track01.cda");
  EXPECT_EQ(dialog.FilterIndex, 1);
}

// FilterIndex 2 opens on the playlist filter. The expected filters show how the model's patterns
// are turned into Qt form: "*.wav;*.cda;" becomes "(*.wav *.cda)", the trailing ';' giving no
// empty pattern. The second Execute is cancelled with Escape and must return false.
TEST_F(QtDialogsTest, OpenDialogReturnsTheChosenFileAndFilter) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string playlist = folder.filePath("Party.slist").toStdString();
  std::ofstream(playlist) << "x\r\n";
  forms::OpenDialog dialog("OpenDlg");
  dialog.Filter = {{"AudioFiles", "*.wav;*.cda;"}, {"PlayList (.slist)", "*.slist"}};
  dialog.FilterIndex = 2;
  dialog.InitialDir = folder.path().toStdString();
  bool cd_panel_shown = true;
  QStringList filters;
  testing::when_modal_opens([&](QWidget& widget) {
    auto* chooser = widget.findChild<QFileDialog*>("SorvinFileChooser");
    ASSERT_NE(chooser, nullptr);
    filters = chooser->nameFilters();
    // Without drives there is no CD list at all.
    cd_panel_shown = widget.findChild<QWidget*>("CdTrackPanel") != nullptr;
    chooser->selectFile(QStringLiteral("Party.slist"));
    // Accepting the chooser ends Execute with Party.slist selected; FileName must come back as the
    // full path in the folder.
    QMetaObject::invokeMethod(chooser, "accept");
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, playlist);
  EXPECT_EQ(dialog.FilterIndex, 2);
  EXPECT_FALSE(cd_panel_shown);
  EXPECT_EQ(filters, (QStringList{"AudioFiles (*.wav *.cda)", "PlayList (.slist) (*.slist)"}));

  testing::when_modal_opens([](QWidget& widget) { QTest::keyClick(widget.focusWidget(), Qt::Key_Escape); });
  EXPECT_FALSE(dialog.Execute());
}

// The timer is enabled before the dialog opens. Inside the modal handler three ticks must arrive
// while the dialog is still open, so the modal loop delivers timer events. Closing the window and
// pressing Escape must not end it; only BtnOK does, with OK, and the window is then hidden.
TEST_F(QtDialogsTest, ModalFormRunsUntilItsButtonEndsItAndTimersKeepTicking) {
  testing::TestDialog dialog;
  view_.add_form(dialog);
  dialog.TimerTick.SetEnabled(true);
  int ticks_while_open = 0;
  testing::when_modal_opens([&](QWidget& window) {
    EXPECT_EQ(window.objectName(), "FormDialog");
    EXPECT_EQ(window.windowTitle(), "Warning");
    // No border icons: the title bar offers no close button.
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    ASSERT_TRUE(testing::wait_until([&] { return dialog.ticks >= 3; }));
    ticks_while_open = dialog.ticks;
    window.close();  // ignored: the form has no close button
    QTest::keyClick(&window, Qt::Key_Escape);  // ignored as well
    QTest::mouseClick(window.findChild<QPushButton*>("BtnOK"), Qt::LeftButton);
  });
  EXPECT_EQ(dialog.ShowModal(), ModalResult::OK);
  EXPECT_GE(ticks_while_open, 3);
  EXPECT_FALSE(view_.view_of(dialog)->window()->isVisible());
  dialog.TimerTick.SetEnabled(false);
}

// The timer's first tick opens the dialog from inside its own handler. Later ticks re-enter that
// handler while ShowModal runs, and dialog_open routes them to the counting branch. The third
// nested tick ends the dialog, so ticks is 1 opening tick plus 3 nested ones, 4. The handler then
// disables the timer, which ends the wait.
TEST_F(QtDialogsTest, ATimerKeepsTickingInTheModalDialogItsOwnHandlerOpened) {
  testing::TestDialog dialog;
  forms::Timer timer("TimerMess", 15);
  int ticks = 0;
  int ticks_inside = 0;
  bool dialog_open = false;
  timer.OnTimer = [&](forms::Timer&) {
    ++ticks;
    if (dialog_open) {
      // The handler's own guard, as the start-up sequence tests the dialog's visibility.
      ++ticks_inside;
      if (ticks_inside == 3) dialog.SetModalResult(ModalResult::OK);
      return;
    }
    dialog_open = true;
    dialog.ShowModal();
    dialog_open = false;
    timer.SetEnabled(false);
  };
  // Should the nested ticks never come, this ends the dialog so the test fails instead of hanging.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] { dialog.SetModalResult(ModalResult::Cancel); });
  // A single shot at 3000 ms: if it ends the dialog, ticks_inside stays below 3 and the
  // expectation fails.
  guard.start(3000);
  timer.SetEnabled(true);
  ASSERT_TRUE(testing::wait_until([&] { return !timer.Enabled(); }));
  EXPECT_EQ(ticks_inside, 3);
  EXPECT_EQ(ticks, 4);
}

TEST(QtMainExecutorTest, PostsFromAnyThreadRunOnTheGuiThreadInOrder) {
  QtMainExecutor executor;
  std::vector<int> order;
  std::vector<bool> on_main;
  {
    // The jthread joins when this block ends, so all 50 posts are queued before the checks. They
    // run only when the GUI thread processes events, which the wait below allows. order proves
    // first-in first-out, on_main proves each ran on the GUI thread.
    std::jthread worker([&] {
      for (int i = 0; i < 50; ++i) {
        executor.post([&, i] {
          order.push_back(i);
          on_main.push_back(executor.is_main_thread());
        });
      }
    });
  }
  EXPECT_TRUE(executor.is_main_thread());
  ASSERT_TRUE(testing::wait_until([&] { return order.size() == 50; }));
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(std::count(on_main.begin(), on_main.end(), true), 50);

  // A posted function that throws ends in the error sink, not in the event loop.
  std::string reported;
  // The thrown exception's message must arrive in the sink. The sink is cleared at the end so
  // later tests do not write to this dead local.
  set_error_sink([&](const std::string& text) { reported = text; });
  executor.post([] { throw std::runtime_error("Invalid playlist file."); });
  executor.post([] { Abort(); });
  ASSERT_TRUE(testing::wait_until([&] { return !reported.empty(); }));
  EXPECT_EQ(reported, "Invalid playlist file.");
  set_error_sink({});
}

// Ticks 10 ms apart. The handler raises Tag on each tick and disables the timer on the third, so
// both ticks and Tag stop at 3. Re-enabling just before the timer's scope ends checks that
// destroying a running timer removes it from the service.
TEST(QtTimerServiceTest, TimersTickAtTheirIntervalAndStopWhenDisabled) {
  QtTimerService service;
  forms::install_timer_service(&service);
  {
    forms::Timer timer("TimerMess", 10);
    int ticks = 0;
    timer.OnTimer = [&](forms::Timer& sender) {
      ++ticks;
      sender.SetTag(sender.Tag() + 1);
      if (ticks == 3) sender.SetEnabled(false);
    };
    timer.SetEnabled(true);
    EXPECT_EQ(service.running_count(), 1u);
    ASSERT_TRUE(testing::wait_until([&] { return ticks == 3; }));
    // Six more 10 ms intervals, time enough for any tick that still came after the disable to
    // show.
    QTest::qWait(60);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(timer.Tag(), 3);
    EXPECT_EQ(service.running_count(), 0u);
    timer.SetEnabled(true);
  }
  // The destroyed timer was forgotten.
  EXPECT_EQ(service.running_count(), 0u);
  forms::install_timer_service(nullptr);
}

}  // namespace
}  // namespace sorvin::ui

namespace sorvin::ui {
namespace {

// HourGlass maps to Qt's wait cursor. Two HourGlass calls followed by one Default leave no
// override cursor, so the screen cursor acts as a state, not a count of pushes.
TEST(QtViewCursorTest, TheWindowCursorFollowsTheScreenCursor) {
  QtView view;
  forms::screen().SetCursor(forms::Cursor::HourGlass);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  forms::screen().SetCursor(forms::Cursor::HourGlass);
  forms::screen().SetCursor(forms::Cursor::Default);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace sorvin::ui

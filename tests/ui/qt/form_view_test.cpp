// The binding of the Qt widgets to the form model: model changes show in the widgets, and clicks, keys,
// shortcuts and selections reach the model's handlers, in the order the VCL rules give.
#include "ui/qt/form_view.h"

#include "ui/qt/level_meter.h"
#include "view_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

namespace sorvin::ui {
namespace {

using testing::TestForm;
using Log = std::vector<std::string>;

// The list's items and index are set on the model before FormView is built, so the widgets must
// take their first state from the model. The form is shown and its window activated so focus and
// key tests have an active window.
class FormViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form_.LBoxFiles.SetItems({"one.wav", "two.flac", "three.ogg"});
    form_.LBoxFiles.SetItemIndex(0);
    view_ = std::make_unique<FormView>(form_, nullptr);
    form_.Show();
    testing::show_and_activate(*view_->window());
  }

  // Finds a child widget by the model's name. A missing widget records a failure but still returns
  // null, so callers that dereference must be sure it exists.
  template <class W>
  W* widget(const char* name) {
    W* found = view_->window()->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Finds a menu action by model name without checking; callers assert on the result where needed.
  QAction* action(const char* name) { return view_->window()->findChild<QAction*>(QString::fromLatin1(name)); }

  // Waits until Qt has really moved the focus, then clears the log so the focus change's own
  // events do not count in what the test expects.
  void focus(QWidget* target) {
    target->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(testing::wait_until([&] { return QApplication::focusWidget() == target; }));
    form_.log.clear();
  }

  TestForm form_;
  std::unique_ptr<FormView> view_;
};

// Each listed model control has a widget under its model name. PanelTest and LBoxShortCut have
// none, not even an unregistered child. Tooltips carry the model's hints.
TEST_F(FormViewTest, DrawsEveryControlUnderItsModelNameExceptTheHiddenLists) {
  for (const char* name : {"PanelMain", "LBoxFiles", "CBoxFormat", "SpBtnPlay", "SpBtnStop", "SpBtnOpen",
                           "TrackBarVol", "ProgressBar", "GaugeAVol1", "Panel1", "MemoKar"}) {
    EXPECT_NE(view_->widget(name), nullptr) << name;
  }
  EXPECT_EQ(view_->window()->objectName(), "FormTest");
  EXPECT_EQ(view_->window()->windowTitle(), "Sorvin");
  EXPECT_EQ(view_->widget("PanelTest"), nullptr);
  EXPECT_EQ(view_->widget("LBoxShortCut"), nullptr);
  EXPECT_EQ(view_->window()->findChild<QWidget*>("LBoxShortCut"), nullptr);
  EXPECT_EQ(widget<QToolButton>("SpBtnOpen")->toolTip(), "OpenAudioFile/OpenPlaylist/OpenCDFile");
  EXPECT_EQ(widget<QListWidget>("LBoxFiles")->toolTip(), "SorvinPlayerFileList");
}

// Each model setter must reach its widget right away, with no event loop turn, and none of these
// changes may run a user handler.
TEST_F(FormViewTest, ModelChangesShowInTheWidgets) {
  auto* list = widget<QListWidget>("LBoxFiles");
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 0);
  form_.LBoxFiles.Add("four.mp3");
  form_.LBoxFiles.SetItemIndex(3);
  EXPECT_EQ(list->count(), 4);
  EXPECT_EQ(list->item(3)->text(), "four.mp3");
  EXPECT_EQ(list->currentRow(), 3);
  form_.LBoxFiles.Clear();
  EXPECT_EQ(list->count(), 0);
  EXPECT_TRUE(list->selectedItems().isEmpty());

  auto* combo = widget<QComboBox>("CBoxFormat");
  EXPECT_EQ(combo->currentText(), "Rip & Rec file format: Wave audio file");
  form_.CBoxFormat.SetItemIndex(1);
  EXPECT_EQ(combo->currentIndex(), 1);

  auto* stop = widget<QToolButton>("SpBtnStop");
  auto* play = widget<QToolButton>("SpBtnPlay");
  EXPECT_TRUE(stop->isChecked());
  form_.SpBtnPlay.SetDown(true);
  form_.SpBtnStop.SetDown(false);
  EXPECT_TRUE(play->isChecked());
  EXPECT_FALSE(stop->isChecked());

  auto* volume = widget<QSlider>("TrackBarVol");
  EXPECT_EQ(volume->orientation(), Qt::Vertical);
  EXPECT_EQ(volume->maximum(), 10000);
  // The slider starts at the model's position, 2000 of a 10000 range.
  EXPECT_EQ(volume->value(), 2000);
  form_.TrackBarVol.SetPosition(4500);
  form_.TrackBarVol.SetHint("PlayVolume: 55");
  EXPECT_EQ(volume->value(), 4500);
  EXPECT_EQ(volume->toolTip(), "PlayVolume: 55");

  form_.ProgressBar.SetPosition(40);
  EXPECT_EQ(widget<QProgressBar>("ProgressBar")->value(), 40);
  form_.GaugeAVol1.SetMaxValue(200);
  form_.GaugeAVol1.SetValue(150);
  auto* gauge = widget<LevelMeter>("GaugeAVol1");
  EXPECT_DOUBLE_EQ(gauge->value(), 150);
  EXPECT_DOUBLE_EQ(gauge->maximum(), 200);

  auto* panel = widget<QLabel>("Panel1");
  EXPECT_EQ(panel->text(), " FileName:");
  form_.Panel1.SetCaption(" FileName: two.flac");
  form_.Panel1.SetFontColor(forms::clMaroon);
  EXPECT_EQ(panel->text(), " FileName: two.flac");
  // clMaroon shows as RGB 0x80, 0, 0.
  EXPECT_EQ(panel->palette().color(QPalette::WindowText), QColor(0x80, 0, 0));

  form_.MemoKar.SetLines({"first line", "second line"});
  auto* memo = widget<QPlainTextEdit>("MemoKar");
  EXPECT_EQ(memo->toPlainText(), "first line\nsecond line");
  // The model counts the line break as two characters, the widget's own selection as one.
  form_.MemoKar.SetSelStart(6);
  form_.MemoKar.SetSelLength(11);
  // Worked: start 6 skips "first ", and length 11 is "line" (4) plus the break (2) plus "secon"
  // (5). The widget counts the break as one, so its selection runs 6 to 6 + 4 + 1 + 5 = 16.
  EXPECT_EQ(memo->textCursor().selectedText(), QString("line") + QChar::ParagraphSeparator + "secon");
  EXPECT_EQ(memo->textCursor().selectionStart(), 6);
  EXPECT_EQ(memo->textCursor().selectionEnd(), 16);
  form_.MemoKar.SetLines({"new"});
  // Replacing the lines drops any selection.
  EXPECT_FALSE(memo->textCursor().hasSelection());

  form_.SpBtnOpen.SetEnabled(false);
  form_.CBoxFormat.SetVisible(false);
  EXPECT_FALSE(widget<QToolButton>("SpBtnOpen")->isEnabled());
  EXPECT_FALSE(combo->isVisible());
  form_.PanelMain.SetVisible(false);
  // Hiding PanelMain hides the list inside it. Showing the panel again shows only children that
  // are visible themselves, which is why CBoxFormat is shown separately before the checks.
  EXPECT_FALSE(list->isVisible());
  form_.PanelMain.SetVisible(true);
  form_.CBoxFormat.SetVisible(true);
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(combo->isVisible());
  // Model changes are not user gestures: only the track bar's own change event (which fires from code too)
  // ran, once, and nothing echoed back from the widgets.
  EXPECT_EQ(form_.log, (Log{"TrackBarVol.Change:4500"}));
}

// 2000 rows, then deletes, edits, inserts and appends in mixed order. The second Delete is at 1998
// of the 1999 rows left after the first. The final row-by-row comparison with the model catches
// any row the view placed wrongly. None of these calls may log a handler.
TEST_F(FormViewTest, ListRowsFollowAppendsDeletesEditsAndInserts) {
  auto* list = widget<QListWidget>("LBoxFiles");
  form_.LBoxFiles.Clear();
  for (int i = 0; i < 2000; ++i) form_.LBoxFiles.Add("track " + std::to_string(i));
  ASSERT_EQ(list->count(), 2000);
  form_.LBoxFiles.Delete(700);
  form_.LBoxFiles.Delete(1998);
  form_.LBoxFiles.SetItem(0, "renamed");
  form_.LBoxFiles.Insert(5, "inserted");
  // Rows added after edits land behind the edited rows, not behind what was shown before the edits.
  form_.LBoxFiles.Add("appended");
  form_.LBoxFiles.SetItem(1, "renamed too");
  form_.LBoxFiles.Add("appended too");
  form_.LBoxFiles.SetItemIndex(1000);
  ASSERT_EQ(list->count(), form_.LBoxFiles.Count());
  for (int row = 0; row < list->count(); ++row) {
    ASSERT_EQ(list->item(row)->text().toStdString(), form_.LBoxFiles.Item(row)) << row;
  }
  EXPECT_EQ(list->currentRow(), 1000);
  EXPECT_TRUE(form_.log.empty());
}

// SpBtnPlay toggles: one click sets it down, the next sets it up, each logged with its state. The
// click on the disabled SpBtnOpen logs nothing, so only one SpBtnOpen.Click appears.
TEST_F(FormViewTest, ClicksAndSelectionsReachTheHandlers) {
  auto* play = widget<QToolButton>("SpBtnPlay");
  QTest::mouseClick(play, Qt::LeftButton);
  EXPECT_TRUE(form_.SpBtnPlay.Down());
  EXPECT_TRUE(play->isChecked());
  QTest::mouseClick(play, Qt::LeftButton);
  EXPECT_FALSE(form_.SpBtnPlay.Down());
  EXPECT_FALSE(play->isChecked());
  form_.SpBtnOpen.SetEnabled(false);
  QTest::mouseClick(widget<QToolButton>("SpBtnOpen"), Qt::LeftButton);
  form_.SpBtnOpen.SetEnabled(true);
  QTest::mouseClick(widget<QToolButton>("SpBtnOpen"), Qt::LeftButton);
  EXPECT_EQ(form_.log, (Log{"SpBtnPlay.Click:down", "SpBtnPlay.Click:up", "SpBtnOpen.Click"}));

  form_.log.clear();
  auto* list = widget<QListWidget>("LBoxFiles");
  // Centre of the second row in viewport coordinates, where the mouse events are sent.
  const QPoint second_row = list->visualItemRect(list->item(1)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second_row);
  EXPECT_EQ(form_.LBoxFiles.ItemIndex(), 1);
  // A click on the row already chosen runs the click event again.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second_row);
  // Only the presence of DblClick is checked; how many clicks the double-click adds before it is
  // left open.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second_row);
  EXPECT_EQ(form_.log[0], "LBoxFiles.Click:1");
  EXPECT_EQ(form_.log[1], "LBoxFiles.Click:1");
  EXPECT_NE(std::find(form_.log.begin(), form_.log.end(), "LBoxFiles.DblClick"), form_.log.end());

  form_.log.clear();
  auto* combo = widget<QComboBox>("CBoxFormat");
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(form_.CBoxFormat.ItemIndex(), 1);
  EXPECT_NE(std::find(form_.log.begin(), form_.log.end(), "CBoxFormat.Change:1"), form_.log.end());

  form_.log.clear();
  auto* colors = widget<QComboBox>("ColorBoxATxt");
  EXPECT_EQ(colors->currentText(), "Navy");
  colors->setFocus();
  QTest::keyClick(colors, Qt::Key_Down);  // the next standard colour after navy: purple
  EXPECT_EQ(form_.ColorBoxATxt.Selected(), 0x800080);
  auto* edit = widget<QLineEdit>("EditVolumeID");
  EXPECT_EQ(edit->text(), "SorvinDisc");
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_2);
  EXPECT_EQ(form_.EditVolumeID.Text(), "SorvinDisc2");
  auto* option = widget<QCheckBox>("chkOption");
  QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
  EXPECT_TRUE(form_.chkOption.Checked());
  EXPECT_TRUE(widget<QCheckBox>("chkOption")->isChecked());
  // The keys typed into the combo and the edit also pass the form's preview; those Form.Key
  // entries are dropped, since this part checks only the controls' change and click events. rfind
  // at 0 is a starts-with test.
  std::erase_if(form_.log, [](const std::string& entry) { return entry.rfind("Form.Key", 0) == 0; });
  EXPECT_EQ(form_.log, (Log{"ColorBoxATxt.Change:" + std::to_string(0x800080), "EditVolumeID.Change:SorvinDisc2",
                            "chkOption.Click:checked"}));

  form_.log.clear();
  auto* volume = widget<QSlider>("TrackBarVol");
  // One page step moves the position from 2000 to 3000 and logs exactly one change.
  volume->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(form_.TrackBarVol.Position(), 3000);
  EXPECT_EQ(form_.log, (Log{"TrackBarVol.Change:3000"}));
}

// With the list focused, Ctrl+F, F9 and Del run their menu items, and so does the hidden item's
// Ctrl+H. The loop checks that none also reached a key handler as Windows key codes 70 (F), 120
// (F9) or 46 (Del).
TEST_F(FormViewTest, ShortcutsComeFirstAndTakeTheKey) {
  focus(widget<QListWidget>("LBoxFiles"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F9);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
  // A hidden item's shortcut still works.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::ControlModifier);
  // Only click entries are kept, since the keys also leave other log entries.
  const Log clicks = [&] {
    Log only;
    for (const std::string& entry : form_.log) {
      if (entry.find(".Click") != std::string::npos) only.push_back(entry);
    }
    return only;
  }();
  EXPECT_EQ(clicks, (Log{"MenuOpen.Click", "MenuSave.Click", "MenuCloseFile.Click", "MenuHidden.Click"}));
  for (const std::string& entry : form_.log) {
    EXPECT_EQ(entry.find("KeyDown:70"), std::string::npos) << "Ctrl+F reached a key handler: " << entry;
    EXPECT_EQ(entry.find("KeyDown:120"), std::string::npos) << "F9 reached a key handler: " << entry;
    EXPECT_EQ(entry.find("KeyDown:46"), std::string::npos) << "Del reached a key handler: " << entry;
  }
}

// Log entries read name.event:key:shift. Down (key 40) goes first to the form's preview, then to
// the list's handler. Only then does the widget act, moving to row 1 and logging its click. The
// key-up goes the same way, form first.
TEST_F(FormViewTest, KeysGoToThePreviewThenTheFocusedControlThenTheWidget) {
  auto* list = widget<QListWidget>("LBoxFiles");
  focus(list);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(form_.log, (Log{"Form.KeyDown:40:0", "LBoxFiles.KeyDown:40:0", "LBoxFiles.Click:1", "Form.KeyUp:40:0",
                            "LBoxFiles.KeyUp:40:0"}));
  EXPECT_EQ(list->currentRow(), 1);

  // A key the preview sets to 0 goes no further: the list does not move.
  form_.log.clear();
  // The form's handler now sets the key to 0, which must stop the key before the list's handler
  // and the list widget.
  form_.swallow_form_keys = true;
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(form_.LBoxFiles.ItemIndex(), 1);
  EXPECT_EQ(list->currentRow(), 1);
  EXPECT_EQ(form_.log.front(), "Form.KeyDown:40:0");
  EXPECT_EQ(std::count(form_.log.begin(), form_.log.end(), "LBoxFiles.KeyDown:40:0"), 0);
  form_.swallow_form_keys = false;

  // Ctrl alone: held on the way down, released on the way up; then Ctrl+A is an ordinary key.
  form_.log.clear();
  // Ctrl pressed alone arrives as 17 with shift 4. On release the shift field is 0, since Ctrl is
  // no longer held.
  QTest::keyPress(list, Qt::Key_Control, Qt::ControlModifier);
  QTest::keyPress(list, Qt::Key_A, Qt::ControlModifier);
  QTest::keyRelease(list, Qt::Key_A, Qt::ControlModifier);
  QTest::keyRelease(list, Qt::Key_Control, Qt::NoModifier);
  EXPECT_EQ(form_.log[0], "Form.KeyDown:17:4");
  EXPECT_EQ(form_.log[1], "LBoxFiles.KeyDown:17:4");
  EXPECT_NE(std::find(form_.log.begin(), form_.log.end(), "LBoxFiles.KeyDown:65:4"), form_.log.end());
  EXPECT_NE(std::find(form_.log.begin(), form_.log.end(), "LBoxFiles.KeyUp:65:4"), form_.log.end());
  EXPECT_EQ(form_.log.back(), "LBoxFiles.KeyUp:17:0");

  // Esc and Backspace reach the key-press event with their characters.
  form_.log.clear();
  QTest::keyClick(list, Qt::Key_Escape);
  QTest::keyClick(list, Qt::Key_Backspace);
  // Escape and Backspace reach the key-press handler as characters 27 and 8.
  EXPECT_NE(std::find(form_.log.begin(), form_.log.end(), "Form.KeyPress:27"), form_.log.end());
  EXPECT_NE(std::find(form_.log.begin(), form_.log.end(), "Form.KeyPress:8"), form_.log.end());
}

// Without a window manager no window is active after a dialog closes, yet the main window still gets
// the keys, at its own focus widget (here the menu bar, as after a menu command): the preview sees them.
TEST_F(FormViewTest, AWindowThatIsNotActiveStillPreviewsTheKeysItGets) {
  // Another window is made active while the main window's focus stays on the menu bar. Then for
  // the bar and for the list, one Escape must give exactly one preview key-press, and the list
  // must still get its own key-down.
  auto* bar = widget<QMenuBar>("MainMenu");
  auto* list = widget<QListWidget>("LBoxFiles");
  bar->setFocus(Qt::MenuBarFocusReason);
  QWidget other;
  testing::show_and_activate(other);
  ASSERT_TRUE(testing::wait_until([&] { return QApplication::activeWindow() == &other; }));
  ASSERT_EQ(view_->window()->focusWidget(), bar);
  for (QWidget* receiver : {static_cast<QWidget*>(bar), static_cast<QWidget*>(list)}) {
    receiver->setFocus(Qt::OtherFocusReason);
    form_.log.clear();
    QTest::keyClick(receiver, Qt::Key_Escape);
    EXPECT_EQ(std::count(form_.log.begin(), form_.log.end(), "Form.KeyPress:27"), 1) << receiver->objectName().toStdString();
  }
  EXPECT_NE(std::find(form_.log.begin(), form_.log.end(), "LBoxFiles.KeyDown:27:0"), form_.log.end());
}

// A caption carries its shortcut after a tab, yet the QAction itself holds no shortcut. MenuRepeat
// toggles its check mark on each trigger. Disabling the item and renaming it reach the action at
// once, and the renamed caption keeps its shortcut text. Only the two triggers are logged.
TEST_F(FormViewTest, MenuItemsShowCaptionShortcutCheckMarkAndRunTheirHandler) {
  QAction* open = action("MenuOpen");
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open->text(), "OpenAudioFile\tCtrl+F");
  // The shortcut is the model's to dispatch; Qt must not fire it a second time.
  EXPECT_TRUE(open->shortcut().isEmpty());
  EXPECT_EQ(action("MenuSave")->text(), "SavePlayList\tF9");
  EXPECT_EQ(action("MenuCloseFile")->text(), "CloseSelectedFile\tDel");
  EXPECT_FALSE(action("MenuHidden")->isVisible());
  auto* file_menu = view_->window()->findChild<QMenu*>("MenuFile");
  ASSERT_NE(file_menu, nullptr);
  EXPECT_EQ(file_menu->title(), "File");

  QAction* repeat = action("MenuRepeat");
  repeat->trigger();
  EXPECT_TRUE(form_.MenuRepeat.Checked());
  EXPECT_TRUE(repeat->isChecked());
  repeat->trigger();
  EXPECT_FALSE(repeat->isChecked());
  form_.MenuOpen.SetEnabled(false);
  EXPECT_FALSE(open->isEnabled());
  form_.MenuOpen.SetCaption("OpenFile");
  EXPECT_EQ(open->text(), "OpenFile\tCtrl+F");
  EXPECT_EQ(form_.log, (Log{"MenuRepeat.Click", "MenuRepeat.Click"}));
}

// With the form's close handler in place, the title-bar close only asks the form and the window
// stays up. Without one, closing hides both the model form and the window and calls on_hidden.
TEST_F(FormViewTest, TheTitleBarCloseAsksTheForm) {
  view_->window()->close();
  EXPECT_EQ(form_.log, (Log{"Form.Close"}));
  EXPECT_TRUE(view_->window()->isVisible());
  form_.OnClose = nullptr;
  bool hidden = false;
  view_->on_hidden = [&] { hidden = true; };
  view_->window()->close();
  EXPECT_FALSE(form_.Visible());
  EXPECT_FALSE(view_->window()->isVisible());
  EXPECT_TRUE(hidden);
}

// After the window is drawn, once: later repaints are not reported.
TEST(FormViewPaint, TheFirstPaintReachesTheFormOnce) {
  // Built without the fixture so the first paint is counted from a never-shown window. The forced
  // repaint and the 50 ms wait give a second report the chance to appear.
  TestForm form;
  int painted = 0;
  form.OnFirstPaint = [&](forms::Control&) { ++painted; };
  FormView view(form, nullptr);
  form.Show();
  ASSERT_TRUE(testing::wait_until([&] { return painted == 1; }));
  view.window()->repaint();
  QTest::qWait(50);
  EXPECT_EQ(painted, 1);
}

// Focus follows both ways: SetFocus on the model moves Qt's keyboard focus, and focus moved in Qt
// updates the form's ActiveControl.
TEST_F(FormViewTest, ModelFocusMovesTheKeyboardFocus) {
  form_.CBoxFormat.SetFocus();
  EXPECT_TRUE(testing::wait_until([&] { return QApplication::focusWidget() == view_->widget("CBoxFormat"); }));
  view_->widget("LBoxFiles")->setFocus();
  EXPECT_TRUE(testing::wait_until([&] { return form_.ActiveControl() == &form_.LBoxFiles; }));
}

}  // namespace
}  // namespace sorvin::ui

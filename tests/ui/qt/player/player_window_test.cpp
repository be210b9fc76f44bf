// The Qt view over the program's real windows: every control of the main window is drawn under its name
// (the hidden lists are not), clicks and shortcuts reach the window's handlers, and offscreen grabs of the
// player with the burner panel, with the equaliser, with the lyrics panel and with an open menu, and of the
// dialogs, are written to <build>/screenshots/ for a look by eye.
#include "app/form1_player.h"
#include "app/other_forms.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"
#include "platform/forms/scripted_dialogs.h"
#include "ui/qt/qt_view.h"
#include "ui/qt/view_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace sorvin::ui {
namespace {

class PlayerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(public_root_.isValid());
    // The window's handlers touch the public folders: keep them in a scratch folder.
    setenv("SORVIN_PUBLIC_DIR", public_root_.path().toUtf8().constData(), 1);
    forms::install_dialogs(&scripted_);
    install_main_executor(&executor_);  // the window's burning engine posts its events through it
    app::AppEnvironment environment;
    environment.command_line = {"sorvin"};
    environment.end_process = [] { Abort(); };
    main_ = std::make_unique<app::TForm1Player>(std::move(environment));
    warning_ = std::make_unique<app::TForm4Warning>(*main_);
    properties_ = std::make_unique<app::TForm2Prop>(*main_);
    about_ = std::make_unique<app::TForm3About>(*main_);
    main_->attach_forms(properties_.get(), about_.get(), warning_.get());
    view_ = std::make_unique<QtView>();
    view_->add_form(*main_);
    // Shown without its start-up handler: these tests are about the view.
    main_->SetVisible(true);
    testing::show_and_activate(*window());
  }

  void TearDown() override {
    view_.reset();
    about_.reset();
    properties_.reset();
    warning_.reset();
    main_.reset();
    install_main_executor(nullptr);
    forms::install_dialogs(nullptr);
    unsetenv("SORVIN_PUBLIC_DIR");
  }

  QWidget* window() { return view_->main_view()->window(); }
  QWidget* widget(const char* name) { return view_->main_view()->widget(name); }

  static QString screenshot_path(const char* name) {
    const QString folder = QStringLiteral(SORVIN_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
  }

  void fill_demo_state() {
    for (const char* name : {"01 - Morning Light.flac", "02 - Harbour Lights.wav", "03 - Northern Line.ogg",
                             "04 - Paper Boats.mp3", "Drive D - Track05", "06 - Slow Rivers.wv"}) {
      main_->LBoxFiles.Add(name);
    }
    main_->LBoxFiles.SetItemIndex(1);
    main_->Panel1.SetCaption(" FileName: 02 - Harbour Lights.wav");
    main_->Panel1.SetFontColor(forms::clMaroon);
    main_->Panel3.SetCaption(" Length: 04:12");
    main_->TrackBarPos.SetPosition(37);
    main_->SpBtnStop.SetDown(false);
    main_->SpBtnPlay.SetDown(true);
    for (forms::Gauge* gauge : {&main_->GaugeAVol1, &main_->GaugeAVol2}) gauge->SetMaxValue(100);
    main_->GaugeAVol1.SetValue(72);
    main_->GaugeAVol2.SetValue(64);
    main_->LBoxBurnList.SetItems({"Morning Light.flac", "Harbour Lights.wav", "Harbour Lights_wav.skar"});
    main_->LBoxMessages.SetItems({"Sorvin burner is ready.", "Disc in drive: CD-R, blank.",
                                  "Free disc space: 702.82MB", "Requied writable free disc space: 96.40MB"});
    main_->LBoxMessages.SetFontColor(forms::clTeal);
    main_->PanelExecuted.SetCaption("Executed: 41.20MB of 96.40 MB (42.74%)");
    main_->PanelSpeed.SetCaption("00:38, Speed: 1764.00 KB/s");
    main_->ProgressBurner.SetPosition(43);
    main_->ProgressCachePos.SetPosition(80);
    main_->ProgressDevBuffPos.SetPosition(95);
    main_->MemoKar.SetLines({"Down by the harbour the lights come on,", "one by one, till the night is gone,",
                             "and every boat that sails away", "comes home again at the break of day."});
  }

  QTemporaryDir public_root_;
  forms::ScriptedDialogs scripted_;
  LoopExecutor executor_;
  std::unique_ptr<app::TForm1Player> main_;
  std::unique_ptr<app::TForm4Warning> warning_;
  std::unique_ptr<app::TForm2Prop> properties_;
  std::unique_ptr<app::TForm3About> about_;
  std::unique_ptr<QtView> view_;
};

void for_each_control(forms::Control& control, const std::function<void(forms::Control&, bool)>& visit,
                      bool in_hidden_lists = false) {
  for (forms::Control* child : control.Children()) {
    const bool hidden_list = in_hidden_lists || child->Name() == "PanelTest";
    visit(*child, hidden_list);
    for_each_control(*child, visit, hidden_list);
  }
}

TEST_F(PlayerWindowTest, EveryControlIsDrawnUnderItsNameAndTheHiddenListsAreNot) {
  int drawn = 0;
  for_each_control(*main_, [&](forms::Control& control, bool hidden_list) {
    const QString name = QString::fromStdString(control.Name());
    if (control.Kind() == forms::ControlKind::MainMenu || control.Kind() == forms::ControlKind::MenuItem) {
      EXPECT_TRUE(window()->findChild<QObject*>(name) != nullptr) << control.Name();
      return;
    }
    if (hidden_list) {
      EXPECT_EQ(window()->findChild<QWidget*>(name), nullptr) << control.Name();
    } else {
      QWidget* drawn_widget = window()->findChild<QWidget*>(name);
      ASSERT_NE(drawn_widget, nullptr) << control.Name();
      EXPECT_EQ(drawn_widget->toolTip().toStdString(), control.Hint()) << control.Name();
      ++drawn;
    }
  });
  EXPECT_GT(drawn, 90);
  EXPECT_EQ(window()->windowTitle(), "Sorvin");
  // A fixed border: the window cannot be resized.
  EXPECT_EQ(window()->minimumSize(), window()->maximumSize());
}

// A screen reader names each control by the text it shows, or its hint when it shows only a glyph; a bar
// (whose hint shows its value) and the lyrics memo by what they set or show.
TEST_F(PlayerWindowTest, EveryButtonBarAndCaptionedControlHasAnAccessibleName) {
  std::vector<std::string> unnamed;
  for_each_control(*main_, [&](forms::Control& control, bool hidden_list) {
    QWidget* drawn = hidden_list ? nullptr : window()->findChild<QWidget*>(QString::fromStdString(control.Name()));
    if (drawn == nullptr) return;
    const bool button = dynamic_cast<QAbstractButton*>(drawn) != nullptr;
    const bool focusable = drawn->focusPolicy() != Qt::NoFocus;
    if ((button || focusable || !control.Hint().empty()) && drawn->accessibleName().isEmpty()) {
      unnamed.push_back(control.Name());
    }
  });
  EXPECT_TRUE(unnamed.empty()) << unnamed.front() << " and " << unnamed.size() - 1 << " more have no name";
  EXPECT_EQ(widget("SpBtnPlay")->accessibleName(), QString::fromStdString(main_->SpBtnPlay.Hint()));
  EXPECT_EQ(widget("TrackBarPos")->accessibleName(), "Position");
  // The name stays when the hint shows a new value.
  main_->TrackBarVol.SetPosition(5000);
  EXPECT_EQ(widget("TrackBarVol")->accessibleName(), "Volume");
  EXPECT_EQ(widget("TrackBarVol")->toolTip(), QString::fromStdString(main_->TrackBarVol.Hint()));
  EXPECT_EQ(widget("TrackBar6")->accessibleName(), "Equaliser 1 kHz");
  EXPECT_EQ(widget("TrackBar1")->accessibleName(), "Equaliser 31.25 Hz");
  // A button whose text the view gives beside its glyph is named by that text.
  ASSERT_NE(widget("SpBtnOpenDrive"), nullptr);
  EXPECT_EQ(widget("SpBtnOpenDrive")->accessibleName(), "Open tray");
  main_->Panel3.SetCaption(" Length: 0:04");
  EXPECT_EQ(widget("Panel3")->accessibleName(), "Length: 0:04");
}

TEST_F(PlayerWindowTest, ClicksAndShortcutsReachTheWindowsHandlers) {
  QWidget* eq = widget("PanelEQ");
  QWidget* burner = widget("PanelBurner");
  ASSERT_TRUE(eq != nullptr && burner != nullptr);
  EXPECT_FALSE(eq->isVisible());
  EXPECT_TRUE(burner->isVisible());
  QTest::mouseClick(widget("SpBtnViewBurner"), Qt::LeftButton);
  EXPECT_TRUE(eq->isVisible());
  EXPECT_FALSE(burner->isVisible());
  QTest::mouseClick(widget("SpBtnViewBurner"), Qt::LeftButton);
  EXPECT_FALSE(eq->isVisible());
  EXPECT_TRUE(burner->isVisible());

  // F9 saves the playlist: on an empty list the handler says so.
  QWidget* list = widget("LBoxFiles");
  list->setFocus();
  ASSERT_TRUE(testing::wait_until([&] { return QApplication::focusWidget() == list; }));
  QTest::keyClick(list, Qt::Key_F9);
  EXPECT_EQ(scripted_.texts(), (std::vector<std::string>{"The list is empty."}));
}

// Ctrl and Shift clicks in the burn list choose several entries; CloseFile removes them all from both
// lists, the others keep their order.
TEST_F(PlayerWindowTest, SeveralBurnListEntriesChosenByClicksAreRemovedAtOnce) {
  struct Click {
    int row;
    Qt::KeyboardModifiers modifiers;
  };
  struct Row {
    const char* gesture;
    std::vector<Click> clicks;
    std::vector<std::string> left;
  } rows[] = {
      {"ctrl", {{1, Qt::NoModifier}, {4, Qt::ControlModifier}}, {"a.wav", "c.wav", "d.wav"}},
      {"shift", {{1, Qt::NoModifier}, {3, Qt::ShiftModifier}}, {"a.wav", "e.wav"}},
      {"ctrl off again", {{0, Qt::NoModifier}, {2, Qt::ControlModifier}, {0, Qt::ControlModifier}},
       {"a.wav", "b.wav", "d.wav", "e.wav"}},  // the row clicked off stays
      {"all off", {{3, Qt::NoModifier}, {3, Qt::ControlModifier}}, {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}},
  };
  auto* list = qobject_cast<QListWidget*>(widget("LBoxBurnList"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.gesture);
    main_->LBoxBurnList.Clear();
    main_->LBoxBurnShortCut.Clear();
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) {
      main_->LBoxBurnList.Add(name);
      main_->LBoxBurnShortCut.Add(std::string("/music/") + name);
    }
    ASSERT_EQ(list->count(), 5);
    for (const Click& click : row.clicks) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, click.modifiers,
                        list->visualItemRect(list->item(click.row)).center());
    }
    main_->SpBtnBurnCloseFile.Click();
    EXPECT_EQ(main_->LBoxBurnList.Items(), row.left);
    std::vector<std::string> paths;
    for (const std::string& name : row.left) paths.push_back("/music/" + name);
    EXPECT_EQ(main_->LBoxBurnShortCut.Items(), paths);
    std::vector<std::string> shown;
    for (int i = 0; i < list->count(); ++i) shown.push_back(list->item(i)->text().toStdString());
    EXPECT_EQ(shown, row.left);
  }
}

TEST_F(PlayerWindowTest, ScreenshotsOfThePlayerBurnerEqualizerLyricsMenuAndDialogs) {
  fill_demo_state();
  QTest::qWait(50);
  const QPixmap with_burner = window()->grab();
  EXPECT_TRUE(with_burner.save(screenshot_path("player_burner")));
  EXPECT_GT(with_burner.width(), 800);

  main_->PanelBurner.SetVisible(false);
  main_->PanelEQ.SetVisible(true);
  QTest::qWait(20);
  EXPECT_TRUE(window()->grab().save(screenshot_path("player_equalizer")));

  main_->PanelEQBurner.SetVisible(false);
  main_->PanelKar.SetVisible(true);
  QTest::qWait(20);
  EXPECT_TRUE(window()->grab().save(screenshot_path("player_lyrics")));
  main_->PanelKar.SetVisible(false);
  main_->PanelEQBurner.SetVisible(true);

  // An open menu is a window of its own: paint it onto the grab where it stands.
  auto* bar = window()->findChild<QMenuBar*>("MainMenu");
  auto* file = window()->findChild<QMenu*>("MenuFile");
  ASSERT_TRUE(bar != nullptr && file != nullptr);
  const QRect item = bar->actionGeometry(file->menuAction());
  file->popup(bar->mapToGlobal(item.bottomLeft()));
  ASSERT_TRUE(testing::wait_until([&] { return file->isVisible(); }));
  QTest::qWait(20);
  QPixmap with_menu = window()->grab();
  {
    QPainter painter(&with_menu);
    painter.drawPixmap(window()->mapFromGlobal(file->mapToGlobal(QPoint(0, 0))), file->grab());
  }
  file->hide();
  EXPECT_TRUE(with_menu.save(screenshot_path("player_menu")));

  for (forms::Form* dialog : std::initializer_list<forms::Form*>{properties_.get(), about_.get(), warning_.get()}) {
    FormView& dialog_view = view_->add_form(*dialog);
    dialog_view.window()->show();
    QTest::qWait(20);
    EXPECT_TRUE(dialog_view.window()->grab().save(screenshot_path(dialog->Name().c_str())));
    dialog_view.window()->hide();
  }
}

}  // namespace
}  // namespace sorvin::ui

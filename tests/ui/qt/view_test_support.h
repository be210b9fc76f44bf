// view_test_support.h: helpers of the view tests: bounded waits on the Qt event loop and the active modal
// widget, and a small form with one control of each kind the tests drive.
#pragma once

#include "platform/forms/controls.h"
#include "platform/forms/timer.h"

#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace sorvin::ui::testing {

// Processes events until done() or the timeout; returns done().
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs `action` on the event loop once a modal widget is open (message box or modal form), passing it.
// The action runs at most once; it gives up after the timeout.
void when_modal_opens(std::function<void(QWidget&)> action, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Shows the window, makes it active and waits for it.
void show_and_activate(QWidget& window);

// A form with a menu, a list, a combo box, buttons, a track bar, gauges, a text panel, and a hidden list
// panel; every event it gets is logged as "<control>.<event>" in `log`.
class TestForm final : public forms::Form {
 public:
  TestForm();

  forms::MainMenu MainMenu{"MainMenu", this};
  forms::MenuItem MenuFile{"MenuFile", &MainMenu, "File"};
  forms::MenuItem MenuOpen{"MenuOpen", &MenuFile, "OpenAudioFile", forms::make_shortcut('F', forms::ssCtrl)};
  forms::MenuItem MenuSave{"MenuSave", &MenuFile, "SavePlayList", forms::VK_F9};
  forms::MenuItem MenuCloseFile{"MenuCloseFile", &MenuFile, "CloseSelectedFile", forms::VK_DELETE};
  forms::MenuItem MenuRepeat{"MenuRepeat", &MenuFile, "RepeatPlay"};
  forms::MenuItem MenuHidden{"MenuHidden", &MenuFile, "Hidden", forms::make_shortcut('H', forms::ssCtrl)};

  forms::Panel PanelMain{"PanelMain", this};
  forms::ListBox LBoxFiles{"LBoxFiles", &PanelMain};
  forms::ComboBox CBoxFormat{"CBoxFormat", &PanelMain};
  forms::SpeedButton SpBtnPlay{"SpBtnPlay", &PanelMain};
  forms::SpeedButton SpBtnStop{"SpBtnStop", &PanelMain};
  forms::SpeedButton SpBtnOpen{"SpBtnOpen", &PanelMain};
  forms::TrackBar TrackBarVol{"TrackBarVol", &PanelMain, forms::Orientation::Vertical, 0, 10000, 2000};
  forms::ProgressBar ProgressBar{"ProgressBar", &PanelMain};
  forms::Gauge GaugeAVol1{"GaugeAVol1", &PanelMain};
  forms::Panel Panel1{"Panel1", &PanelMain, " FileName:"};
  forms::Memo MemoKar{"MemoKar", &PanelMain};
  forms::ColorBox ColorBoxATxt{"ColorBoxATxt", &PanelMain, forms::clNavy};
  forms::Edit EditVolumeID{"EditVolumeID", &PanelMain};
  forms::CheckBox chkOption{"chkOption", &PanelMain, "SavePath"};

  forms::Panel PanelTest{"PanelTest", this};
  forms::ListBox LBoxShortCut{"LBoxShortCut", &PanelTest};

  std::vector<std::string> log;
  bool swallow_form_keys = false;  // the form's key preview sets every key to 0
};

// A small dialog form: a label, an OK button that ends a modal show, a timer that counts its ticks.
class TestDialog final : public forms::Form {
 public:
  TestDialog();

  forms::Label LblText{"LblText", this, "Please wait, Sorvin burner is aborting operation!"};
  forms::Button BtnOK{"BtnOK", this, "OK"};
  forms::Timer TimerTick{"TimerTick", 20};
  int ticks = 0;
};

}  // namespace sorvin::ui::testing

/*
 * Builds the three dialogs that hang off the main window and wires each form and control event to
 * its handler method through lambdas that capture the dialog. Each FormCreate only sets the
 * matching ready flag on the borrowed main window. The shut-down notice closes only once the main
 * window reports no burn in progress. Its timer clicks the OK button on every tick, so the check
 * repeats without the user.
 */
#include "app/other_forms.h"

#include "app/form1_player.h"

namespace sorvin::app {

TForm2Prop::TForm2Prop(TForm1Player& main_window) : Form("Form2Prop", "AudioProperties"), main_(main_window) {
  set_border_style(forms::BorderStyle::Dialog);
  set_border_icons(false);
  CBoxSRate.SetItems({"11025", "44100", "48000", "96000", "192000"});
  CBoxBits.SetItems({"8", "16", "24", "32"});
  CBoxBuffer.SetItems({"512", "1024", "2048"});
  CBoxFormat.SetHint("Target file format");
  CBoxFormat.SetItems({"Wave audio file", "TrueAudio file", "OggVorbis audio file", "Flac audio file",
                       "MonkeysAudio file", "Musepack audio file", "Wavpack audio file", "WMA audio file"});
  CBoxCache.SetItems({"64", "128", "256", "512"});
  OnCreate = [this](Control& sender) { FormCreate(sender); };
  OnShow = [this](Control& sender) { FormShow(sender); };
  CBoxFormat.OnChange = [this](Control& sender) { CBoxFormatChange(sender); };
  BtnOK.OnClick = [this](Control& sender) { BtnOKClick(sender); };
  BtnCancel.OnClick = [this](Control& sender) { BtnCancelClick(sender); };
}

void TForm2Prop::FormCreate(Control&) { main_.Form2Ready = true; }

TForm3About::TForm3About(TForm1Player& main_window) : Form("Form3About", "About"), main_(main_window) {
  set_border_style(forms::BorderStyle::Dialog);
  Button1.SetModalResult(forms::ModalResult::OK);
  OnCreate = [this](Control& sender) { FormCreate(sender); };
}

void TForm3About::FormCreate(Control&) { main_.Form3Ready = true; }

TForm4Warning::TForm4Warning(TForm1Player& main_window) : Form("Form4Warning", "Warning"), main_(main_window) {
  set_border_style(forms::BorderStyle::Dialog);
  set_border_icons(false);
  OnCreate = [this](Control& sender) { FormCreate(sender); };
  SpBtnOK.OnClick = [this](Control& sender) { SpBtnOKClick(sender); };
  TimerClose.OnTimer = [this](forms::Timer& sender) { TimerCloseTimer(sender); };
}

void TForm4Warning::FormCreate(Control&) { main_.Form4Ready = true; }

// The notice holds the shut-down until the disc job has ended.
void TForm4Warning::SpBtnOKClick(Control&) {
  // While a burn is in progress the click does nothing and the timer stays enabled, so the notice
  // stays open and the check runs again on the next tick.
  if (!main_.BurnProgress) {
    TimerClose.SetEnabled(false);
    Close();
  }
}

// Reuses the OK handler instead of its own test, so a button press and a timer tick take the same
// path and the timer is switched off only there.
void TForm4Warning::TimerCloseTimer(forms::Timer&) { SpBtnOK.Click(); }

}  // namespace sorvin::app

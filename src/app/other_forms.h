// other_forms.h: the three dialogs the program entry creates after the main window: the properties
// dialog TForm2Prop, the About box TForm3About and the shut-down notice TForm4Warning. Each FormCreate
// sets its ready flag on the main window. They borrow the main window, which outlives them.
// Threads: main thread only.
#pragma once

#include "platform/forms/controls.h"
#include "platform/forms/timer.h"

namespace sorvin::app {

class TForm1Player;
using forms::Control;

class TForm2Prop final : public forms::Form {
 public:
  explicit TForm2Prop(TForm1Player& main_window);

  forms::Label LblPlay{"LblPlay", this, "AudioPlayDevice"};
  forms::ComboBox CBoxPlay{"CBoxPlay", this};
  forms::Label LblRec{"LblRec", this, "AudioRecordDevice"};
  forms::ComboBox CBoxRec{"CBoxRec", this};
  forms::Label LblSRate{"LblSRate", this, "WaveRec Sample Rate(Hz)"};
  forms::ComboBox CBoxSRate{"CBoxSRate", this};
  forms::Label LblBits{"LblBits", this, "WaveRec Bits/Sample"};
  forms::ComboBox CBoxBits{"CBoxBits", this};
  forms::Label LblBuffer{"LblBuffer", this, "WaveRec Buffer Size"};
  forms::ComboBox CBoxBuffer{"CBoxBuffer", this};
  forms::Label LblFormat{"LblFormat", this, "Rip and Rec FileFormat"};
  forms::ComboBox CBoxFormat{"CBoxFormat", this};
  forms::Label LblMPlayDev{"LblMPlayDev", this, "MidiPlayDevice"};
  forms::ComboBox CBoxMPlayDev{"CBoxMPlayDev", this};
  forms::Label LblCD{"LblCD", this, "OpticalDriveDevice"};
  forms::ComboBox CBoxCD{"CBoxCD", this};
  forms::Label LblCache{"LblCache", this, "BurnerCacheSize(MB)"};
  forms::ComboBox CBoxCache{"CBoxCache", this};
  forms::Label LblVolumeID{"LblVolumeID", this, "BurnerVolumeLabel"};
  forms::Edit EditVolumeID{"EditVolumeID", this};
  forms::Button BtnOK{"BtnOK", this, "OK"};
  forms::Button BtnCancel{"BtnCancel", this, "Cancel"};

  bool ChangeDev = false;

  void FormCreate(Control& Sender);
  void FormShow(Control& Sender);
  void CBoxFormatChange(Control& Sender);
  void BtnOKClick(Control& Sender);
  void BtnCancelClick(Control& Sender);

 private:
  // The dialog's list becomes a copy of the main window's with its selection; an empty main list of a
  // built device layer marks ChangeDev.
  void copy_device_list(forms::ComboBox& mine, forms::ComboBox& main_list, bool has_layer);
  TForm1Player& main_;
};

class TForm3About final : public forms::Form {
 public:
  explicit TForm3About(TForm1Player& main_window);

  forms::Label LblVersion{"LblVersion", this, "Sorvin  version 4.2.6"};
  forms::Label LblNotice1{"LblNotice1", this, "Sorvin is free software for playing, recording, converting and burning audio."};
  forms::Label LblNotice2{"LblNotice2", this, "It comes with no warranty of any kind."};
  forms::Button Button1{"Button1", this, "OK"};

  void FormCreate(Control& Sender);

 private:
  TForm1Player& main_;
};

class TForm4Warning final : public forms::Form {
 public:
  explicit TForm4Warning(TForm1Player& main_window);

  // The close waits for the disc job and sends it no abort (a burn stopped half-way spoils the disc): the
  // notice says that the job is finished first.
  forms::Label LblWait{"LblWait", this, "Please wait, Sorvin burner finishes the running operation before closing!"};
  forms::SpeedButton SpBtnOK{"SpBtnOK", this, "OK"};
  forms::Timer TimerClose{"TimerClose", 500};

  void FormCreate(Control& Sender);
  void SpBtnOKClick(Control& Sender);
  void TimerCloseTimer(forms::Timer& Sender);

 private:
  TForm1Player& main_;
};

}  // namespace sorvin::app

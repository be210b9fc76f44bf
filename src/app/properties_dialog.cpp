// The properties dialog and the apply sequence: the dialog edits copies of the main window's hidden
// lists; OK hands changed values to the main window one step per 100 ms tick of TimerProp, each step
// setting one combo box and running its change handler, and the last step writes the settings file.
#include "app/form1_player.h"
#include "app/other_forms.h"
#include "burner/engine/disc_burner.h"
#include "burner/engine/utf16_text.h"
#include "platform/forms/screen.h"

namespace sorvin::app {

using namespace sorvin::forms;

void TForm2Prop::copy_device_list(ComboBox& mine, ComboBox& main_list, bool has_layer) {
  mine.Clear();
  if (main_list.Count() == 0) {
    if (!has_layer) {
      return;  // an empty list of a layer the environment does not have is no missing device
    }
    main_list.Clear();
    main_list.SetItemIndex(-1);
    mine.SetItemIndex(-1);
    ChangeDev = true;
  } else {
    mine.SetItems(main_list.Items());
    mine.SetItemIndex(main_list.ItemIndex());
  }
}

void TForm2Prop::FormShow(Control&) {
  const DeviceLists& layers = main_.devices();
  copy_device_list(CBoxPlay, main_.CBoxPlay, layers.has_sound_layer());
  copy_device_list(CBoxRec, main_.CBoxRec, layers.has_sound_layer());
  copy_device_list(CBoxMPlayDev, main_.CBoxMPlayDev, layers.has_midi_layer());
  CBoxSRate.SetItemIndex(main_.CBoxSRate.ItemIndex());
  CBoxBits.SetItemIndex(main_.CBoxBits.ItemIndex());
  CBoxBuffer.SetItemIndex(main_.CBoxBuffer.ItemIndex());
  if (layers.has_drive_layer() && layers.optical_drive_letters().empty()) {
    main_.CBoxCD.Clear();
    CBoxCD.Clear();
    ChangeDev = true;
  } else {
    CBoxCD.SetItems(main_.CBoxCD.Items());
    CBoxCD.SetItemIndex(main_.CBoxCD.ItemIndex());
  }
  CBoxFormat.SetItemIndex(main_.CBoxFormat.ItemIndex());
  EditVolumeID.SetText(burner::utf16_to_utf8(main_.Burner->VolumeIDW()));
  CBoxCache.SetItems(main_.CBoxCache.Items());
  CBoxCache.SetItemIndex(main_.CBoxCache.ItemIndex());
}

void TForm2Prop::CBoxFormatChange(Control&) {
  if (main_.Recording) {
    ShowMessage("Recording in progress. File format not changed.");
    CBoxFormat.SetItemIndex(main_.CBoxFormat.ItemIndex());
  } else if (main_.WillRec) {
    main_.CloseRec();
  }
}

void TForm2Prop::BtnOKClick(Control&) {
  const bool unchanged = CBoxPlay.ItemIndex() == main_.CBoxPlay.ItemIndex() &&
                         CBoxRec.ItemIndex() == main_.CBoxRec.ItemIndex() &&
                         CBoxSRate.ItemIndex() == main_.CBoxSRate.ItemIndex() &&
                         CBoxBits.ItemIndex() == main_.CBoxBits.ItemIndex() &&
                         CBoxBuffer.ItemIndex() == main_.CBoxBuffer.ItemIndex() &&
                         CBoxFormat.ItemIndex() == main_.CBoxFormat.ItemIndex() &&
                         CBoxMPlayDev.ItemIndex() == main_.CBoxMPlayDev.ItemIndex() &&
                         CBoxCD.ItemIndex() == main_.CBoxCD.ItemIndex() &&
                         CBoxCache.ItemIndex() == main_.CBoxCache.ItemIndex() &&
                         EditVolumeID.Text() == burner::utf16_to_utf8(main_.Burner->VolumeIDW()) && !ChangeDev;
  if (unchanged) {
    main_.WritePropFile();
    Close();
    return;
  }
  // Applying stops playback, and a stop ends a running recording by deleting its file: refuse instead.
  if (main_.Recording) {
    ShowMessage("Recording in progress");
    return;
  }
  if (main_.SpBtnPlay.Down()) {
    main_.PropOKStop = true;
    main_.SpBtnStop.Click();  // Stop starts TimerProp once playback has stopped
  } else {
    main_.TimerProp.SetEnabled(true);
  }
  Close();
}

void TForm2Prop::BtnCancelClick(Control&) { Close(); }

void TForm1Player::TimerPropTimer(Timer&) {
  Progress = true;
  screen().SetCursor(Cursor::HourGlass);
  TimerProp.SetTag(TimerProp.Tag() + 1);
  TForm2Prop& dialog = *form2_;
  const DeviceLists& layers = devices();
  switch (TimerProp.Tag()) {
    case 2:
      if (dialog.CBoxFormat.ItemIndex() != CBoxFormat.ItemIndex()) {
        CBoxFormat.SetItemIndex(dialog.CBoxFormat.ItemIndex());
        CBoxFormatChange(CBoxFormat);
      }
      CBoxCD.SetItemIndex(dialog.CBoxCD.ItemIndex());
      run_device_handler(layers.has_drive_layer(), &TForm1Player::CBoxCDChange, CBoxCD);
      CBoxMPlayDev.SetItemIndex(dialog.CBoxMPlayDev.ItemIndex());
      run_device_handler(layers.has_midi_layer(), &TForm1Player::CBoxMPlayDevChange, CBoxMPlayDev);
      break;
    case 3:
      CBoxPlay.SetItemIndex(dialog.CBoxPlay.ItemIndex());
      run_device_handler(layers.has_sound_layer(), &TForm1Player::CBoxPlayChange, CBoxPlay);
      break;
    case 4:
      CBoxRec.SetItemIndex(dialog.CBoxRec.ItemIndex());
      run_device_handler(layers.has_sound_layer(), &TForm1Player::CBoxRecChange, CBoxRec);
      break;
    case 5:
      CBoxSRate.SetItemIndex(dialog.CBoxSRate.ItemIndex());
      CBoxSRateChange(CBoxSRate);
      break;
    case 6:
      CBoxBits.SetItemIndex(dialog.CBoxBits.ItemIndex());
      CBoxBitsChange(CBoxBits);
      break;
    case 7:
      CBoxBuffer.SetItemIndex(dialog.CBoxBuffer.ItemIndex());
      CBoxBufferChange(CBoxBuffer);
      break;
    case 8:
      CBoxCache.SetItemIndex(dialog.CBoxCache.ItemIndex());
      CBoxCacheChange(CBoxCache);
      break;
    case 9:
      Burner->SetVolumeIDW(burner::utf8_to_utf16(dialog.EditVolumeID.Text()));
      break;
    case 10: {
      // The sequence ends even when the settings cannot be written (the error is shown).
      struct EndSequence {
        TForm1Player& window;
        ~EndSequence() {
          window.Progress = false;
          screen().SetCursor(Cursor::Default);
          window.TimerProp.SetTag(0);
          window.TimerProp.SetEnabled(false);
        }
      } end{*this};
      WritePropFile();
      break;
    }
    default:
      break;
  }
}

}  // namespace sorvin::app

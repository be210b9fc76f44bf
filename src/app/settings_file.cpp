// The settings file: WritePropFile and the reader of FormShow with its apply order and defaults.
// 34 lines, CR LF, in the encoding the file had when it was read (else UTF-8 without a byte-order mark).
#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "app/file_lines.h"
#include "app/form1_player.h"
#include "burner/engine/disc_burner.h"
#include "burner/engine/utf16_text.h"
#include "platform/exec/tick_clock.h"
#include "platform/text/number_text.h"

namespace sorvin::app {

using namespace sorvin::forms;


void TForm1Player::WritePropFile() {
  LBoxProp.Clear();
  LBoxProp.Add(kSettingsMagic);
  LBoxProp.Add(IntToStr(CBoxPlay.ItemIndex()));
  LBoxProp.Add(IntToStr(CBoxCD.ItemIndex()));
  LBoxProp.Add(IntToStr(CBoxRec.ItemIndex()));
  LBoxProp.Add(IntToStr(TrackBarVol.Position()));
  LBoxProp.Add(RepeatPlay ? "Repeat" : "0");
  LBoxProp.Add(SpBtnRandom.Down() ? "Random" : "0");
  LBoxProp.Add(IntToStr(TrackBarRecVol.Position()));
  LBoxProp.Add(IntToStr(CBoxFormat.ItemIndex()));
  LBoxProp.Add(IntToStr(OpenDlg.FilterIndex));
  LBoxProp.Add("0");
  LBoxProp.Add(burner::utf16_to_utf8(Burner->VolumeIDW()));
  LBoxProp.Add(IntToStr(CacheSize));
  LBoxProp.Add(PanelBurner.Visible() ? "Burner" : "EQ");
  LBoxProp.Add(IntToStr(OpenDlgAddFile.FilterIndex));
  for (TrackBar* band : {&TrackBar1, &TrackBar2, &TrackBar3, &TrackBar4, &TrackBar5, &TrackBar6, &TrackBar7,
                         &TrackBar8, &TrackBar9, &TrackBar10}) {
    LBoxProp.Add(IntToStr(band->Position()));
  }
  LBoxProp.Add(IntToStr(CBoxMPlayDev.ItemIndex()));
  LBoxProp.Add(IntToStr(TrackBarASync.Position()));
  LBoxProp.Add(IntToStr(ColorBoxATxt.Selected()));
  LBoxProp.Add(IntToStr(ComboBoxATxt.ItemIndex()));
  LBoxProp.Add(IntToStr(CBoxSRate.ItemIndex()));
  LBoxProp.Add(IntToStr(CBoxBits.ItemIndex()));
  LBoxProp.Add(IntToStr(CBoxBuffer.ItemIndex()));
  LBoxProp.Add("0");
  LBoxProp.Add("0");

  std::error_code error;
  if (std::filesystem::is_directory(ProgramFiles::settings_folder(), error)) {
    StringList file(LBoxProp.Items());
    file.set_encoding(settings_encoding_);
    save_text_file(file, ProgramFiles::settings_file());
  }
  if (PropOKStop) {
    PropOKStop = false;
    SpBtnPlay.Click();
  }
}

void TForm1Player::ReadPropFile() {
  const std::string path = ProgramFiles::settings_file();
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    ApplyDefaultSettings();
    return;
  }
  StringList file;
  bool valid = false;
  try {
    file.LoadFromFile(path, kSettingsFileLimits);
    valid = valid_settings_lines(file.lines());
  } catch (const EFOpenError&) {
    // Unreadable, or not a settings file at all (a FIFO, a device, far too large): handled like an
    // invalid file. Removing the name never touches what a link points to.
    valid = false;
  }
  LBoxProp.SetItems(file.lines());
  if (!valid) {
    std::filesystem::remove(path, error);
    ApplyDefaultSettings();
    return;
  }
  settings_encoding_ = file.encoding();
  apply_settings(file.lines());
}

// A device change handler runs only once its device layer is built: until then the program must not
// end for "no device" (the selection is still kept and written back).
void TForm1Player::run_device_handler(bool has_layer, void (TForm1Player::*handler)(Control&), Control& sender) {
  if (has_layer) {
    (this->*handler)(sender);
  }
}

// Device lines: an index at or beyond the list is ignored; one that leaves a non-empty list without a
// selection (a negative index) becomes 0.
void TForm1Player::select_device_from_setting(ComboBox& combo, int index) {
  if (index < combo.Count()) {
    combo.SetItemIndex(index);
    if (combo.Count() > 0 && combo.ItemIndex() < 0) {
      combo.SetItemIndex(0);
    }
  }
}

void TForm1Player::apply_settings(const std::vector<std::string>& lines) {
  const auto number = [&lines](int line) { return StrToInt(lines[line]); };
  const DeviceLists& layers = devices();
  ChooseProp = false;

  select_device_from_setting(CBoxPlay, number(1));
  run_device_handler(layers.has_sound_layer(), &TForm1Player::CBoxPlayChange, CBoxPlay);
  if (number(2) < CBoxCD.Count()) {
    select_device_from_setting(CBoxCD, number(2));
    run_device_handler(layers.has_drive_layer(), &TForm1Player::CBoxCDChange, CBoxCD);
  }
  select_device_from_setting(CBoxRec, number(3));
  run_device_handler(layers.has_sound_layer(), &TForm1Player::CBoxRecChange, CBoxRec);
  wait_ticks(50);
  CBoxSRate.SetItemIndex(number(29));
  CBoxSRateChange(CBoxSRate);
  wait_ticks(50);
  CBoxBits.SetItemIndex(number(30));
  CBoxBitsChange(CBoxBits);
  wait_ticks(50);
  CBoxBuffer.SetItemIndex(number(31));
  CBoxBufferChange(CBoxBuffer);

  // The volume handlers run even when the stored position is the bar's own, so the mixers, the CD
  // output and the hints always follow the bars; the equaliser bars fire their handler when they move
  // (at rest they match the equaliser's own gains).
  TrackBarVol.SetPosition(number(4));
  TrackBarVolChange(TrackBarVol);
  RepeatPlay = lines[5] == "Repeat";
  MenuRepeatPlay.SetChecked(RepeatPlay);
  SpBtnRandom.SetDown(lines[6] == "Random");
  TrackBarRecVol.SetPosition(number(7));
  TrackBarRecVolChange(TrackBarRecVol);
  CBoxFormat.SetItemIndex(number(8));
  CBoxFormatChange(CBoxFormat);
  OpenDlg.FilterIndex = number(9);
  Burner->SetVolumeIDW(burner::utf8_to_utf16(lines[11].empty() ? std::string("SorvinDisc") : lines[11]));
  const std::string& cache = lines[12];
  CBoxCache.SetItemIndex(cache == "64" ? 0 : cache == "128" ? 1 : cache == "256" ? 2 : cache == "512" ? 3 : 1);
  CBoxCacheChange(CBoxCache);
  const bool burner = lines[13] == "Burner";
  PanelEQ.SetVisible(!burner);
  PanelBurner.SetVisible(burner);
  OpenDlgAddFile.FilterIndex = number(14);
  int line = 15;
  for (TrackBar* band : {&TrackBar1, &TrackBar2, &TrackBar3, &TrackBar4, &TrackBar5, &TrackBar6, &TrackBar7,
                         &TrackBar8, &TrackBar9, &TrackBar10}) {
    band->SetPosition(number(line++));
  }
  select_device_from_setting(CBoxMPlayDev, number(25));
  run_device_handler(layers.has_midi_layer(), &TForm1Player::CBoxMPlayDevChange, CBoxMPlayDev);
  TrackBarASync.SetPosition(number(26));
  ColorBoxATxt.SetSelected(number(27));
  ColorBoxATxtChange(ColorBoxATxt);
  ComboBoxATxt.SetItemIndex(number(28));
  ComboBoxATxtChange(ComboBoxATxt);
}

void TForm1Player::ApplyDefaultSettings() {
  const DeviceLists& layers = devices();
  run_device_handler(layers.has_sound_layer(), &TForm1Player::CBoxPlayChange, CBoxPlay);
  run_device_handler(layers.has_drive_layer(), &TForm1Player::CBoxCDChange, CBoxCD);
  run_device_handler(layers.has_sound_layer(), &TForm1Player::CBoxRecChange, CBoxRec);
  wait_ticks(50);
  CBoxSRateChange(CBoxSRate);
  wait_ticks(50);
  CBoxBitsChange(CBoxBits);
  wait_ticks(50);
  CBoxBufferChange(CBoxBuffer);
  TrackBarVolChange(TrackBarVol);
  TrackBarRecVolChange(TrackBarRecVol);
  CBoxFormatChange(CBoxFormat);
  run_device_handler(layers.has_midi_layer(), &TForm1Player::CBoxMPlayDevChange, CBoxMPlayDev);
  ColorBoxATxtChange(ColorBoxATxt);
  ComboBoxATxtChange(ComboBoxATxt);
  Burner->SetVolumeIDW(u"SorvinDisc");
  CBoxCacheChange(CBoxCache);
  ChooseProp = true;
}

}  // namespace sorvin::app

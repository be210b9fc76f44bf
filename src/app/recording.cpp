// Recording: the Record command and its target dialog, the start sequence (also run by Play), the
// closing of a recording, and the conversion of a temporary recording into its target format.
//
// WAV and Ogg Vorbis targets are written by the recorders while recording; every other format is
// captured into the RecordTempFile and converted when the recording is closed. The converter writes
// into a part folder beside its target (fs/part_file.h), so an existing target stays as it was until
// the new file is complete. The temporary recording is deleted only once its target is written: after a
// failed conversion, or when it cannot be read, it is moved beside the target under the target's name
// with ".wav" (else where a start puts the recordings it recovers), and the user is told where it is.
#include <filesystem>
#include <system_error>

#include "app/form1_player.h"
#include "app/kept_recording.h"
#include "app/recording_converters.h"
#include "app/window_components.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_output.h"
#include "audio/wave/wave_in.h"
#include "platform/exec/handler_boundary.h"
#include "platform/forms/screen.h"
#include "platform/fs/file_stream.h"
#include "platform/text/number_text.h"
#include "platform/text/file_name_parts.h"

namespace sorvin::app {

using namespace sorvin::forms;
namespace fs = std::filesystem;

namespace {

constexpr const char* kMsgRecordingInProgress = "Recording in progress";
constexpr const char* kMsgUnableToSave = "Sorvin was unable to save the recorded audio file.";
constexpr const char* kMsgNoRecordDevice =
    "Audio record device could not be found. Please close the program, then open the \"Control Panel\" and set "
    "some record device to enabled.";
constexpr const char* kMsgNoLosslessWma =
    "Lossless WMA cannot be written on this system. Please choose another recording format.";
constexpr int kWmaFilter = 8;

// Record dialog filter index (1 .. 8) -> target extension.
constexpr const char* kRecordExtensions[] = {".wav", ".tta", ".ogg", ".flac", ".ape", ".mpc", ".wv", ".wma"};

bool file_exists(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

void fire(ComboBox& combo) {
  if (combo.OnChange) combo.OnChange(combo);
}

}  // namespace

RecordingConverters& TForm1Player::RecConverters() {
  RecordingConverters& converters = Components().RecordingConversion();
  if (!rec_.events_bound) {
    rec_.events_bound = true;
    using Handler = void (TForm1Player::*)(TAudioOutput&);
    const std::pair<Handler, Handler> handlers[] = {
        {&TForm1Player::TTAOutRecDone, &TForm1Player::TTAOutRecProgress},
        {&TForm1Player::FLACOutRecDone, &TForm1Player::FLACOutRecProgress},
        {&TForm1Player::MACOutRecDone, &TForm1Player::MACOutRecProgress},
        {&TForm1Player::MPCOutRecDone, &TForm1Player::MPCOutRecProgress},
        {&TForm1Player::WVOutRecDone, &TForm1Player::WVOutRecProgress},
        {&TForm1Player::WMAOutRecDone, &TForm1Player::WMAOutRecProgress},
    };
    const auto writers = converters.writers();
    for (std::size_t i = 0; i < writers.size(); ++i) {
      const Handler done = handlers[i].first;
      const Handler progress = handlers[i].second;
      writers[i]->SetOnDone([this, done](TAudioOutput& sender) { run_handler([&] { (this->*done)(sender); }); });
      writers[i]->SetOnProgress(
          [this, progress](TAudioOutput& sender) { run_handler([&] { (this->*progress)(sender); }); });
    }
  }
  return converters;
}

// ---- small steps shared by the handlers ----

void TForm1Player::rec_clear_loggers() {
  TSigRecordingChain& chain = Components().Recording;
  chain.SigWaveLogger.FileName("");
  chain.SigOggLogger.FileName("");
}

void TForm1Player::rec_idle_status() {
  Panel1.SetCaption(" FileName: ");
  Panel1.SetFontColor(clMaroon);
}

void TForm1Player::rec_apply_devices() {
  fire(CBoxSRate);
  wait_ticks(50);
  fire(CBoxBits);
}

void TForm1Player::rec_keep_or_clear() {
  if (!SaveRecDlg.FileName.empty()) {
    SpBtnRec.SetDown(true);
    MenuCloseRec.SetEnabled(true);
    return;
  }
  sRecFileName.clear();
  sRExt = ".wav";
  rec_clear_loggers();
  SpBtnRec.SetDown(false);
  MenuCloseRec.SetEnabled(false);
}

// ---- the start sequence ----

void TForm1Player::RecordingStartSequence(bool from_play) {
  TSigRecordingChain& chain = Components().Recording;
  if (from_play) {
    rec_apply_devices();
    wait_ticks(50);
    MenuCloseRec.SetEnabled(true);
  }
  if (sRExt == ".ogg") {
    chain.SigWaveLogger.FileName("");
    chain.SigWaveLogger.Enabled(false);
    wait_ticks(50);
    note_recording_in_place();
    chain.SigVorbisCompressor.Enabled(true);
    chain.SigOggLogger.FileName(sRecFileName);
    chain.SigOggLogger.Enabled(true);
  } else {
    chain.SigOggLogger.FileName("");
    chain.SigOggLogger.Enabled(false);
    wait_ticks(50);
    if (sRExt != ".wav") {
      note_recording_target();
    } else {
      note_recording_in_place();
    }
    chain.SigWaveLogger.FileName(sRExt == ".wav" ? sRecFileName : RecordTempFile());
    chain.SigWaveLogger.Enabled(true);
  }
  wait_ticks(100);
  chain.SigAudioIn.Start();
  Recording = true;
  if (from_play) {
    SpBtnRec.SetDown(true);
    SpBtnPlay.SetDown(true);
    SpBtnPause.SetDown(false);
    SpBtnStop.SetDown(false);
  } else {
    WillRec = false;
  }
}

// ---- the Record command ----

void TForm1Player::SpBtnRecClick(Control&) {
  TSigRecordingChain& chain = Components().Recording;
  if (CBoxRec.ItemIndex() < 0) {
    ShowMessage(kMsgNoRecordDevice);
    SaveRecDlg.FileName.clear();
    sRecFileName.clear();
    sRExt = ".wav";
    rec_clear_loggers();
    SpBtnRec.SetDown(false);
    MenuCloseRec.SetEnabled(false);
    return;
  }
  if (ClosingRec || BurnProgress || Ripping || Recording) {
    ShowMessage(Recording ? kMsgRecordingInProgress : kMsgBusy);
    rec_keep_or_clear();
    return;
  }
  if (!chain.SigWaveLogger.FileName().empty() || !chain.SigOggLogger.FileName().empty()) {
    ShowMessage(kMsgRecordingInProgress);
    rec_keep_or_clear();
    return;
  }
  CloseRec();
  const bool chosen = SaveRecDlg.Execute();
  // Lossless WMA cannot be written here: the WMA filter arms nothing and leaves the rip format alone
  // (the dialog's close left the format combo as it was; the dialog follows the combo again).
  const bool wma = SaveRecDlg.FilterIndex == kWmaFilter;
  if (wma) {
    SaveRecDlg.FilterIndex = CBoxFormat.ItemIndex() >= 0 ? CBoxFormat.ItemIndex() + 1 : 1;
  }
  if (!chosen) {
    CloseRec();
    return;
  }
  if (wma) {
    ShowMessage(kMsgNoLosslessWma);
    SaveRecDlg.FileName.clear();
    CloseRec();
    Abort();
  }
  sRecFileName.clear();
  if (rec_.keep_temp && !file_exists(RecordTempFile())) rec_.keep_temp = false;  // the user took it away
  rec_delete_temp_file();
  const int filter = SaveRecDlg.FilterIndex;
  sRExt = filter >= 1 && filter <= 8 ? kRecordExtensions[filter - 1] : ".wav";
  SaveRecDlg.FileName = ChangeFileExt(SaveRecDlg.FileName, sRExt);
  if (sRExt != ".wav" && sRExt != ".ogg") {
    // Captured into the temporary folder, then converted: without that folder there is nowhere to record,
    // and a recording kept there is not recorded over.
    std::string refusal = temp_refusal();
    if (refusal.empty() && rec_.keep_temp) {
      refusal = "\"" + RecordTempFile() +
                "\" holds a recording that could not be saved; Sorvin moves it from there when it next starts.";
    }
    if (!refusal.empty()) {
      ShowMessage(refusal + " A recording into this format is made there first, so it cannot be made now.");
      SaveRecDlg.FileName.clear();
      CloseRec();
      Abort();
    }
  }
  sRecFileName = SaveRecDlg.FileName;
  std::error_code error;
  if (fs::exists(sRecFileName, error)) {
    const ModalResult answer = MessageDlg("File name already exists! Do you want to replace existing file \" " +
                                              ExtractFileName(sRecFileName) + " \"?",
                                          MsgDlgType::Confirmation, mbYesNoCancel);
    if (answer != ModalResult::Yes) {
      CloseRec();
      Abort();
    }
  }
  WillRec = true;
  rec_apply_devices();
  wait_ticks(50);
  SpBtnRec.SetDown(true);
  MenuCloseRec.SetEnabled(true);
  Panel1.SetCaption(" Record: " + ExtractFileName(sRecFileName));
  Panel1.SetFontColor(clRed);
  if (SpBtnPlay.Down()) {
    RecordingStartSequence(false);
  }
}

void TForm1Player::SaveRecDlgClose(SaveDialog& Sender) {
  if (Sender.FilterIndex == kWmaFilter) {
    return;  // refused by the Record command; the rip format stays
  }
  CBoxFormat.SetItemIndex(Sender.FilterIndex - 1);
  fire(CBoxFormat);
}

void TForm1Player::MenuCloseRecClick(Control&) { CloseRec(); }

void TForm1Player::CloseWritingRecording() {
  if (!HasComponents()) return;
  TSigRecordingChain& chain = Components().Recording;
  if ((!chain.SigWaveLogger.FileName().empty() || !chain.SigOggLogger.FileName().empty()) && !ClosingRec) {
    ClosingRec = true;
    CloseRec();
  }
}

// ---- closing ----

void TForm1Player::CloseRec() {
  TSigRecordingChain& chain = Components().Recording;
  if (Progress) {
    ShowMessage(kMsgBusy);
    rec_keep_or_clear();
    return;
  }
  Recording = false;
  WillRec = false;
  const auto idle = [this] {
    ClosingRec = false;
    sRecFileName.clear();
    sRExt = ".wav";
    rec_clear_loggers();
    rec_idle_status();
    GaugeRecVol1.SetValue(0);
    GaugeRecVol2.SetValue(0);
    SpBtnRec.SetDown(false);
    MenuCloseRec.SetEnabled(false);
  };
  if (SaveRecDlg.FileName.empty()) {
    idle();
    return;
  }
  if (chain.SigWaveLogger.FileName().empty() && chain.SigOggLogger.FileName().empty()) {
    // Armed and never started: nothing was written.
    SaveRecDlg.FileName.clear();
    idle();
    rec_apply_devices();
    return;
  }
  ClosingRec = true;
  sRecFileName.clear();
  Progress = true;
  screen().SetCursor(Cursor::HourGlass);
  ProgressBar.SetPosition(50);
  wait_ticks(50);
  // The capture ends first: its end stop lets the mixer hand on what it holds, so the recorders (and the
  // Vorbis encoder, still enabled, which drains into the Ogg file) get every captured frame; the mixer's
  // own stop then finds the streams ended.
  chain.SigAudioIn.Enabled(false);
  chain.SigVorbisCompressor.Enabled(false);
  chain.SigAudioRecMixer.Stop();
  if (sRExt != ".wav" && sRExt != ".ogg") {
    wait_ticks(200);
    if (!chain.SigWaveLogger.FileName().empty()) chain.SigWaveLogger.Close();
    wait_ticks(200);
    chain.SigWaveLogger.Enabled(false);
    chain.SigOggLogger.Enabled(false);
    wait_ticks(100);
    chain.SigOggLogger.FileName("");
    ProgressBar.SetPosition(0);
    Progress = false;
    screen().SetCursor(Cursor::Default);
    RecConvertSave();
    return;
  }
  ProgressBar.SetPosition(75);
  wait_ticks(200);
  if (!chain.SigOggLogger.FileName().empty()) chain.SigOggLogger.Close();
  if (!chain.SigWaveLogger.FileName().empty()) chain.SigWaveLogger.Close();
  rec_.in_place_note.remove();  // the file is complete: nothing is left to mend
  wait_ticks(200);
  chain.SigWaveLogger.Enabled(false);
  chain.SigOggLogger.Enabled(false);
  ProgressBar.SetPosition(100);
  wait_ticks(100);
  SaveRecDlg.FileName.clear();
  sRExt = ".wav";
  rec_clear_loggers();
  SpBtnRec.SetDown(false);
  rec_apply_devices();
  wait_ticks(50);
  ProgressBar.SetPosition(0);
  GaugeRecVol1.SetValue(0);
  GaugeRecVol2.SetValue(0);
  Progress = false;
  ClosingRec = false;
  screen().SetCursor(Cursor::Default);
  rec_idle_status();
  rec_after_close();
}

void TForm1Player::rec_after_close() {
  if (!APlay && !CDPlay && !MPlayCreated && !WillCloseApp && !SpBtnStop.Down()) {
    SpBtnStop.Click();
  }
  if (DblClickPlay) {
    DblClickPlay = false;
    if (LBoxFiles.OnDblClick) LBoxFiles.OnDblClick(LBoxFiles);
  }
}

// ---- conversion of a temporary recording ----

void TForm1Player::RecConvertSave() {
  rec_.target = SaveRecDlg.FileName;
  if (!file_exists(RecordTempFile())) {
    rec_conversion_failed("");
    return;
  }
  if (Progress) {
    return;
  }
  Progress = true;
  screen().SetCursor(Cursor::HourGlass);
  RecordingConverters& converters = RecConverters();
  converters.WaveInRec->FileName(RecordTempFile());
  TAudioFileOut* writer = converters.writer(sRExt);
  if (writer == nullptr) {
    rec_conversion_failed("There is no converter for \"" + sRExt + "\" files.");
    return;
  }
  writer->SetInput(converters.WaveInRec.get());
  try {
    rec_.part = job_part_file(rec_.target);
  } catch (const FileError& error) {
    rec_conversion_failed(error.what());
    return;
  }
  writer->FileName(rec_.part.path());
  if (!converters.WaveInRec->Valid()) {
    rec_conversion_failed("The recorded audio could not be read.");
    return;
  }
  SaveRecDlg.FileName.clear();
  wait_ticks(100);
  try {
    writer->Run();
  } catch (const std::exception& error) {
    rec_conversion_failed(error.what());
  }
}

void TForm1Player::rec_conversion_failed(const std::string& reason) {
  ClosingRec = false;
  RecordingConverters& converters = RecConverters();
  for (TAudioFileOut* writer : converters.writers()) writer->Stop(false);
  converters.WaveInRec->FileName("");
  converters.WaveInRec->Reset();
  rec_idle_status();
  for (TAudioFileOut* writer : converters.writers()) {
    writer->FileName("");
    writer->SetInput(nullptr);
  }
  rec_.part.discard();
  ProgressBar.SetPosition(0);
  SaveRecDlg.FileName.clear();
  sRecFileName.clear();
  sRExt = ".wav";
  TSigRecordingChain& chain = Components().Recording;
  chain.SigWaveLogger.FileName("");
  chain.SigWaveLogger.Enabled(false);
  SpBtnRec.SetDown(false);
  MenuCloseRec.SetEnabled(false);
  GaugeRecVol1.SetValue(0);
  GaugeRecVol2.SetValue(0);
  Progress = false;
  screen().SetCursor(Cursor::Default);
  // What was recorded is never thrown away here: it goes beside the target.
  const std::string kept = file_exists(RecordTempFile()) ? rec_keep_recording(rec_.target) : std::string();
  rec_show_failure(reason, kept);
  rec_delete_temp_file();
}

std::string TForm1Player::rec_keep_recording(const std::string& target) {
  const std::string temp = RecordTempFile();
  const std::string stem = target.empty() ? std::string() : ChangeFileExt(target, "");
  std::string kept = stem.empty() ? std::string() : move_recording(temp, stem + ".wav");
  // Not beside its target (its folder gone or refusing): where a start puts the recordings a killed
  // program left, which nothing deletes. In the temporary folder it would be deleted by the next Record,
  // Stop's re-arm and the shut-down.
  if (kept.empty()) kept = keep_recovered_recording(temp, target, sTempDir);
  if (!kept.empty()) return kept;
  // Nothing takes it: it stays, with its note, and nothing deletes it; the next start recovers it.
  rec_.keep_temp = true;
  rec_.kept_target = target;
  note_kept_recording();
  return temp;
}

void TForm1Player::rec_delete_temp_file() {
  if (!rec_.keep_temp) DeleteFileIfExists(RecordTempFile());
}

void TForm1Player::rec_show_failure(const std::string& reason, const std::string& kept) {
  std::string text = kMsgUnableToSave;
  if (!reason.empty()) text += "\n" + reason;
  if (!kept.empty()) text += "\nThe recording was kept as \"" + kept + "\".";
  if (!kept.empty() && rec_.keep_temp) text += " Sorvin moves it from there when it next starts.";
  ShowMessage(text);
}

void TForm1Player::rec_converter_progress(TAudioOutput& Sender) { ProgressBar.SetPosition(Sender.Progress()); }

void TForm1Player::rec_converter_done(TAudioOutput& Sender) {
  std::string message = Sender.ExceptionMessage();
  Sender.Stop(false);
  if (auto* file = dynamic_cast<TAudioFileOut*>(&Sender)) file->FileName("");
  Sender.SetInput(nullptr);
  if (rec_.part.active()) {
    if (message.empty()) {
      message = rec_.part.commit();
    } else {
      rec_.part.discard();
    }
  }
  if (!message.empty()) {
    RecordingConverters& converters = RecConverters();
    converters.WaveInRec->FileName("");
    const std::string kept = file_exists(RecordTempFile()) ? rec_keep_recording(rec_.target) : std::string();
    rec_show_failure(message, kept);
  }
  RecDone();
}

void TForm1Player::RecDone() {
  RecordingConverters& converters = RecConverters();
  converters.WaveInRec->FileName("");
  converters.WaveInRec->Reset();
  ProgressBar.SetPosition(0);
  GaugeRecVol1.SetValue(0);
  GaugeRecVol2.SetValue(0);
  SaveRecDlg.FileName.clear();
  sRExt = ".wav";
  rec_idle_status();
  TSigRecordingChain& chain = Components().Recording;
  chain.SigWaveLogger.FileName("");
  chain.SigWaveLogger.Enabled(false);
  SpBtnRec.SetDown(false);
  MenuCloseRec.SetEnabled(false);
  wait_ticks(50);
  fire(CBoxSRate);
  wait_ticks(50);
  fire(CBoxBits);
  Progress = false;
  screen().SetCursor(Cursor::Default);
  ClosingRec = false;
  wait_ticks(100);
  rec_delete_temp_file();
  rec_.target.clear();
  if (!APlay && !CDPlay && !MPlayCreated && !WillCloseApp && !SpBtnStop.Down()) {
    SpBtnStop.Click();
  }
  if (DblClickPlay) {
    DblClickPlay = false;
    if (LBoxFiles.OnDblClick) LBoxFiles.OnDblClick(LBoxFiles);
  }
  if (WillCloseApp) {
    ClosingRec = false;
    wait_ticks(100);
    SpBtnStop.Click();  // the shut-down goes on
  }
}

void TForm1Player::TTAOutRecDone(TAudioOutput& Sender) { rec_converter_done(Sender); }
void TForm1Player::FLACOutRecDone(TAudioOutput& Sender) { rec_converter_done(Sender); }
void TForm1Player::MACOutRecDone(TAudioOutput& Sender) { rec_converter_done(Sender); }
void TForm1Player::MPCOutRecDone(TAudioOutput& Sender) { rec_converter_done(Sender); }
void TForm1Player::WVOutRecDone(TAudioOutput& Sender) { rec_converter_done(Sender); }
void TForm1Player::WMAOutRecDone(TAudioOutput& Sender) { rec_converter_done(Sender); }
void TForm1Player::TTAOutRecProgress(TAudioOutput& Sender) { rec_converter_progress(Sender); }
void TForm1Player::FLACOutRecProgress(TAudioOutput& Sender) { rec_converter_progress(Sender); }
void TForm1Player::MACOutRecProgress(TAudioOutput& Sender) { rec_converter_progress(Sender); }
void TForm1Player::MPCOutRecProgress(TAudioOutput& Sender) { rec_converter_progress(Sender); }
void TForm1Player::WVOutRecProgress(TAudioOutput& Sender) { rec_converter_progress(Sender); }
void TForm1Player::WMAOutRecProgress(TAudioOutput& Sender) { rec_converter_progress(Sender); }

}  // namespace sorvin::app

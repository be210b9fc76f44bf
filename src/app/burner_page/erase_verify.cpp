// Erasing a rewritable disc (quick or full, after confirmations, with a running bar on TimerErase and a
// done line with the elapsed time) and verifying the last layout against the disc, one line per file.
// Verification runs as a job like the others: BurnProgress is set while it runs, so closing the window
// waits for it and no other command starts beside it.
#include "app/form1_player.h"
#include "burner/engine/disc_burner.h"
#include "burner/engine/utf16_text.h"
#include "app/burner_page/burner_texts.h"
#include "platform/forms/screen.h"
#include "platform/text/number_text.h"

namespace sorvin::app {

using namespace sorvin::forms;

void TForm1Player::SpBtnFullEraseClick(Control&) { erase_command(true); }

void TForm1Player::SpBtnQuickEraseClick(Control&) { erase_command(false); }

void TForm1Player::erase_command(bool full) {
  if (BurnProgress) {
    ShowMessage(kMsgBusy);
    return;
  }
  if (!Burner->TestUnitReady()) {
    CheckDisc();
    LBoxMessages.Clear();
    if (DiscInDrv) {
      burner_line("Drive is not ready!");
    } else {
      ShowMessage("The selected disc drive is empty.");
      SpBtnOpenDrive.Click();
    }
    LBoxMessages.SetFontColor(clRed);
    return;
  }
  LBoxMessages.Clear();
  LBoxMessages.SetFontColor(clTeal);
  if (!Burner->Erasable()) {
    burner_line("Burner is unable to erase disc!");
    burner_line(drive_item() + " selected!");
    burner_line("Disc in " + drive_item() + " is not erasable!");
    LBoxMessages.SetFontColor(clRed);
    return;
  }
  if (Ripping) {
    ShowMessage(kMsgBusy);
    return;
  }
  if (full && MessageDlg("Do you want to full erase the disc? This could take an extended period of time.",
                         MsgDlgType::Confirmation, mbYesNo) != ModalResult::Yes) {
    return;
  }
  if (MessageDlg("All data will be erased from the disc. Do you want to continue?", MsgDlgType::Confirmation,
                 mbYesNo) != ModalResult::Yes) {
    return;
  }
  screen().SetCursor(Cursor::HourGlass);
  SpBtnStop.Click();
  BurnProgress = true;
  UpdateControls(false);
  LockBtns();
  PanelEjectBtns.SetEnabled(false);
  SetSelectedWriteSpeed();
  ProgressBurner.SetRange(0, 100);
  ProgressBurner.SetBarColor(burner_page::kImageBarColor);
  LBoxMessages.SetFontColor(clTeal);
  burner_line("Erasing disc. Start.");
  if (!Burner->EraseDisc(!full)) {
    // A refused start has no done event to end it: the job ends here, with the engine's reason.
    BurnProgress = false;
    UpdateControls(true);
    screen().SetCursor(Cursor::Default);
    LBoxMessages.SetFontColor(clRed);
    burner_line("Erasing disc failed. Error: " + Burner->ErrorString());
    UpdateProg = true;
    CheckBurnerDev();
    UpdateProg = false;
    return;
  }
  erase_pending_ = true;
  begin_job_clock();
  TimerErase.SetTag(0);
  TimerErase.SetEnabled(true);
}

void TForm1Player::TimerEraseTimer(Timer&) {
  const int next = ProgressBurner.Position() + 1;
  ProgressBurner.SetPosition(next >= ProgressBurner.Max() ? 0 : next);
  TimerErase.SetTag(TimerErase.Tag() + 1);
  screen().SetCursor(Cursor::HourGlass);
  if (TimerErase.Tag() == 4) {
    burner_status_line();
  }
}

void TForm1Player::BurnerEraseDone(void*, std::int32_t, bool EraseFailed) {
  if (!erase_pending_) {
    return;
  }
  erase_pending_ = false;
  screen().SetCursor(Cursor::Default);
  const std::string elapsed = burner_page::elapsed_text(job_elapsed_ms());
  if (EraseFailed) {
    burner_line("Erasing done with error! Elapsed time: " + elapsed + ".");
    burner_line("Sorvin burner is ready.");
    LBoxMessages.SetFontColor(clRed);
  } else {
    burner_line("Erasing done. Elapsed time: " + elapsed + ".");
    burner_line("Sorvin burner is ready.");
    LBoxMessages.SetFontColor(clMaroon);
  }
  PanelExecuted.SetCaption("");
  PanelSpeed.SetCaption("");
  TimerErase.SetTag(0);
  UpdateControls(true);
  PanelAbort.SetEnabled(false);
  MenuAbortBurner.SetEnabled(false);
  TimerErase.SetEnabled(false);
  ProgressBurner.SetPosition(0);
  CheckBurnerDev();
  if (WillCloseApp) {
    BurnProgress = false;
  } else {
    FinishEject();
  }
}

void TForm1Player::SpBtnVerifyClick(Control&) {
  if (BurnProgress || Ripping) {
    ShowMessage(kMsgBusy);
    return;
  }
  LBoxMessages.Clear();
  LBoxMessages.SetFontColor(clMaroon);
  ProgressBurner.SetBarColor(burner_page::kImageBarColor);
  LblMaxSpeed.SetCaption(IntToStr(Burner->ReadSpeed()) + " kB/s");
  LockBtns();
  PanelAbort.SetEnabled(true);
  MenuAbortBurner.SetEnabled(true);
  PanelEjectBtns.SetEnabled(false);
  if (!Burner->VerifyDisc(true, true)) {
    LBoxMessages.SetFontColor(clRed);
    burner_line("Verifying disc failed. Error: " + Burner->ErrorString());
    UpdateProg = true;
    CheckBurnerDev();
    UpdateProg = false;
    return;
  }
  BurnProgress = true;
  verify_pending_ = true;
  begin_job_clock();
  TimerWrite.SetTag(0);
  TimerWrite.SetEnabled(true);
  screen().SetCursor(Cursor::HourGlass);
}

void TForm1Player::BurnerVerifyDone(void*, std::int32_t, std::int32_t FileId, bool Failed) {
  if (!verify_pending_) {
    return;
  }
  if (FileId == -1) {
    burner_line(Failed ? "Verifying done, at least one file failed!" : "Verifying done, all files okay.");
    LBoxMessages.SetFontColor(clMaroon);
    PanelAbort.SetEnabled(false);
    MenuAbortBurner.SetEnabled(false);
    // The final report ends the job.
    verify_pending_ = false;
    TimerWrite.SetEnabled(false);
    BurnProgress = false;
  } else {
    // A failure says which it is: the file differs from its source, its source is gone or unreadable, or
    // the disc could not be read (and where).
    const std::string name = burner::utf16_to_utf8(Burner->FileName(FileId));
    const std::string why = Failed ? Burner->VerifyFailureText(FileId) : std::string();
    burner_line(std::string(Failed ? "Verifying failed for " : "Verifying done for ") + name +
                (why.empty() ? "" : ": " + why));
    LBoxMessages.SetFontColor(clMaroon);
  }
  UpdateProg = true;  // the results stay in the list
  CheckBurnerDev();
  UpdateProg = false;
  screen().SetCursor(Cursor::Default);
  PanelExecuted.SetCaption("");
  PanelSpeed.SetCaption("");
  ProgressBurner.SetPosition(0);
}

}  // namespace sorvin::app

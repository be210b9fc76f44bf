// The progress of a running write or verification (TimerWrite, every 100 ms), the end of a write
// (OnWriteDone), the eject that ends a disc job, and the abort command.
#include "app/form1_player.h"
#include "app/window_components.h"
#include "burner/engine/disc_burner.h"
#include "app/burner_page/burner_texts.h"
#include "platform/forms/screen.h"

namespace sorvin::app {

using namespace sorvin::forms;
using burner_page::format_number;

namespace {

double sectors_to_mib(std::uint32_t sectors) { return static_cast<double>(sectors) * 2048.0 / 1048576.0; }

std::string done_text(const char* label, std::uint32_t done, std::uint32_t total) {
  std::string text = std::string(label) + format_number(sectors_to_mib(done), 2, true) + "MB of " +
                     format_number(sectors_to_mib(total), 2, true) + " MB";
  if (done > 0 && total > 0) {
    text += " (" + format_number(100.0 * done / total, 2, false) + "%)";
  }
  return text;
}

int bar_value(std::uint64_t value) { return static_cast<int>(std::min<std::uint64_t>(value, 0x7FFFFFFF)); }

}  // namespace

void TForm1Player::TimerWriteTimer(Timer&) {
  TimerWrite.SetTag(TimerWrite.Tag() + 1);
  UpdateProgress(Burner->ComponentStatus());
  screen().SetCursor(Cursor::HourGlass);
}

// Elapsed times come from the tick clock: timer ticks that a busy main thread misses do not shorten
// them. The end of a job is its done event; a tick that already sees status 0 leaves it to that event.
void TForm1Player::UpdateProgress(std::uint16_t Status) {
  const std::uint16_t status = Burner->ComponentStatus();
  const std::string elapsed = "ElapsedTime: " + burner_page::elapsed_text(job_elapsed_ms());
  if (Status == 11) {
    ProgressBurner.SetRange(0, bar_value(Burner->SmartReferencesSize()));
    ProgressBurner.SetPosition(bar_value(Burner->SmartReferencesProgress()));
    PanelExecuted.SetCaption(done_text("Done: ", Burner->SmartReferencesProgress(), Burner->SmartReferencesSize()));
    PanelSpeed.SetCaption("");
  } else if (status == 10) {
    ProgressBurner.SetRange(0, bar_value(Burner->VerifySize()));
    ProgressBurner.SetPosition(bar_value(Burner->VerifyProgress()));
    PanelExecuted.SetCaption(done_text("Done: ", Burner->VerifyProgress(), Burner->VerifySize()));
    PanelSpeed.SetCaption(elapsed + ", Speed: " + format_number(Burner->BMReadSpeed(), 2, false) + " KB/s");
  } else if (status == 1 || status == 4) {
    ProgressBurner.SetRange(0, bar_value(Burner->ImageSize()));
    ProgressBurner.SetPosition(bar_value(Burner->BlocksWritten()));
    PanelExecuted.SetCaption(done_text("Executed: ", Burner->BlocksWritten(), Burner->ImageSize()));
    PanelSpeed.SetCaption(elapsed + ", Speed: " + format_number(Burner->BMWriteSpeed(), 2, false) + " KB/s");
    ProgressCachePos.SetRange(0, bar_value(static_cast<std::uint64_t>(CacheSize) * 1048576));
    ProgressCachePos.SetPosition(bar_value(Burner->CachePosition()));
    ProgressDevBuffPos.SetRange(0, bar_value(Burner->DeviceBufferSize()));
    ProgressDevBuffPos.SetPosition(bar_value(Burner->DeviceBufferPosition()));
  }
  if (!BldISO) {
    burner_status_line();
  }
  if (Burner->ComponentStatus() == 0 && !job_pending()) {
    BurnProgress = false;
    for (forms::ProgressBar* bar : {&ProgressBurner, &ProgressCachePos, &ProgressDevBuffPos}) bar->SetPosition(0);
    screen().SetCursor(Cursor::Default);
    UpdateProg = true;
    CheckBurnerDev();
    UpdateProg = false;
  }
}

void TForm1Player::BurnerWriteDone(void*, std::int32_t, bool WriteFailed) {
  if (!write_pending_) {
    return;  // no write of ours runs: a start the engine refused was reported when it was refused
  }
  write_pending_ = false;
  const std::string elapsed = burner_page::elapsed_text(job_elapsed_ms());
  ProgressBurner.SetPosition(0);
  TimerWrite.SetEnabled(false);
  screen().SetCursor(Cursor::Default);
  CheckBurnerDev();
  if (WriteFailed) {
    LBoxMessages.SetFontColor(clRed);
    burner_line("Writing done with error! Elapsed time: " + elapsed + ".");
    burner_line(Burner->ErrorString());
    BldISO = false;
    BldISOTstWrt = false;
  } else if (!BldISO) {
    LBoxMessages.SetFontColor(clTeal);
    burner_line("Writing done. Elapsed time: " + elapsed + ".");
  }
  PanelExecuted.SetCaption("");
  PanelSpeed.SetCaption("");
  CBoxBurnDrive.SetItemIndex(CBoxCD.ItemIndex());
  UpdateControls(true);
  PanelAbort.SetEnabled(false);
  MenuAbortBurner.SetEnabled(false);
  Burner->SetTestWrite(false);
  UpdateProgress(0);
  TimerWrite.SetTag(0);
  if (!BldISO) {
    if (OnlyISO || WillCloseApp) {
      BurnProgress = false;
    } else {
      FinishEject();
    }
    sISOFileName.clear();
    OnlyISO = false;
    return;
  }
  GetISOSize();
  if (BldISOTstWrt) {
    SpBtnTestWrt.Click();
  } else {
    SpBtnBurn.Click();
  }
}

void TForm1Player::FinishEject() {
  PanelEjectBtns.SetEnabled(true);
  screen().SetCursor(Cursor::HourGlass);
  Burner->FlushCache();
  wait_ticks(1000);
  BurnProgress = false;
  if (HasComponents() && Components().HasCdRoute()) Components().CdRoute().CDPlayer.CurrentDrive(CBoxCD.ItemIndex());
  wait_ticks(500);
  // The tray opens; the job's report stays above the tray line, so a failure can still be read.
  eject_keeps_report_ = true;
  try {
    SpBtnOpenDrive.Click();
  } catch (...) {
    eject_keeps_report_ = false;
    throw;
  }
  eject_keeps_report_ = false;
  screen().SetCursor(Cursor::Default);
}

void TForm1Player::SpBtnAbortBurnClick(Control&) {
  if (TimerErase.Enabled()) {
    return;
  }
  LBoxMessages.SetFontColor(clRed);
  Burner->AbortOperation();
  Burner->SetTestWrite(false);
  for (forms::ProgressBar* bar : {&ProgressBurner, &ProgressCachePos, &ProgressDevBuffPos}) bar->SetPosition(0);
  // An aborted first pass starts no second one. OnlyISO stays until the done event: an aborted image
  // build ends like any image build, without opening the tray (the done event clears it).
  BldISO = false;
  BldISOTstWrt = false;
}

}  // namespace sorvin::app

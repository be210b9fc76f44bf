// The window's own small commands: LockBtns, the burner/equaliser switch, help, support mail, About,
// the web actions and the properties button.
#include "app/form1_player.h"
#include "app/other_forms.h"
#include "platform/forms/shell.h"

namespace sorvin::app {

using namespace sorvin::forms;

void TForm1Player::LockBtns() {
  PanelAbort.SetEnabled(false);
  MenuAbortBurner.SetEnabled(false);
  PanelEraseBtns.SetEnabled(false);
  PanelISOBtns.SetEnabled(false);
  MenuAddFile.SetEnabled(false);
  PanelBurnBtns.SetEnabled(false);
  MenuQuickErase.SetEnabled(false);
  MenuBuildISO.SetEnabled(false);
  MenuBurnISO.SetEnabled(false);
  MenuTestWrite.SetEnabled(false);
  MenuBurnFiles.SetEnabled(false);
}

void TForm1Player::SpBtnViewBurnerClick(Control&) {
  if (PanelBurner.Visible()) {
    PanelBurner.SetVisible(false);
    PanelEQ.SetVisible(true);
  } else {
    PanelEQ.SetVisible(false);
    PanelBurner.SetVisible(true);
  }
}

void TForm1Player::OpenAddress(const std::string& address) { shell().open(address); }

void TForm1Player::MenuOpenHelpClick(Control&) { shell().open(installed_data_folder() + "SorvinQuickStart.pdf"); }

// The body is the lines of Memo1 with blanks as "%20" and each line ended by "%0D%0A", then the prompt.
void TForm1Player::MenuSupportClick(Control&) {
  std::string body;
  for (const std::string& line : Memo1.Lines()) {
    for (char c : line) {
      if (c == ' ') {
        body += "%20";
      } else {
        body += c;
      }
    }
    body += "%0D%0A";
  }
  shell().open("mailto:" + environment_.addresses.support_mail + "?subject=Sorvin&Body=" + body +
               "Please type your question here:");
}

void TForm1Player::MenuAboutClick(Control&) {
  if (form3_ != nullptr) {
    form3_->ShowModal();
  }
}

void TForm1Player::SpBtnPropClick(Control&) {
  if (!BurnProgress && PanelISOBtns.Enabled()) {
    if (form2_ != nullptr) {
      form2_->ShowModal();
    }
  } else if (BurnProgress) {
    ShowMessage("Burning in progress");
  } else if (LBoxMessages.Count() > 0 && LBoxMessages.Item(LBoxMessages.Count() - 1) == kTrayEjected) {
    ShowMessage("Disc tray ejected");
  } else {
    ShowMessage(kMsgBusy);
  }
}

}  // namespace sorvin::app

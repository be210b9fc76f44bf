// Handlers whose features arrive with later issues. Each is called where the program calls it and
// raises ENotBuilt if reached; a toggle button is put back up first, so the window stays consistent.
#include "app/form1_player.h"
#include "app/not_built.h"

namespace sorvin::app {

using namespace sorvin::forms;


void TForm1Player::SpBtnRecClick(Control&) {
  SpBtnRec.SetDown(false);
  throw ENotBuilt("Recording", "SpBtnRecClick");
}

void TForm1Player::MenuCloseRecClick(Control&) { throw ENotBuilt("Recording", "MenuCloseRecClick"); }

void TForm1Player::CloseRec() { throw ENotBuilt("Recording", "CloseRec"); }



void TForm1Player::RecordingStartSequence(bool) { throw ENotBuilt("Recording", "RecordingStartSequence"); }

void TForm1Player::bind_later_handlers() {}

}  // namespace sorvin::app

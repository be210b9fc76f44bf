/*
 * Maps a button's control name to the picture drawn on it and, for some buttons, a short text
 * label, using one table built on first use. Both public lookups search that table. For a name it
 * lacks, they fall back to Glyph::None or an empty string, so an unknown button gets the same
 * answer as one listed with no picture or label.
 */
#include "ui/qt/control_glyphs.h"

#include <unordered_map>

namespace sorvin::ui {
namespace {

// One table entry: the glyph to draw and a label. An empty label means the button gets no text
// from this table.
struct ButtonLook {
  Glyph glyph;
  const char* label;
};

// The table is a function-local static, so it is built once, on the first lookup, and both lookups
// share it after that.
const std::unordered_map<std::string, ButtonLook>& looks() {
  static const std::unordered_map<std::string, ButtonLook> table = {
      {"SpBtnPrevious", {Glyph::Previous, ""}},
      {"SpBtnPlay", {Glyph::Play, ""}},
      {"SpBtnNext", {Glyph::Next, ""}},
      {"SpBtnPause", {Glyph::Pause, ""}},
      {"SpBtnStop", {Glyph::Stop, ""}},
      {"SpBtnRec", {Glyph::Record, ""}},
      {"SpBtnOpen", {Glyph::Open, ""}},
      {"SpBtnSaveList", {Glyph::Save, ""}},
      {"SpBtnCloseFile", {Glyph::CloseFile, ""}},
      {"SpBtnCloseAll", {Glyph::CloseAll, ""}},
      {"SpBtnRandom", {Glyph::Random, ""}},
      {"SpBtnRipFile", {Glyph::Convert, ""}},
      {"SpBtnViewTxt", {Glyph::Lyrics, ""}},
      {"SpBtnViewBurner", {Glyph::Burner, ""}},
      {"SpBtnProp", {Glyph::Properties, ""}},
      {"SpBtnClose", {Glyph::Quit, ""}},
      {"SpBtnReset", {Glyph::Reset, "Reset"}},
      {"SpBtnSaveATxt", {Glyph::SaveText, ""}},
      {"SpBtnAbortBurn", {Glyph::Abort, "Abort"}},
      {"SpBtnBurn", {Glyph::Burn, "Burn files"}},
      {"SpBtnBurnISO", {Glyph::BurnImage, "Burn image"}},
      {"SpBtnInfo", {Glyph::Info, "Drive info"}},
      {"SpBtnTestWrt", {Glyph::TestWrite, "Test write"}},
      {"SpBtnVerify", {Glyph::Verify, "Verify"}},
      {"SpBtnAddFiles", {Glyph::AddFiles, "Add files"}},
      {"SpBtnBurnCloseFile", {Glyph::CloseFile, "Remove"}},
      {"SpBtnClear", {Glyph::Clear, "Clear"}},
      {"SpBtnBuildISO", {Glyph::BuildImage, "Build image"}},
      {"SpBtnQuickErase", {Glyph::QuickErase, "Quick erase"}},
      {"SpBtnFullErase", {Glyph::FullErase, "Full erase"}},
      {"SpBtnOpenDrive", {Glyph::Eject, "Open tray"}},
      {"SpBtnCloseDrive", {Glyph::CloseTray, "Close tray"}},
      {"SpBtnOK", {Glyph::None, ""}},
  };
  return table;
}

}  // namespace

Glyph glyph_for_control(const std::string& name) {
  const auto found = looks().find(name);
  // SpBtnOK is listed with Glyph::None, so it gets the same result as a name missing from the
  // table.
  return found == looks().end() ? Glyph::None : found->second.glyph;
}

std::string label_for_control(const std::string& name) {
  const auto found = looks().find(name);
  return found == looks().end() ? std::string() : std::string(found->second.label);
}

}  // namespace sorvin::ui

// control_glyphs.h: which picture each button of the window shows, and the short text label of the
// buttons whose hint is not meant as a label (the burner page's). Pure lookups by control name.
#pragma once

#include "ui/qt/glyphs.h"

#include <string>

namespace sorvin::ui {

Glyph glyph_for_control(const std::string& name);
// A short label for a button without a caption of its own; "" when the glyph and hint suffice.
std::string label_for_control(const std::string& name);

}  // namespace sorvin::ui

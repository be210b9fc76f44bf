// control_names.h: what a screen reader names the controls that show neither a caption nor a hint that says
// what they set (the bars, whose hints show their value, and the lyrics memo). Pure lookup by control name.
#pragma once

#include <string>

namespace sorvin::ui {

// "Volume", "Position", "Equaliser 1 kHz", ...; "" for a control named by its caption or hint.
std::string name_for_control(const std::string& control_name);

}  // namespace sorvin::ui

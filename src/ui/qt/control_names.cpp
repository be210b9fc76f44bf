/*
 * Gives the accessible name of a slider or of the lyrics memo by looking its control name up in a
 * fixed table. Every other control gets an empty string.
 */
#include "ui/qt/control_names.h"

#include <unordered_map>

namespace sorvin::ui {

std::string name_for_control(const std::string& control_name) {
  // The equaliser bars are the bands of TrackBar1 .. TrackBar10, in the window's band order.
  static const std::unordered_map<std::string, const char*> names = {
      {"TrackBarVol", "Volume"},
      {"TrackBarRecVol", "Record volume"},
      {"TrackBarPos", "Position"},
      {"TrackBarASync", "Lyrics sync"},
      {"MemoKar", "Lyrics"},
      {"TrackBar1", "Equaliser 31.25 Hz"},
      {"TrackBar2", "Equaliser 62.5 Hz"},
      {"TrackBar3", "Equaliser 125 Hz"},
      {"TrackBar4", "Equaliser 250 Hz"},
      {"TrackBar5", "Equaliser 500 Hz"},
      {"TrackBar6", "Equaliser 1 kHz"},
      {"TrackBar7", "Equaliser 2 kHz"},
      {"TrackBar8", "Equaliser 4 kHz"},
      {"TrackBar9", "Equaliser 8 kHz"},
      {"TrackBar10", "Equaliser 16 kHz"},
  };
  const auto found = names.find(control_name);
  // A name not in the table, including any track bar past TrackBar10, yields an empty string.
  return found == names.end() ? std::string() : std::string(found->second);
}

}  // namespace sorvin::ui

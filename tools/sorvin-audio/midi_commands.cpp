#include "midi_commands.h"

namespace sorvin::tools {

// The MIDI library is not part of this build yet: no devices, and the command says so.
void print_midi_devices(std::ostream&) {}

int midi_command(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
  err << "sorvin-audio: MIDI playback is not built yet\n";
  return 1;
}

}  // namespace sorvin::tools

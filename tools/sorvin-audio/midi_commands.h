// midi_commands.h: the MIDI part of sorvin-audio (the device lines of "devices" and the "midi" command).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace sorvin::tools {

// "midi N NAME" per MIDI device.
void print_midi_devices(std::ostream& out);
// sorvin-audio midi FILE [--no-play]; returns the exit status.
int midi_command(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sorvin::tools

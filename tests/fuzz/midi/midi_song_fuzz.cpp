// MIDI and .kar files come from anywhere: reading must never crash, and a song it accepts must have
// events in time order within its length and sung counts that never go down.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/midi/midi_song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const auto song = sorvin::midi::read_midi_song(std::string_view(reinterpret_cast<const char*>(data), size));
    double last = 0;
    for (const auto& event : song.events) {
      if (event.time_ms < last || event.time_ms > song.length_ms) __builtin_trap();
      last = event.time_ms;
    }
    int sung = 0;
    for (const auto& mark : song.sung) {
      if (mark.characters < sung) __builtin_trap();
      sung = mark.characters;
    }
  } catch (const sorvin::midi::MidiFileError&) {
  }
  return 0;
}

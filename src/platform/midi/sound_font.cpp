// Which sound font the MIDI library loads: the program's own (from its data folder) before the system's.
#include <filesystem>
#include <system_error>

#include "platform/midi/midi_library.h"

namespace sorvin::midi {

std::string sound_font_in(const std::string& data_folder) {
  const std::string own = data_folder + kDataFolderSoundFont;
  std::error_code error;
  return std::filesystem::is_regular_file(own, error) ? own : std::string(kDefaultSoundFont);
}

}  // namespace sorvin::midi

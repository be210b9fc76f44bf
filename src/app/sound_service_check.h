// sound_service_check.h: what this machine offers for sound when no play device is listed, in words for the
// start's message: the sound cards ALSA knows, and whether a sound server (PulseAudio, or PipeWire with its
// PulseAudio service) answers at its socket; and what to start.
// Looks only (a read of the cards list, a non-blocking connect to local sockets, so every check ends at
// once); any thread; never throws.
#pragma once

#include <string>
#include <vector>

namespace sorvin::app {

// Where to look; from_environment() fills it as the sound libraries would look.
struct SoundServicePlaces {
  std::string alsa_cards_file = "/proc/asound/cards";
  // The sockets a client would try, with the server's name ("PulseAudio", "PipeWire"): PULSE_SERVER when
  // set, else $XDG_RUNTIME_DIR/pulse/native; then PipeWire's own socket.
  std::vector<std::pair<std::string, std::string>> sockets;
  std::string named_remote;  // a PULSE_SERVER that is no local socket (a host), reported but not tried

  static SoundServicePlaces from_environment();
};

struct SoundFindings {
  int alsa_cards = 0;  // sound cards in the cards file (0 also when there is no such file)
  std::vector<std::string> silent_sockets;  // tried, and nothing answered ("/run/user/1000/pulse/native")
  std::string answering;                    // the first socket that answered, "" when none
  std::string answering_server;             // its server's name
  std::string named_remote;
};

SoundFindings find_sound_services(const SoundServicePlaces& places);

// The findings in words, with what to do: "No ALSA sound card was found, and no sound server answers
// (nothing at /run/user/1000/pulse/native). Start the sound server ... then start Sorvin again."
std::string describe_missing_play_device(const SoundFindings& findings);

}  // namespace sorvin::app

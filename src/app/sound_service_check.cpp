/*
 * Works out, when no play device is listed, what the machine offers for sound and says so in
 * words. The path runs from_environment, then find_sound_services, then
 * describe_missing_play_device: the first builds the socket list from the environment, the second
 * counts the ALSA cards and probes those sockets in order, and the third turns the findings into a
 * message with advice. Every probe is a file read or a non-blocking connect, so nothing waits.
 */
#include "app/sound_service_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/text/string_list.h"

namespace sorvin::app {

namespace {

// 64 << 10 is 65,536 bytes, the cap on how much of the cards list is read.
constexpr std::size_t kCardsFileBytes = 64 << 10;  // a cards list is a few lines per card

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string runtime_folder() {
  const std::string folder = environment("XDG_RUNTIME_DIR");
  // Without XDG_RUNTIME_DIR the folder is derived from the user id, for example uid 1000 gives
  // "/run/user/1000".
  return folder.empty() ? "/run/user/" + std::to_string(::getuid()) : folder;
}

// A line of the cards list that starts a card: " 0 [PCH            ]: HDA-Intel - HDA Intel PCH".
bool starts_card(const std::string& line) {
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  // The digits must be followed by " [": " 0 [PCH" counts as a card, while a line such as "12x" or
  // a bare "3" does not.
  return line.compare(i, 2, " [") == 0;
}

int count_cards(const std::string& file) {
  std::string text;
  try {
    text = read_regular_file(file, kCardsFileBytes);
  } catch (const std::exception&) {
    return 0;  // no cards list: ALSA has no card driver loaded
  }
  int cards = 0;
  for (const std::string& line : split_lines(text)) {
    if (starts_card(line)) ++cards;
  }
  return cards;
}

// A connect to a local socket ends at once: it is taken, refused, or there is nothing there.
bool answers(const std::string& path) {
  sockaddr_un address{};
  // sun_path must hold the terminating null too, so a path as long as the field itself is refused.
  if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // errno is saved before close, which could overwrite it.
  const int error = errno;
  ::close(fd);
  // EINPROGRESS or EAGAIN means a listener is there but has not accepted yet, so it counts as
  // answering.
  return result == 0 || error == EINPROGRESS || error == EAGAIN;
}

}  // namespace

SoundServicePlaces SoundServicePlaces::from_environment() {
  SoundServicePlaces places;
  const std::string runtime = runtime_folder();
  const std::string pulse_server = environment("PULSE_SERVER");
  if (pulse_server.empty()) {
    places.sockets.emplace_back(runtime + "/pulse/native", "PulseAudio");
  } else {
    // A list of servers, tried in turn by the client library.
    std::istringstream servers(pulse_server);
    std::string server;
    while (servers >> server) {
      if (server.rfind("unix:", 0) == 0) {
        // "unix:/run/pulse/native" becomes "/run/pulse/native" once the five-character prefix is
        // dropped.
        places.sockets.emplace_back(server.substr(5), "PulseAudio");
      } else if (server.rfind('/', 0) == 0) {
        places.sockets.emplace_back(server, "PulseAudio");
      } else if (places.named_remote.empty()) {
        places.named_remote = server;
      }
    }
  }
  const std::string pipewire = environment("PIPEWIRE_RUNTIME_DIR");
  // The PipeWire socket always comes after the PulseAudio ones, so it is probed only when none of
  // those answered.
  places.sockets.emplace_back((pipewire.empty() ? runtime : pipewire) + "/pipewire-0", "PipeWire");
  return places;
}

SoundFindings find_sound_services(const SoundServicePlaces& places) {
  SoundFindings findings;
  findings.alsa_cards = count_cards(places.alsa_cards_file);
  findings.named_remote = places.named_remote;
  // Sockets are tried in list order. Those before the first one that answers go to silent_sockets,
  // and the answering one is not added there.
  for (const auto& [socket, server] : places.sockets) {
    if (answers(socket)) {
      findings.answering = socket;
      findings.answering_server = server;
      break;
    }
    findings.silent_sockets.push_back(socket);
  }
  return findings;
}

std::string describe_missing_play_device(const SoundFindings& findings) {
  const int cards = findings.alsa_cards;
  std::string text = cards == 0 ? std::string("No ALSA sound card was found")
                                : "ALSA knows " + std::to_string(cards) + " sound card" + (cards == 1 ? "" : "s") +
                                      ", but none of them opens for playback";
  if (!findings.answering.empty()) {
    return text + "; the " + findings.answering_server + " sound server answers at " + findings.answering +
           ", but no play device leads to it. Install the ALSA plugin that leads to it (libasound2-plugins for "
           "PulseAudio, pipewire-alsa for PipeWire) or enable an output of the server (for example with "
           "pavucontrol), then start Sorvin again.";
  }
  text += ", and no sound server answers";
  if (!findings.silent_sockets.empty()) {
    text += " (nothing at ";
    for (std::size_t i = 0; i < findings.silent_sockets.size(); ++i) {
      // Two silent sockets A and B give "nothing at A or B".
      text += (i == 0 ? "" : " or ") + findings.silent_sockets[i];
    }
    text += ")";
  }
  if (!findings.named_remote.empty()) {
    text += "; PULSE_SERVER names " + findings.named_remote + ", which was not tried";
  }
  return text + ". Start the sound server (\"systemctl --user start pipewire pipewire-pulse\", or \"pulseaudio "
                "--start\")" +
         (cards == 0 ? " or connect a sound card" : " or end the program that holds the sound card") +
         ", then start Sorvin again.";
}

}  // namespace sorvin::app

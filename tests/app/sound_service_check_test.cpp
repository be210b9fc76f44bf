// What the start says when no play device is listed: the ALSA cards and the sound servers' sockets as found
// on disk (a cards list, a socket that is listened on, one that is not), and the words for each finding.
#include "app/sound_service_check.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvin::app {
namespace {

// Each test gets its own temporary folder for the cards lists and socket files; listener_ holds
// the one socket that is listened on, or -1 when the test made none.
class SoundServiceCheck : public ::testing::Test {
 protected:
  void TearDown() override {
    // The listening socket stays open until here, so it is still listened on while
    // find_sound_services looks at it.
    if (listener_ >= 0) ::close(listener_);
  }
  std::string path(const std::string& name) const { return dir_ / name; }
  // A socket bound at `name`; listened on when `listening`, else left as a server that ended leaves it.
  std::string socket_at(const std::string& name, bool listening) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // address is value-initialised, so copying at most sizeof(sun_path) - 1 bytes leaves the path
    // ending in a zero byte.
    std::strncpy(address.sun_path, path(name).c_str(), sizeof(address.sun_path) - 1);
    // Binding makes the socket file appear on disk, so both the stale and the live socket exist as
    // files.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // A bound socket closed without listen leaves its file behind with nobody accepting, so a
    // connect to it is refused; the live one stays open in listener_.
    if (listening) {
      EXPECT_EQ(::listen(fd, 4), 0);
      listener_ = fd;
    } else {
      ::close(fd);
    }
    return path(name);
  }

  sorvin::testing::TempDir dir_{"sorvin-sound-check-"};
  int listener_ = -1;
};

TEST_F(SoundServiceCheck, FindsTheCardsAndTheFirstSocketThatAnswers) {
  // Three lines but two cards: the second line continues card 0, so only the lines that open with
  // an index and a bracket count, giving alsa_cards 2.
  std::ofstream(path("cards")) << " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n"
                                  "                      HDA Intel PCH at 0xf7f10000 irq 32\n"
                                  " 1 [NVidia         ]: HDA-Intel - HDA NVidia\n";
  std::ofstream(path("none")) << "--- no soundcards ---\n";
  const std::string stale = socket_at("stale", false);
  const std::string live = socket_at("live", true);

  SoundServicePlaces places;
  places.alsa_cards_file = path("cards");
  // The missing path and the stale socket come before the live one and are both reported silent,
  // in list order; the socket that answers gives both the path and its server name.
  places.sockets = {{path("missing"), "PulseAudio"}, {stale, "PulseAudio"}, {live, "PipeWire"}};
  SoundFindings found = find_sound_services(places);
  EXPECT_EQ(found.alsa_cards, 2);
  EXPECT_EQ(found.silent_sockets, (std::vector<std::string>{path("missing"), stale}));
  EXPECT_EQ(found.answering, live);
  EXPECT_EQ(found.answering_server, "PipeWire");

  places.alsa_cards_file = path("none");
  // Dropping the live socket leaves only silent ones, so nothing answers; with the no-cards list
  // the count is zero.
  places.sockets.pop_back();
  found = find_sound_services(places);
  EXPECT_EQ(found.alsa_cards, 0);
  EXPECT_TRUE(found.answering.empty());
  // A cards list that does not exist also counts as zero cards.
  places.alsa_cards_file = path("no-such-list");  // no card driver loaded at all
  EXPECT_EQ(find_sound_services(places).alsa_cards, 0);
}

TEST_F(SoundServiceCheck, PlacesFollowTheEnvironmentAsTheClientsDo) {
  sorvin::testing::ScopedEnv env;  // the other tests of the program use these
  env.set("XDG_RUNTIME_DIR", "/run/user/7");
  // Two entries: the unix: one replaces the default PulseAudio socket path, and the tcp: one
  // becomes named_remote. PIPEWIRE_RUNTIME_DIR is unset, so the PipeWire socket is taken from
  // XDG_RUNTIME_DIR.
  env.set("PULSE_SERVER", "unix:/tmp/p/native tcp:media.local");
  env.set("PIPEWIRE_RUNTIME_DIR", std::nullopt);
  SoundServicePlaces places = SoundServicePlaces::from_environment();
  EXPECT_EQ(places.sockets, (std::vector<std::pair<std::string, std::string>>{
                                {"/tmp/p/native", "PulseAudio"}, {"/run/user/7/pipewire-0", "PipeWire"}}));
  EXPECT_EQ(places.named_remote, "tcp:media.local");
  // Without PULSE_SERVER the PulseAudio socket is XDG_RUNTIME_DIR/pulse/native and no remote is
  // named.
  env.set("PULSE_SERVER", std::nullopt);
  places = SoundServicePlaces::from_environment();
  EXPECT_EQ(places.sockets.front().first, "/run/user/7/pulse/native");
  EXPECT_TRUE(places.named_remote.empty());
}

TEST(SoundServiceWords, SayWhatWasFoundAndWhatToStart) {
  struct Case {
    const char* name;
    SoundFindings findings;
    std::string words;
  };
  // Each findings value gives, in order, the card count, the silent sockets, the answering socket,
  // its server and the named remote; a count of 1 reads "1 sound card", 2 reads "2 sound cards",
  // and a non-empty last field adds the PULSE_SERVER clause.
  const Case cases[] = {
      {"nothing at all", {0, {"/run/user/7/pulse/native", "/run/user/7/pipewire-0"}, "", "", ""},
       "No ALSA sound card was found, and no sound server answers (nothing at /run/user/7/pulse/native or "
       "/run/user/7/pipewire-0). Start the sound server (\"systemctl --user start pipewire pipewire-pulse\", or "
       "\"pulseaudio --start\") or connect a sound card, then start Sorvin again."},
      {"a card that does not open", {1, {"/s"}, "", "", "tcp:media.local"},
       "ALSA knows 1 sound card, but none of them opens for playback, and no sound server answers (nothing at "
       "/s); PULSE_SERVER names tcp:media.local, which was not tried. Start the sound server (\"systemctl --user "
       "start pipewire pipewire-pulse\", or \"pulseaudio --start\") or end the program that holds the sound card, "
       "then start Sorvin again."},
      {"a server that no device leads to", {2, {}, "/run/user/7/pipewire-0", "PipeWire", ""},
       "ALSA knows 2 sound cards, but none of them opens for playback; the PipeWire sound server answers at "
       "/run/user/7/pipewire-0, but no play device leads to it. Install the ALSA plugin that leads to it "
       "(libasound2-plugins for PulseAudio, pipewire-alsa for PipeWire) or enable an output of the server (for "
       "example with pavucontrol), then start Sorvin again."},
  };
  // The case name is printed with a mismatch, so a failing case can be told apart.
  for (const Case& c : cases) EXPECT_EQ(describe_missing_play_device(c.findings), c.words) << c.name;
}

}  // namespace
}  // namespace sorvin::app

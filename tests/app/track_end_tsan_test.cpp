// Entries in a row on the window's real threads (fake devices playing in real time): every entry is heard
// to its last frame before the next one starts, at every rate and channel count, on the file route and on
// the Ogg route, and a list of Ogg entries never stalls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/window_components.h"
#include "playing_window.h"

namespace sorvin::app::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kOutputRate = 44100;
// Frames from the first to the last sounding frame of each piece the output played (16-bit stereo) that
// holds any sound: an entry plays in a piece of its own (the output drops what it held when an entry ends,
// after its end is played out, and before the next is heard).
std::vector<std::size_t> sounding_lengths(const std::vector<std::vector<std::uint8_t>>& pieces) {
  std::vector<std::size_t> lengths;
  for (const auto& bytes : pieces) {
    std::size_t first = 0, last = 0;
    bool any = false;
    for (std::size_t frame = 0; frame * 4 + 4 <= bytes.size(); ++frame) {
      std::uint32_t value = 0;
      std::memcpy(&value, bytes.data() + frame * 4, 4);
      if (value == 0) continue;
      if (!any) first = frame;
      any = true;
      last = frame;
    }
    if (any) lengths.push_back(last + 1 - first);
  }
  return lengths;
}

struct Entry {
  const char* name;
  int rate, channels, bits;
  double seconds;
};

// On the system clock: the devices play in real time, as a sound server's do, so the window's track end
// meets the chain while it still holds the end of the entry. It is the process's own clock, which outlives
// the window: the window's outputs read it as they close, after this fixture's members are gone.
class EntriesInARow : public PlayingWindow {
 public:
  EntriesInARow() { install_tick_clock(nullptr); }
  std::string tone_wav(const Entry& e) {
    fs::create_directories(path("music"));
    const std::string file = path(std::string("music/") + e.name + ".wav");
    EXPECT_EQ(run("sox -n -r " + std::to_string(e.rate) + " -c " + std::to_string(e.channels) + " -b " +
                  std::to_string(e.bits) + " " + file + " synth " + std::to_string(e.seconds) + " sine 700 gain -8"),
              0);
    return file;
  }
  std::string tone_ogg(const Entry& e) {
    const std::string wav = tone_wav(e), ogg = path(std::string("music/") + e.name + ".ogg");
    EXPECT_EQ(run("oggenc -Q -o " + ogg + " " + wav), 0);
    return ogg;
  }
  // Plays the list through (bounded); every entry must sound for its own length, to 1 % and to 20 ms.
  void expect_each_heard_to_its_end(const std::vector<Entry>& entries) {
    clear_played();
    w().LBoxFiles.SetItemIndex(0);
    play();
    ASSERT_TRUE(w().APlay) << last_text();
    ASSERT_TRUE(run_until([&] { return w().SpBtnStop.Down(); }, 60s)) << "the list stopped playing at entry "
                                                                        << w().Selected << ": " << last_text();
    const std::vector<std::size_t> heard = sounding_lengths(played_pieces());
    ASSERT_EQ(heard.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      SCOPED_TRACE(entries[i].name);
      const double expected = entries[i].seconds * kOutputRate;
      EXPECT_GE(static_cast<double>(heard[i]), std::max(0.99 * expected, expected - 0.020 * kOutputRate));
      EXPECT_LE(static_cast<double>(heard[i]), 1.01 * expected);
    }
    EXPECT_TRUE(errors_.empty()) << errors_.front();
  }
};

TEST_F(EntriesInARow, FileEntriesOfEveryRateAreHeardToTheirLastFrame) {
  const std::vector<Entry> entries = {{"low", 8000, 1, 8, 2.0},    {"phone", 11025, 1, 16, 2.0},
                                      {"mid", 22050, 2, 16, 1.5},   {"high", 96000, 2, 24, 1.5},
                                      {"cd", 44100, 2, 16, 1.0}};
  begin();
  for (const Entry& e : entries) add_entry(tone_wav(e));
  expect_each_heard_to_its_end(entries);
}

// The second start of the Ogg player (the muted start, then the real one) and the stop an ended file hands
// to the main thread meet here on every entry change.
TEST_F(EntriesInARow, OggEntriesOfEveryRateAndChannelCountPlayOneAfterAnotherToTheirEnd) {
  const std::vector<Entry> entries = {{"a", 44100, 2, 16, 2.5}, {"b", 8000, 1, 16, 3.5},  {"c", 22050, 6, 16, 3.0},
                                      {"d", 48000, 2, 16, 2.5}, {"e", 44100, 2, 16, 2.5}};
  begin();
  for (const Entry& e : entries) add_entry(tone_ogg(e));
  expect_each_heard_to_its_end(entries);
}

}  // namespace
}  // namespace sorvin::app::testing

// The real program in a real window under Xvfb, driven by keys only (xdotool): the menu bar reaches
// Convert/Rip files, a WAV is ripped to FLAC through the file dialog, and Esc during a conversion closes
// the program in order (settings written, the stopped file finished, no part file left).
// Skips without Xvfb, xdotool, sox or the test sound server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "real_window.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace sorvin::ui::testing;

class RipWindow : public RealWindowTest {
 public:
  // Alt, arrows and Enter to File > Convert/Rip files; the notice; the dialog; No to "more files".
  void rip_by_keys(const fs::path& file) {
    file_menu(4);  // Convert/Rip files: "Open the file you want to rip to another file format."
    keys("Return");  // OK: the open dialog
    ASSERT_EQ(xdo("type --delay 20 '" + file.string() + "'"), 0);
    keys("Return");  // Open: "Do you want to add more files to the list?"
    ASSERT_EQ(xdo("key n"), 0);
  }
  bool no_part_files() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(ripped(""), ec)) {
      if (entry.path().filename().string().rfind(".sorvin-part", 0) == 0) return false;
    }
    return true;
  }
};

TEST_F(RipWindow, AWavRippedToFlacByKeys) {
  write_settings(3);
  const fs::path wav = root_ / "m/tone.wav";
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 2 sine 1000").c_str()), 0);
  launch();
  rip_by_keys(wav);
  ASSERT_TRUE(eventually([&] { return fs::exists(ripped("tone.flac")); }, 30s));
  std::this_thread::sleep_for(1s);
  keys("Return");  // "Ripping finished."
  EXPECT_EQ(std::system(("flac -t -s '" + ripped("tone.flac").string() + "'").c_str()), 0);
  EXPECT_TRUE(fs::equivalent(root_ / "desk/RippedFiles", ripped("")));
  EXPECT_TRUE(no_part_files());
  keys("ctrl+q");
  EXPECT_EQ(wait_for_exit(30s), 0);
}

TEST_F(RipWindow, EscDuringAConversionClosesInOrder) {
  write_settings(5);  // Musepack: an encoder that takes its time
  const fs::path wav = root_ / "m/long.wav";
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth 600 sine 1000").c_str()), 0);
  launch();
  rip_by_keys(wav);
  std::this_thread::sleep_for(1s);
  fs::remove(settings());  // the orderly close writes it again; an immediate end would not
  ASSERT_EQ(xdo("key Escape"), 0);
  // The run stops and says "Ripping finished."; after OK the program closes.
  std::this_thread::sleep_for(3s);
  keys("Return");
  EXPECT_EQ(wait_for_exit(60s), 0);
  EXPECT_TRUE(fs::exists(settings())) << "the close was not the orderly one";
  EXPECT_TRUE(fs::exists(ripped("long.mpc"))) << "the stopped entry is kept";
  EXPECT_TRUE(no_part_files());
}

}  // namespace

/*
 * Sets up a headless program over a test folder that holds two drive folders and the fake device
 * lists. The Program is built from an environment assembled in create(), and start() adds the show
 * step. The settings helpers write and read one file below the same folder. expect_lists_aligned
 * checks the four playlist lists against each other after a window action.
 */
#include "app_fixture.h"

#include <fstream>
#include <sstream>

#include "platform/drives/drive_registry.h"

namespace sorvin::app::testing {

AppFixture::AppFixture() : HeadlessProgram("sorvin-app-") {
  // Drive folders carry the index and the letter, so drive 0 is D and drive 1 is E, the same
  // letters FakeDevices lists.
  std::filesystem::create_directories(root_ / "drives" / "0-D");
  std::filesystem::create_directories(root_ / "drives" / "1-E");
  // The registry is rescanned after the folders exist so that it lists both; the first two paths
  // point at root_/none, which nothing here creates.
  drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "drives"});
}

// The program borrows devices_ and the MIDI library: it goes before they do.
AppFixture::~AppFixture() { program_.reset(); }

void AppFixture::create(std::vector<std::string> arguments, const Program::MainWindowMade& main_window_made) {
  // The base environment carries devices_ and the arguments. The three fields set after it come
  // from the fixture's members, so those members must be set before create() is called.
  AppEnvironment environment = this->environment(devices_, std::move(arguments));
  environment.library_present = library_present_;
  environment.data_folder = data_folder_;
  // midi_library_ is used when set; otherwise midi_ is passed, which may be null.
  environment.midi = midi_library_ != nullptr ? midi_library_ : midi_;
  program_ = std::make_unique<Program>(std::move(environment), main_window_made);
}

void AppFixture::start(std::vector<std::string> arguments) {
  create(std::move(arguments));
  // Runs on the program that create() just made; any earlier program has been replaced and
  // destroyed by then.
  program_->start();
}

std::string AppFixture::read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // The whole stream is copied in one step; a file that cannot be opened gives an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

std::string AppFixture::settings_file() const { return (root_ / "public/SVRegistration/Sorvin4Properties").string(); }

void AppFixture::write_settings(const std::vector<std::string>& lines) const {
  std::string text;
  // Every line ends in CR LF, the last one included: {"a", "b"} becomes "a\r\nb\r\n".
  for (const auto& line : lines) text += line + "\r\n";
  // Written under the relative name, so it lands at the same path that settings_file() returns.
  write_file("public/SVRegistration/Sorvin4Properties", text);
}

std::vector<std::string> AppFixture::sample_settings() {
  return {"Sorvin4PropFile",
          "1",       // play device
          "1",       // optical drive
          "1",       // record device
          "5000",    // volume
          "Repeat",  //
          "Random",  //
          "3000",    // record volume
          "3",       // format: FLAC
          "2",       // open dialog filter
          "0",       //
          "MyDisc",  // volume label
          "256",     // cache
          "EQ",      // equaliser panel shown
          "2",       // add-file dialog filter
          "0", "4", "8", "12", "16", "20", "24", "28", "32", "40",
          "-1",      // MIDI device (no MIDI layer: no list)
          "1234",    // lyrics sync
          "255",     // colour
          "3",       // font size index
          "2",       // 48000 Hz
          "2",       // 24 bits
          "0",       // 512
          "0", "0"};
}

// The shortcut, drive and track lists must match the file list in count and selected index.
// Selected is compared only when there are rows, so an empty playlist passes whatever Selected
// holds.
void AppFixture::expect_lists_aligned() {
  auto& w = window();
  EXPECT_EQ(w.LBoxShortCut.Count(), w.LBoxFiles.Count());
  EXPECT_EQ(w.LBoxCDdrive.Count(), w.LBoxFiles.Count());
  EXPECT_EQ(w.LBoxCDTracknr.Count(), w.LBoxFiles.Count());
  EXPECT_EQ(w.LBoxShortCut.ItemIndex(), w.LBoxFiles.ItemIndex());
  EXPECT_EQ(w.LBoxCDdrive.ItemIndex(), w.LBoxFiles.ItemIndex());
  EXPECT_EQ(w.LBoxCDTracknr.ItemIndex(), w.LBoxFiles.ItemIndex());
  if (w.LBoxFiles.Count() > 0) {
    EXPECT_EQ(w.LBoxFiles.ItemIndex(), w.Selected);
  }
}

}  // namespace sorvin::app::testing

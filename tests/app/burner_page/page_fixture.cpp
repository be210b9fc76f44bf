/*
 * Builds a headless main window over virtual optical drives for the burner page tests. `start`
 * makes one folder per medium under the test root, rescans the drive registry from them, starts
 * the program and clears the first-run dialog and messages. `RegistryDrives` then reports the
 * registry's drive letters to the program. The test drives the window and files, then pumps
 * executor events and virtual timers until a condition or a disc job ends.
 */
#include "page_fixture.h"

#include <algorithm>
#include <chrono>
#include <fstream>

#include "platform/drives/drive_registry.h"

namespace sorvin::app::testing {

// Letters come back in registry order, so index i here is drive i of the registry.
std::vector<char> RegistryDrives::optical_drive_letters() const {
  std::vector<char> letters;
  auto& registry = drives::drive_registry();
  for (std::size_t i = 0; i < registry.count(); ++i) letters.push_back(registry.drive(i).letter);
  return letters;
}

PageFixture::PageFixture() : HeadlessProgram("sorvin-page-") {
  // Created up front so the rescan in `start` finds the drives folder even when no medium is
  // given.
  std::filesystem::create_directories(root_ / "drives");
}

// The program borrows devices_; the engine's last events run before the executor goes.
PageFixture::~PageFixture() {
  program_.reset();
  executor_.run_pending();
}

std::filesystem::path PageFixture::drive_folder(int index) const {
  return root_ / "drives" / (std::to_string(index) + "-drive");
}

void PageFixture::start(std::vector<std::string> media) {
  for (std::size_t i = 0; i < media.size(); ++i) {
    const auto folder = drive_folder(static_cast<int>(i));
    std::filesystem::create_directories(folder);
    // "audio" gives a BIN/CUE pair, any other non-empty name a "medium" file holding that name,
    // and "" only the bare folder, an empty tray.
    if (media[i] == "audio") {
      // A pressed audio CD: one second of silence as a one-track BIN/CUE.
      std::ofstream(folder / "disc.bin", std::ios::binary) << std::string(176400, '\0');
      std::ofstream(folder / "disc.cue") << "FILE \"disc.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 00:00:00\r\n";
    } else if (!media[i].empty()) {
      std::ofstream(folder / "medium") << media[i] << "\n";
    }
  }
  drives::rescan_drive_registry({root_ / "none", root_ / "none", root_ / "drives"});
  AppEnvironment environment = this->environment(devices_);
  // Every library lookup reports the library as present, whatever its name.
  environment.library_present = [](const std::string&) { return true; };
  program_ = std::make_unique<Program>(std::move(environment));
  program_->start();
  // The first run asks for the audio properties (no settings file): close the dialog and the demo question.
  dialogs_.answer(forms::ModalResult::No);
  // Lets timers due in the first virtual second fire; the dialog log and message list are then
  // emptied, so each test starts with neither.
  timers_.advance(1000);
  dialogs_.clear_log();
  window().LBoxMessages.Clear();
}

std::string PageFixture::write_file(const std::string& name, std::size_t bytes, char seed) const {
  const auto file = root_ / name;
  std::filesystem::create_directories(file.parent_path());
  std::string data(bytes, '\0');
  // Byte i is seed + (i*7 + i/251) % 23, so bytes run from seed to seed+22: i=0 gives seed, i=1
  // seed+7, i=4 gives 28 % 23 = 5.
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(seed + (i * 7 + i / 251) % 23);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << data;
  return file.string();
}

std::string PageFixture::write_playlist(const std::string& name, const std::vector<std::string>& lines) const {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return write_text(name, text);
}

// The deadline is checked only at the top of a round, so a run can overrun it by one round.
bool PageFixture::pump_until(const std::function<bool()>& done, int real_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    executor_.run_until([&] { return done(); }, std::chrono::milliseconds(5));
    // Virtual time moves only when the events alone did not finish.
    if (!done()) timers_.advance(100);
  }
  return true;
}

bool PageFixture::finish_job(int real_ms) {
  return pump_until([this] { return !window().BurnProgress && !engine().job_running(); }, real_ms);
}

void PageFixture::add_files(const std::vector<std::string>& files) {
  // Queues the paths as the answer to the next file dialog, with filter index 1, before the click
  // opens it.
  dialogs_.choose(files, 1);
  window().SpBtnAddFiles.Click();
}

}  // namespace sorvin::app::testing

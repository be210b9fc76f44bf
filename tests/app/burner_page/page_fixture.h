// page_fixture.h: a headless main window (support/headless_program.h) over virtual drives for the burner
// page tests: the drive registry scanned from a private folder of virtual drives (one per medium name; ""
// is an empty tray, "audio" a pressed audio CD), the burning engine's events pumped until a job ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/form1_player.h"
#include "app/other_forms.h"
#include "app/program.h"
#include "burner/engine/disc_burner.h"
#include "support/headless_program.h"

namespace sorvin::app::testing {

// The drive layer of the registry; no sound or MIDI layer.
class RegistryDrives final : public DeviceLists {
 public:
  bool has_sound_layer() const override { return false; }
  bool has_midi_layer() const override { return false; }
  bool has_drive_layer() const override { return true; }
  std::vector<std::string> play_devices() const override { return {}; }
  std::vector<std::string> directsound_devices() const override { return {}; }
  std::vector<std::string> record_devices() const override { return {}; }
  std::vector<std::string> midi_devices() const override { return {}; }
  std::vector<char> optical_drive_letters() const override;
  std::vector<std::string> burner_device_names() const override { return {}; }
};

class PageFixture : public HeadlessProgram {
 public:
  PageFixture();
  ~PageFixture() override;

  // One virtual drive per medium name, in order (letters D, E, ...); then the program starts and the
  // settings (none: the defaults) select drive 0.
  void start(std::vector<std::string> media);
  burner::TDiscBurner& engine() { return *window().Burner; }

  std::filesystem::path drive_folder(int index) const;
  // Writes `bytes` bytes of a repeating pattern (folders created) and returns the path.
  std::string write_file(const std::string& name, std::size_t bytes, char seed = 'a') const;
  // Writes a playlist file of the given lines (CR LF).
  std::string write_playlist(const std::string& name, const std::vector<std::string>& lines) const;

  // Pumps the engine's events and ticks the timers (100 ms of virtual time per round) until `done`,
  // at most `real_ms` of real time; false when it never came.
  bool pump_until(const std::function<bool()>& done, int real_ms = 60000);
  // Until no disc job runs (BurnProgress clear and the engine idle).
  bool finish_job(int real_ms = 60000);

  std::vector<std::string> messages() { return window().LBoxMessages.Items(); }
  bool has_message(const std::string& line) {
    const auto lines = messages();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  // The burn list from these paths (as the add dialog's first filter would give them).
  void add_files(const std::vector<std::string>& files);

  RegistryDrives devices_;
};

}  // namespace sorvin::app::testing

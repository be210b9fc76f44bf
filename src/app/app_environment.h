// app_environment.h: what the program entry hands the main window: the command line, the device lists
// the start-up fills its hidden combo boxes from, the addresses of the web and mail commands, and the
// immediate process end (KillTask).
// The device lists come from the sound, MIDI and drive layers (SystemDevices); an environment without
// them (NoDevices, every list empty) runs the window headless. Ownership: borrowed by the windows for
// their life.
// Threads: main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sorvin::midi {
class MidiLibrary;
}

namespace sorvin::app {

// Each layer says whether the environment has it; the start checks and change handlers of a layer run
// only when it does (an environment without a layer must not end the program for "no device").
class DeviceLists {
 public:
  virtual ~DeviceLists() = default;
  virtual bool has_sound_layer() const = 0;  // play, DirectSound and record devices
  virtual bool has_midi_layer() const = 0;
  virtual bool has_drive_layer() const = 0;  // optical drives and the burner's device names
  virtual std::vector<std::string> play_devices() const = 0;         // the audio output's device names
  virtual std::vector<std::string> directsound_devices() const = 0;  // the CD playback output's names
  virtual std::vector<std::string> record_devices() const = 0;
  virtual std::vector<std::string> midi_devices() const = 0;
  virtual std::vector<char> optical_drive_letters() const = 0;       // drive order of the registry
  virtual std::vector<std::string> burner_device_names() const = 0;  // same drives, same order
  // The sound layer's version text when its default device opens for playback, else empty (a sound
  // system that does not work). Asked only when has_sound_layer().
  virtual std::string sound_system_version() const { return {}; }
  // When no play device is listed: what the machine offers for sound and what to start, in words ("" when
  // the layer cannot tell). Asked only then.
  virtual std::string play_device_problem() const { return {}; }
};

class NoDevices final : public DeviceLists {
 public:
  bool has_sound_layer() const override { return false; }
  bool has_midi_layer() const override { return false; }
  bool has_drive_layer() const override { return false; }
  std::vector<std::string> play_devices() const override { return {}; }
  std::vector<std::string> directsound_devices() const override { return {}; }
  std::vector<std::string> record_devices() const override { return {}; }
  std::vector<std::string> midi_devices() const override { return {}; }
  std::vector<char> optical_drive_letters() const override { return {}; }
  std::vector<std::string> burner_device_names() const override { return {}; }
};

// The addresses behind the web and mail commands (settings of the installation).
struct WebAddresses {
  std::string home_page = "https://sorvin.org/";
  std::string download = "https://sorvin.org/download/";
  std::string directx_download = "https://sorvin.org/download/sound-support/";
  std::string virtual_drive_download = "https://sorvin.org/download/virtual-drives/";
  std::string support_mail = "support@sorvin.org";
};

struct AppEnvironment {
  std::vector<std::string> command_line;  // index 0 is the program itself
  const DeviceLists* devices = nullptr;   // nullptr = NoDevices (no device layer at all)
  WebAddresses addresses;
  // Ends the process at once with exit code 0 (KillTask). Empty = std::_Exit(0). Tests pass a function
  // that throws (an EAbort) so the handler stops there as the process would.
  std::function<void()> end_process;
  // Whether a shared library the program binds at run time can be found by its soname. Empty = ask the
  // dynamic loader.
  std::function<bool(const std::string& soname)> library_present;
  // The MIDI library (borrowed); nullptr when the environment has none.
  midi::MidiLibrary* midi = nullptr;
  // The folder of the program's data files (quick-start guide, lyrics demo, sound font), ending in "/".
  // Empty = the one found from the running executable (data_folder()).
  std::string data_folder;
};

}  // namespace sorvin::app

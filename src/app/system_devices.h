// system_devices.h: the device lists of this machine for the window's start: the sound layer's play,
// DirectSound-style and record lists, the MIDI library's devices and the drive registry's drives.
// The burner's device names come from the burning engine, which the program entry passes in (it sits
// above this layer). Main thread; each call asks the layers again.
#pragma once

#include <functional>

#include "app/app_environment.h"

namespace sorvin::app {

class SystemDevices final : public DeviceLists {
 public:
  // burner_names: the engine's device names, in drive-registry order (empty function: none).
  explicit SystemDevices(std::function<std::vector<std::string>()> burner_names = {})
      : burner_names_(std::move(burner_names)) {}

  bool has_sound_layer() const override { return true; }
  bool has_midi_layer() const override { return true; }
  bool has_drive_layer() const override { return true; }
  std::vector<std::string> play_devices() const override;
  std::vector<std::string> directsound_devices() const override;
  std::vector<std::string> record_devices() const override;
  // The start fills the MIDI list from the library itself (GetMidiPlayDevs); this is its one device.
  std::vector<std::string> midi_devices() const override;
  std::vector<char> optical_drive_letters() const override;
  std::vector<std::string> burner_device_names() const override;
  std::string sound_system_version() const override;

 private:
  std::function<std::vector<std::string>()> burner_names_;
};

}  // namespace sorvin::app

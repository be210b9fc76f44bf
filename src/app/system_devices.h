// system_devices.h: the device lists of this machine for the window's start: the sound layer's play,
// DirectSound-style and record lists, the MIDI library's devices and the drive registry's drives.
// The burner's device names come from the burning engine, which the program entry passes in (it sits
// above this layer). Main thread; each call asks the layers again, except for the play devices, which are
// listed once: the play list and the DirectSound-style list of the start name the same devices, and each
// listing opens every device of the sound server.
#pragma once

#include <functional>
#include <optional>

#include "app/app_environment.h"
#include "platform/audio/sound_system.h"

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
  const std::vector<audio::DeviceInfo>& playback() const;

  std::function<std::vector<std::string>()> burner_names_;
  mutable std::optional<std::vector<audio::DeviceInfo>> playback_;
};

}  // namespace sorvin::app

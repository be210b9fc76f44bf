#include "app/system_devices.h"

#include "platform/audio/sound_system.h"
#include "platform/drives/drive_registry.h"
#include "platform/midi/midi_library.h"

namespace sorvin::app {

namespace {

std::vector<std::string> names(const std::vector<audio::DeviceInfo>& devices) {
  std::vector<std::string> list;
  for (const auto& device : devices) list.push_back(device.name);
  return list;
}

}  // namespace

const std::vector<audio::DeviceInfo>& SystemDevices::playback() const {
  if (!playback_) playback_ = audio::sound_system().playback_devices();
  return *playback_;
}

std::vector<std::string> SystemDevices::play_devices() const { return names(playback()); }

std::vector<std::string> SystemDevices::directsound_devices() const {
  return names(audio::directsound_devices(playback()));
}

std::vector<std::string> SystemDevices::record_devices() const { return names(audio::sound_system().capture_devices()); }

std::vector<std::string> SystemDevices::midi_devices() const { return {midi::kMidiDeviceName}; }

std::vector<char> SystemDevices::optical_drive_letters() const {
  std::vector<char> letters;
  auto& registry = drives::drive_registry();
  for (std::size_t i = 0; i < registry.count(); ++i) letters.push_back(registry.drive(i).letter);
  return letters;
}

std::vector<std::string> SystemDevices::burner_device_names() const {
  return burner_names_ ? burner_names_() : std::vector<std::string>{};
}

std::string SystemDevices::sound_system_version() const {
  audio::SoundSystem& sound = audio::sound_system();
  return sound.default_playback_available() ? sound.library_version() : std::string();
}

}  // namespace sorvin::app

// system_devices.h: the device lists of this machine for the window's start: the sound layer's play,
// DirectSound-style and record lists, the MIDI library's devices and the drive registry's drives.
// The burner's device names come from the burning engine, which the program entry passes in (it sits
// above this layer). Main thread; each call asks the layers again, except for the play devices, which are
// listed once: the play list and the DirectSound-style list of the start name the same devices, and each
// listing opens every device of the sound server.
// start_listing() lists the play and then the record devices on a thread of its own, so the sound server's
// answers come while the main window is built; the first play_devices() / directsound_devices()
// and the first record_devices() wait for that listing (at most kListingWaitMs; a sound layer that does
// not answer by then counts as listing nothing) and take its result or its error, later calls ask the
// layer again as before. The thread touches nothing but the sound layer and its own results; it is joined at destruction.
#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "app/app_environment.h"
#include "platform/audio/sound_system.h"

namespace sorvin::app {

class SystemDevices final : public DeviceLists {
 public:
  // burner_names: the engine's device names, in drive-registry order (empty function: none).
  explicit SystemDevices(std::function<std::vector<std::string>()> burner_names = {})
      : burner_names_(std::move(burner_names)) {}

  static constexpr std::uint32_t kListingWaitMs = 20000;

  SystemDevices(const SystemDevices&) = delete;
  SystemDevices& operator=(const SystemDevices&) = delete;
  ~SystemDevices() override = default;

  // Call once, before the first list is asked for.
  void start_listing();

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
  // The ALSA cards and the sound servers' sockets, looked at now (sound_service_check.h).
  std::string play_device_problem() const override;

 private:
  const std::vector<audio::DeviceInfo>& playback() const;

  using Listing = std::future<std::vector<audio::DeviceInfo>>;
  // The listing's result once, or nothing when no listing was started or its result was taken.
  static std::optional<std::vector<audio::DeviceInfo>> take(std::optional<Listing>& listing);

  std::function<std::vector<std::string>()> burner_names_;
  mutable std::optional<std::vector<audio::DeviceInfo>> playback_;
  // Set by start_listing(); read and reset on the main thread only (the thread holds the promises).
  mutable std::optional<Listing> playback_listing_;
  mutable std::optional<Listing> capture_listing_;
  std::jthread lister_;  // last: joined before the futures go
};

}  // namespace sorvin::app

/*
 * start_listing() moves a promise for the play list and one for the record list into a jthread,
 * which fills each with the sound layer's answer or its exception. take() hands a future's result
 * over once, then resets the optional so later calls skip it. playback() keeps its first result in
 * playback_ for good, so both play-based lists reuse one listing. The record list comes from its
 * future only on the first call; later calls, like the other lists, ask their layers again.
 */
#include "app/system_devices.h"

#include <chrono>

#include "app/sound_service_check.h"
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

// The listing's error goes to the main thread with its result, where the start meets it as it would
// have met the listing's own.
template <class List>
void list_into(std::promise<std::vector<audio::DeviceInfo>>& result, List list) {
  try {
    result.set_value(list());
  } catch (...) {
    result.set_exception(std::current_exception());
  }
}

}  // namespace

void SystemDevices::start_listing() {
  std::promise<std::vector<audio::DeviceInfo>> playback, capture;
  playback_listing_ = playback.get_future();
  capture_listing_ = capture.get_future();
  // The promises move into the thread, so the futures stay valid after this method returns; a
  // promise dropped unset would leave its future broken.
  lister_ = std::jthread([playback = std::move(playback), capture = std::move(capture)]() mutable {
    audio::SoundSystem& sound = audio::sound_system();
    list_into(playback, [&sound] { return sound.playback_devices(); });
    list_into(capture, [&sound] { return sound.capture_devices(); });
  });
}

std::optional<std::vector<audio::DeviceInfo>> SystemDevices::take(std::optional<Listing>& listing) {
  if (!listing) return std::nullopt;
  Listing taken = std::move(*listing);
  listing.reset();
  // A timeout gives an engaged empty list, not nullopt, so callers keep "nothing listed" instead
  // of asking the layer again.
  if (taken.wait_for(std::chrono::milliseconds(kListingWaitMs)) != std::future_status::ready) {
    return std::vector<audio::DeviceInfo>{};
  }
  // get() rethrows an error caught by list_into, here on the main thread.
  return taken.get();
}

const std::vector<audio::DeviceInfo>& SystemDevices::playback() const {
  if (!playback_) playback_ = take(playback_listing_);
  // Reached only when start_listing() was never called.
  if (!playback_) playback_ = audio::sound_system().playback_devices();
  return *playback_;
}

std::vector<std::string> SystemDevices::play_devices() const { return names(playback()); }

std::vector<std::string> SystemDevices::directsound_devices() const {
  return names(audio::directsound_devices(playback()));
}

std::vector<std::string> SystemDevices::record_devices() const {
  if (auto listed = take(capture_listing_)) return names(*listed);
  return names(audio::sound_system().capture_devices());
}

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

std::string SystemDevices::play_device_problem() const {
  return describe_missing_play_device(find_sound_services(SoundServicePlaces::from_environment()));
}

std::string SystemDevices::sound_system_version() const {
  audio::SoundSystem& sound = audio::sound_system();
  // Empty when no default play device exists, whatever the library's version.
  return sound.default_playback_available() ? sound.library_version() : std::string();
}

}  // namespace sorvin::app

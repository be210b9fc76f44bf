/*
 * Chooses the sound system in use and builds the device lists shown to the user. A test or main()
 * can install a borrowed system through a lock-free atomic; otherwise a process-wide ALSA system
 * is built on first use. name_devices turns raw (pcm, description) hints into names, and
 * directsound_devices puts the default entry first and caps the list.
 */
#include "platform/audio/sound_system.h"

#include <atomic>
#include <map>

#include "platform/audio/alsa_sound_system.h"

namespace sorvin::audio {

SoundSystem::~SoundSystem() = default;

namespace {

// Read and written without a lock so that any thread can call sound_system(); nullptr selects the
// ALSA fallback.
std::atomic<SoundSystem*> installed{nullptr};

// Cuts a UTF-8 text after `max_chars` characters, never inside a sequence.
std::string cut_characters(const std::string& text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only lead bytes count as characters, never 10xxxxxx continuation bytes: "héllo" with max 2
    // returns "hé", cut at byte 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace

SoundSystem& sound_system() {
  if (SoundSystem* system = installed.load()) return *system;
  static AlsaSoundSystem alsa;
  return alsa;
}

void install_sound_system(SoundSystem* system) { installed.store(system); }

std::vector<DeviceInfo> directsound_devices(SoundSystem& system) { return directsound_devices(system.playback_devices()); }

std::vector<DeviceInfo> directsound_devices(std::vector<DeviceInfo> playback) {
  std::vector<DeviceInfo> list{{kDefaultSoundDeviceName, kDefaultPcm}};
  for (DeviceInfo& device : playback) {
    // The default entry counts toward the cap, so at most 15 playback devices follow it.
    if (list.size() == kMaxDirectSoundDevices) break;
    list.push_back(std::move(device));
  }
  return list;
}

std::vector<DeviceInfo> name_devices(const std::vector<std::pair<std::string, std::string>>& pcm_and_description) {
  std::vector<DeviceInfo> list;
  std::map<std::string, int> uses;
  for (const auto& [pcm, description] : pcm_and_description) {
    std::string name = description.substr(0, description.find_first_of("\r\n"));
    if (name.empty()) name = pcm;
    name = cut_characters(name, kMaxNameLength);
    ++uses[name];
    list.push_back({name, pcm});
  }
  // A second pass is needed because duplicates are known only after every name is counted, and
  // every holder of a shared name gets its pcm appended, not just the later ones.
  for (DeviceInfo& device : list)
    if (uses[device.name] > 1) device.name += " (" + device.pcm + ")";
  return list;
}

}  // namespace sorvin::audio

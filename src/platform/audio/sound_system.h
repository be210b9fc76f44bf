// sound_system.h: Sorvin's one sound layer: the device lists, playback and capture streams.
//
// Usage:
//   audio::SoundSystem& sound = audio::sound_system();        // ALSA, unless a test installed a fake
//   for (const audio::DeviceInfo& d : sound.playback_devices()) ...   // d.name for the user, d.pcm to open
//   audio::PcmFormat format{audio::SampleFormat::S16, 2, 44100};
//   auto out = sound.open_playback("default", format, 4410);  // two periods of 100 ms
//   out->set_volume(-600);                                    // hundredths of a dB, -10000 silent
//   out->write(frames, count);                                // waits for room, bounded; throws SoundError
//   out->drain();                                             // plays all written audio, bounded
//   auto in = sound.open_capture("default", format, 1024);
//   in->read(buffer, 1024);                                   // starts the capture, bounded wait
//
// Lists: "default" first, then the other hinted PCMs in hint order, each only when it opens (or is busy);
// never "null". Names are the first line of the description, cut to 127 characters; equal names get the
// PCM in parentheses. directsound_devices() is "Default sound device" ("default") plus up to 15 of those.
// Ownership: open_* return the stream, owned by the caller; it must not outlive its SoundSystem. main() or a
// test installs a SoundSystem (borrowed); nullptr restores the process-wide ALSA one. Lists and opens may be
// called from any thread. Failures throw SoundError with the user's text.
// Tests: fake_sound_system.h holds sinks and sources that run on the virtual tick clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/capture_stream.h"
#include "platform/audio/pcm_format.h"
#include "platform/audio/playback_stream.h"
#include "platform/audio/sound_error.h"

namespace sorvin::audio {

struct DeviceInfo {
  std::string name;  // shown to the user
  std::string pcm;   // what open_playback / open_capture take
  bool operator==(const DeviceInfo&) const = default;
};

constexpr const char* kDefaultPcm = "default";
constexpr const char* kDefaultSoundDeviceName = "Default sound device";
constexpr std::size_t kMaxNameLength = 127;            // characters
constexpr std::size_t kMaxDirectSoundDevices = 16;     // "Default sound device" and 15 more

class SoundSystem {
 public:
  virtual ~SoundSystem();
  virtual std::vector<DeviceInfo> playback_devices() = 0;
  virtual std::vector<DeviceInfo> capture_devices() = 0;
  // period_frames: frames per period; the ring holds two. The device may round them: the stream tells
  // the sizes it got. Throws SoundError when the device cannot be opened or cannot take the format.
  virtual std::unique_ptr<PlaybackStream> open_playback(const std::string& pcm, const PcmFormat& format,
                                                        uint32_t period_frames) = 0;
  virtual std::unique_ptr<CaptureStream> open_capture(const std::string& pcm, const PcmFormat& format,
                                                      uint32_t period_frames) = 0;
  // The sound library's version ("1.2.8").
  virtual std::string library_version() = 0;
  // True when "default" opens for playback (a sound system that works).
  virtual bool default_playback_available() = 0;
};

// The installed sound system, or the process-wide ALSA one.
SoundSystem& sound_system();
void install_sound_system(SoundSystem* system);

// "Default sound device" (pcm "default") followed by the first 15 playback devices.
std::vector<DeviceInfo> directsound_devices(SoundSystem& system);
// The same, made from a play-device list already taken from the system.
std::vector<DeviceInfo> directsound_devices(std::vector<DeviceInfo> playback);

// The list rules above, for a backend's raw (pcm, description) hints: first description line, cut to 127
// characters (UTF-8 aware), equal names get " (pcm)" appended.
std::vector<DeviceInfo> name_devices(const std::vector<std::pair<std::string, std::string>>& pcm_and_description);

}  // namespace sorvin::audio

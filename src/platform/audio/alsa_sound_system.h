// alsa_sound_system.h: the sound layer over ALSA (libasound2). PulseAudio and PipeWire serve through ALSA's
// "default" device; any rate and layout play through the plug layer. See sound_system.h for the rules.
#pragma once

#include "platform/audio/sound_system.h"

namespace sorvin::audio {

class AlsaSoundSystem final : public SoundSystem {
 public:
  std::vector<DeviceInfo> playback_devices() override;
  std::vector<DeviceInfo> capture_devices() override;
  std::unique_ptr<PlaybackStream> open_playback(const std::string& pcm, const PcmFormat& format,
                                                uint32_t period_frames) override;
  std::unique_ptr<CaptureStream> open_capture(const std::string& pcm, const PcmFormat& format,
                                              uint32_t period_frames) override;
  std::string library_version() override;
  bool default_playback_available() override;
};

}  // namespace sorvin::audio

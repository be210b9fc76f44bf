// audio_in.h: TSigAudioIn, the wave-in device of the recording chain, over the sound layer.
//
// Usage:
//   TSigAudioIn in;  in.SampleRate(44100);  in.Bits(16);  in.Channels(2);  in.BufferSize(1024);
//   Connect(in.OutputPin(), mixer.InputPins(0));
//   in.Start();        // opens the capture device; a stream start, then one buffer per BufferSize frames
//   in.Enabled(false); // ends the capture: the worker delivers the buffer it was reading, sends an end
//                      // stop downstream (so nothing captured is dropped) and is joined
// The capture runs on the device's own worker thread (time-critical), which delivers the buffers (so the
// mixer, meter and recorders run there). The pack's thread rule holds: an exception escaping downstream or
// from the device ends the capture, a stop is sent downstream and the text is posted to the main thread.
// Format settings take effect at the next Start. Main thread for setters, Start and Enabled.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/sound_system.h"
#include "platform/pack/lock_component.h"
#include "platform/pack/pins.h"

namespace sorvin {

class TSigAudioIn : public TLockComponent {
 public:
  TSigAudioIn();
  ~TSigAudioIn() override;

  TAudioSourcePin& OutputPin() { return FOutputPin; }
  static std::vector<audio::DeviceInfo> Devices();
  // A device's name (of Devices()) or its PCM; empty means "default".
  std::string DeviceName() const { return Read(FDeviceName); }
  void DeviceName(const std::string& value) { Change(FDeviceName, value); }
  std::uint32_t SampleRate() const { return Read(FSampleRate); }
  void SampleRate(std::uint32_t value) { Change(FSampleRate, value); }
  std::uint16_t Bits() const { return Read(FBits); }
  void Bits(std::uint16_t value) { Change(FBits, value); }
  std::uint16_t Channels() const { return Read(FChannels); }
  void Channels(std::uint16_t value) { Change(FChannels, value); }
  std::uint32_t BufferSize() const { return Read(FBufferSize); }  // frames per buffer
  void BufferSize(std::uint32_t value) { Change(FBufferSize, value < 16 ? 16u : value); }

  bool Enabled() const { return Read(FEnabled); }
  // False ends a running capture (and waits for its worker); True alone starts nothing.
  void Enabled(bool value);
  // Enabled := True, and the capture starts when it is not running.
  void Start();
  bool Running() const { return FRunning.load(); }
  // Frames read from the device and delivered by the capture running now (or the last one).
  std::uint64_t FramesCaptured() const { return FFrames.load(); }

 private:
  void Run(std::stop_token stop);
  void StopWorker();

  TAudioSourcePin FOutputPin{this};
  std::string FDeviceName;
  std::uint32_t FSampleRate = 44100;
  std::uint16_t FBits = 16;
  std::uint16_t FChannels = 2;
  std::uint32_t FBufferSize = 1024;
  bool FEnabled = true;
  std::atomic<bool> FRunning{false};
  std::atomic<std::uint64_t> FFrames{0};
  std::unique_ptr<std::jthread> FWorker;  // last; started and joined on the main thread
};

}  // namespace sorvin

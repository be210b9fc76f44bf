// ds_audio_out.h: TDSAudioOut, the output that plays its input on a sound device: the sink of CD-track
// playback (the window's DSAudioOut pulls from the CD reader CDIn1).
//
// The device ring holds Latency ms in two halves; each round of the worker reads half a ring from the
// input and writes it as soon as the device has room (a bounded wait: a device that stops taking audio ends
// the run with "The sound device stopped playing."). Underruns are counted; with Calibrate a round that
// saw one raises Latency by 10 ms, up to 2,000 ms, and the ring is rebuilt on the worker between rounds
// after what was written has played, so no audio is lost. At the end of the input every written frame is
// played before the run ends.
//
// Threads: the public calls come from the main thread; Prepare, DoOutput and Done run on the worker, which
// runs at tpHighest, above the process's other threads where the system allows it.
// The device list is read once, at creation, from the installed sound system (audio::sound_system()).
// Failure: EAudioException "Invalid device number", "Failed to create DirectSound device" (the device is
// gone) and "Failed to create DirectSound buffer XXXXXXXX" (it refused the stream; the device's error number
// in hexadecimal), each with the device's words in parentheses, from Prepare end the run (see
// TAudioOutput); errors of the device during the run end it with the device's text.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/pipeline/audio_output.h"
#include "audio/pipeline/event_handler.h"
#include "platform/audio/sound_system.h"

namespace sorvin {

class TDSAudioOut : public TAudioOutput {
 public:
  static constexpr std::uint32_t kMaxCalibratedLatency = 2000;  // ms
  // ini_file: the INIFile read at creation ("Latency" in [AudioOutput], default 100); empty: 100.
  explicit TDSAudioOut(std::string ini_file = {});
  ~TDSAudioOut() override;

  // Index into the device list; used at the next Prepare.
  std::int32_t DeviceNumber() const { return FDeviceNumber.load(); }
  void SetDeviceNumber(std::int32_t Value) { FDeviceNumber.store(Value); }
  std::int32_t DeviceCount() const { return FDeviceCount; }
  // The name of device Number; empty when Number is outside the list.
  std::string GetDeviceName(std::int32_t Number) const;

  bool Calibrate() const { return FCalibrate.load(); }
  void Calibrate(bool Value) { FCalibrate.store(Value); }
  // With Calibrate set, the latency is written back to this file when the output is destroyed.
  const std::string& INIFile() const { return FINIFile; }
  void INIFile(const std::string& Value) { FINIFile = Value; }
  // Milliseconds of the whole ring. During a run the ring is rebuilt with it between two rounds.
  std::uint32_t Latency() const { return FLatency.load(); }
  void SetLatency(std::uint32_t Value);
  // The device plays at Round(SpeedFactor x the input's rate).
  float SpeedFactor() const { return FSpeedFactor.load(); }
  void SpeedFactor(float Value) { FSpeedFactor.store(Value); }
  void SetOnUnderrun(TGenericEvent handler);

  std::uint32_t Underruns() const { return FUnderruns.load(); }
  // Hundredths of a dB: 0 full volume down to -10,000 (silence).
  std::int32_t GetVolume();
  void SetVolume(std::int32_t Value);

  void Pause();
  void Resume();
  // Moves the input by Offs thousandths of its length while playing.
  void Jump(std::int32_t Offs);

 protected:
  void Prepare() override;
  bool DoOutput(bool Abort) override;
  void Done() override;

 private:
  // Opens the ring for the current latency and format (worker).
  void open_ring();
  // Plays what was written, then releases the ring (worker).
  void close_ring(bool play_out);
  // Counts the underruns the device saw since the last look; true when there were any (worker).
  bool count_underruns();
  // Reads up to `bytes` of the input into Buf, sets EndOfInput; returns bytes read.
  std::uint32_t read_input(std::uint32_t bytes);
  // Writes whole frames, waiting for room; what a pause leaves unwritten goes to pending_.
  void write_bytes(const std::uint8_t* data, std::uint32_t bytes);

  std::vector<audio::DeviceInfo> Devices;  // read once at creation
  std::int32_t FDeviceCount = 0;
  std::atomic<std::int32_t> FDeviceNumber{0};
  std::atomic<std::uint32_t> FLatency{100};
  std::atomic<bool> latency_changed_{false};
  std::atomic<float> FSpeedFactor{1.0f};
  std::atomic<bool> FCalibrate{false};
  std::string FINIFile;
  std::atomic<std::int32_t> FVolume{0};
  std::atomic<std::uint32_t> FUnderruns{0};
  mutable std::mutex handler_mutex_;  // guards FOnUnderrun
  TGenericEvent FOnUnderrun;

  // Worker state between Prepare and Done.
  audio::PcmFormat format_;
  std::uint32_t FFramesInBuffer = 0;
  std::uint32_t _BufSize = 0;
  std::vector<std::uint8_t> Buf;
  std::uint32_t seen_underruns_ = 0;
  std::vector<std::uint8_t> pending_;  // written next round (a pause cut a write short)
  std::atomic<bool> EndOfInput{false};
  std::atomic<bool> StartInput{false};
  std::atomic<bool> Freed{true};

  // Replaced only by the worker, under stream_mutex_; the main thread uses it under stream_mutex_.
  std::mutex stream_mutex_;
  std::unique_ptr<audio::PlaybackStream> stream_;
};

}  // namespace sorvin

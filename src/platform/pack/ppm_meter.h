// ppm_meter.h: TSigPPMMeter, the peak programme level meter of the playback and recording chains.
//
// Fed on its audio input pin (a sink only). Per channel the level follows the peaks with an instant attack
// and decays as 0.5^(t / HalfLife); t is the stream's own time (its frames at its rate), so the meter reads
// the same whatever the delivery's timing. Once per Period (default 50 ms) of stream time OnValueChange is
// delivered on the main thread for every channel: value = level in percent of full scale (0 .. 100),
// minimum 0, maximum 100. A stream stop resets the levels and reports 0 for each channel. Setters and
// buffers may come from any thread (the change lock guards the state).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/pack/lock_component.h"
#include "platform/pack/pack_events.h"
#include "platform/pack/pins.h"

namespace sorvin {

class TSigPPMMeter : public TLockComponent {
 public:
  TSigPPMMeter();
  TAudioSinkPin& InputPin() { return FInputPin; }
  std::uint32_t Period() const { return Read(FPeriod); }  // ms
  void Period(std::uint32_t value) { Change(FPeriod, value < 1 ? 1u : value); }
  double HalfLife() const { return Read(FHalfLife); }  // ms
  void HalfLife(double value) { Change(FHalfLife, value <= 0 ? 1.0 : value); }
  // Set on the main thread; the event runs there.
  void OnValueChange(TPackValueChangeEvent handler) {
    auto lock = WriteLock();
    FOnValueChange = std::move(handler);
  }
  // The current level of a channel in percent (0 for a channel the stream lacks).
  double Level(unsigned channel) const;

 private:
  bool Dispatch(TPinOperation& op);
  void Measure(const TSigAudioBuffer& buffer);
  void Report(std::vector<double> values);

  std::uint32_t FPeriod = 50;
  double FHalfLife = 500;
  TPackValueChangeEvent FOnValueChange;
  std::vector<double> FLevels;       // 0 .. 1 of full scale, per channel
  std::uint64_t FFramesInPeriod = 0;
  TAudioSinkPin FInputPin{this};
};

}  // namespace sorvin

// pack_test_helpers.h: small components for driving and observing pins in the pack's tests.
#pragma once

#include <vector>

#include "platform/pack/lock_component.h"
#include "platform/pack/pins.h"
#include "support/pin_recorder.h"

namespace sorvin::test {

// Records everything that reaches its audio input.
using Recorder = testing::PinRecorder;

// A source that sends what the test tells it to and counts the pulls it gets.
class Source : public TLockComponent {
 public:
  Source() {
    Output.OnNotify = [this](TPinOperation& op) {
      if (op.Is<TPinMasterPumpOperation>()) {
        ++pulls;
        if (on_pull) return on_pull();
      }
      return false;
    };
  }
  TAudioSourcePin Output{this};
  std::function<bool()> on_pull;
  int pulls = 0;
};

inline TSigAudioBuffer Make16(std::uint32_t rate, unsigned channels, const std::vector<std::int16_t>& samples) {
  TSigBufferFormat f{rate, 16, static_cast<std::uint16_t>(channels), DefaultChannelMask(channels)};
  TSigAudioBuffer b(f, samples.size() / channels);
  for (std::size_t i = 0; i < samples.size(); ++i) WriteSample32(b.MutableData(), 2, i, samples[i] * 65536);
  return b;
}

}  // namespace sorvin::test

// pack_test_helpers.h: small components for driving and observing pins in the pack's tests.
#pragma once

#include <mutex>
#include <vector>

#include "platform/pack/lock_component.h"
#include "platform/pack/pins.h"

namespace sorvin::test {

// Records everything that reaches its audio input.
class Recorder : public TLockComponent {
 public:
  Recorder() {
    Input.OnNotify = [this](TPinOperation& op) {
      std::lock_guard lock(mutex);
      if (auto* b = op.As<TPinSuppliedBufferOperation>()) buffers.push_back(b->Buffer);
      if (auto* s = op.As<TPinStartWaveOperation>()) starts.push_back(s->Format);
      if (auto* s = op.As<TPinStopOperation>()) stops.push_back(s->EndStop);
      return true;
    };
  }
  std::vector<std::int32_t> samples16() {
    std::lock_guard lock(mutex);
    std::vector<std::int32_t> out;
    for (auto& b : buffers)
      for (std::size_t i = 0; i < b.ByteSize() / 2; ++i) out.push_back(ReadSample32(b.Data(), 2, i) >> 16);
    return out;
  }
  TAudioSinkPin Input{this};
  std::mutex mutex;
  std::vector<TSigAudioBuffer> buffers;
  std::vector<TSigWaveFormatExtensible> starts;
  std::vector<bool> stops;
};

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

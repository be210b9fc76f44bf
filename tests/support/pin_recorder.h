// pin_recorder.h: a component that records everything reaching its audio input pin (buffers, stream starts,
// stops, pauses and resumes), for tests that observe a chain's output. Header-only.
// Any thread may deliver; every record is guarded by `mutex` (lock it to read while a chain runs).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/pack/lock_component.h"
#include "platform/pack/pins.h"

namespace sorvin::testing {

class PinRecorder : public TLockComponent {
 public:
  PinRecorder() {
    Input.OnNotify = [this](TPinOperation& op) {
      std::lock_guard lock(mutex);
      if (auto* b = op.As<TPinSuppliedBufferOperation>()) buffers.push_back(b->Buffer);
      if (auto* s = op.As<TPinStartWaveOperation>()) starts.push_back(s->Format);
      if (auto* s = op.As<TPinStopOperation>()) stops.push_back(s->EndStop);
      if (op.Is<TPinPauseOperation>()) ++pauses;
      if (op.Is<TPinResumeOperation>()) ++resumes;
      return true;
    };
  }

  // The samples of every buffer, in order, read as 16-bit little-endian.
  std::vector<std::int16_t> samples16() {
    std::lock_guard lock(mutex);
    std::vector<std::int16_t> out;
    for (const TSigAudioBuffer& b : buffers) {
      for (std::size_t i = 0; i + 1 < b.ByteSize(); i += 2)
        out.push_back(static_cast<std::int16_t>(b.Data()[i] | (b.Data()[i + 1] << 8)));
    }
    return out;
  }

  TAudioSinkPin Input{this};
  std::mutex mutex;
  std::vector<TSigAudioBuffer> buffers;
  std::vector<TSigWaveFormatExtensible> starts;
  std::vector<bool> stops;  // EndStop of each stop
  int pauses = 0;
  int resumes = 0;
};

}  // namespace sorvin::testing

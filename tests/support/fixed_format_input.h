// fixed_format_input.h: the base of test sources that deliver PCM of one fixed format from memory or
// from a script: the format, the announced size (exact, -1 unknown, or wrong on purpose) and the busy
// state; a subclass hands out the bytes (GetDataInternal). Header-only.
#pragma once

#include <cstdint>

#include "audio/pipeline/audio_input.h"

namespace sorvin::testing {

class FixedFormatInput : public TAudioInput {
 public:
  FixedFormatInput(std::int64_t announced_bytes, unsigned bits = 16, unsigned channels = 2, unsigned rate = 44100)
      : announced_(announced_bytes), bits_(bits), channels_(channels), rate_(rate) {}

 protected:
  unsigned GetBPS() override { return bits_; }
  unsigned GetCh() override { return channels_; }
  unsigned GetSR() override { return rate_; }
  void InitInternal() override {
    Busy = true;
    FPosition = 0;
    FSize = announced_;
    restart();
  }
  void FlushInternal() override { Busy = false; }
  // Each Init starts the delivery again from the first byte.
  virtual void restart() {}

  unsigned frame_bytes() const { return bits_ / 8 * channels_; }

 private:
  std::int64_t announced_;
  unsigned bits_, channels_, rate_;
};

}  // namespace sorvin::testing

// memory_input.h: a test source of given PCM that reports a chosen Size (exact, -1 unknown, or wrong), for
// the writers' handling of inputs whose length is not what they announce. Header-only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "support/fixed_format_input.h"

namespace sorvin::codec_test {

class MemoryInput : public testing::FixedFormatInput {
 public:
  MemoryInput(std::vector<std::uint8_t> pcm, unsigned bits, unsigned channels, unsigned rate, std::int64_t reported_size)
      : FixedFormatInput(reported_size, bits, channels, rate), pcm_(std::move(pcm)) {}

  // Marks the PCM as floats of its file (float_source()).
  void set_float_source(bool value) { float_source_ = value; }
  bool float_source() override { return float_source_; }

 protected:
  void restart() override { at_ = 0; }
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override {
    requests.push_back(Bytes);
    const std::size_t frame = std::max<std::size_t>(1, frame_bytes());
    std::size_t n = std::min<std::size_t>(Bytes, pcm_.size() - at_);
    if (n >= frame) n -= n % frame;
    Buffer = n == 0 ? nullptr : pcm_.data() + at_;
    Bytes = static_cast<std::uint32_t>(n);
    at_ += n;
  }

 public:
  std::vector<std::uint32_t> requests;  // every request's byte count, in order

 private:
  std::vector<std::uint8_t> pcm_;
  std::size_t at_ = 0;
  bool float_source_ = false;
};

}  // namespace sorvin::codec_test

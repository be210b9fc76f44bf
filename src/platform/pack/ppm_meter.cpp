/*
 * Measures per-channel peak levels of the audio on the input pin and reports them as percentages
 * on the main thread. Dispatch hands buffers to Measure and resets the state on a stream start or
 * stop. Measure updates FLevels and the frame counter under the write lock and collects one report
 * per elapsed period. Report is called only after that lock is released, and it posts the handler
 * call to the main thread.
 */
#include "platform/pack/ppm_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/pack/pack_exceptions.h"

namespace sorvin {

TSigPPMMeter::TSigPPMMeter() {
  FInputPin.OnNotify = [this](TPinOperation& op) { return Dispatch(op); };
}

double TSigPPMMeter::Level(unsigned channel) const {
  auto lock = ReadLock();
  // A channel beyond the last measured stream reads 0. FLevels holds fractions of full scale, so
  // 0.5 reads as 50.
  return channel < FLevels.size() ? FLevels[channel] * 100.0 : 0.0;
}

bool TSigPPMMeter::Dispatch(TPinOperation& op) {
  if (auto* buffer = op.As<TPinSuppliedBufferOperation>()) {
    Measure(buffer->Buffer);
    return true;
  }
  if (op.Is<TPinStartWaveOperation>() || op.Is<TPinStopOperation>()) {
    std::vector<double> zeros;
    {
      auto lock = WriteLock();
      zeros.assign(FLevels.size(), 0.0);
      FLevels.clear();
      FFramesInPeriod = 0;
    }
    // Only a stop reports, and only when a stream had set channel levels. zeros is sized before
    // the clear, so it holds one 0 per former channel.
    if (op.Is<TPinStopOperation>() && !zeros.empty()) Report(std::move(zeros));
    return true;
  }
  return false;
}

void TSigPPMMeter::Measure(const TSigAudioBuffer& buffer) {
  const TSigBufferFormat& f = buffer.Format();
  const unsigned bytes = f.BytesPerSample();
  // A buffer with no channels, no rate, or a sample size outside 1 to 4 bytes is ignored and
  // leaves the levels as they were.
  if (f.Channels == 0 || f.SampleRate == 0 || bytes == 0 || bytes > 4) return;
  std::vector<std::vector<double>> reports;
  {
    auto lock = WriteLock();
    if (FLevels.size() != f.Channels) FLevels.assign(f.Channels, 0.0);
    const double frames_per_half_life = FHalfLife * f.SampleRate / 1000.0;
    // This is the per-frame decay factor. At 44100 Hz with a 500 ms half-life,
    // frames_per_half_life is 22050, so a level with no louder peak halves after 22050 frames.
    const double decay = std::pow(0.5, 1.0 / frames_per_half_life);
    // A 50 ms period at 44100 Hz gives 2205 frames per report. The floor of 1 keeps a tiny period
    // or rate from giving 0, for example 50 ms at 10 Hz.
    const std::uint64_t period_frames = std::max<std::uint64_t>(1, std::uint64_t{FPeriod} * f.SampleRate / 1000);
    const std::size_t frames = buffer.Frames();
    const std::uint8_t* data = buffer.Data();
    constexpr double kFullScale = 2147483648.0;
    for (std::size_t fr = 0; fr < frames; ++fr) {
      for (unsigned c = 0; c < f.Channels; ++c) {
        const double peak = std::fabs(static_cast<double>(ReadSample32(data, bytes, fr * f.Channels + c))) / kFullScale;
        FLevels[c] = std::max(peak, FLevels[c] * decay);
      }
      if (++FFramesInPeriod >= period_frames) {
        FFramesInPeriod = 0;
        std::vector<double> values(FLevels.size());
        for (std::size_t c = 0; c < values.size(); ++c) values[c] = std::clamp(FLevels[c] * 100.0, 0.0, 100.0);
        reports.push_back(std::move(values));
      }
    }
  }
  // Reports are sent after the write lock is released, because Report takes the read lock itself.
  for (auto& values : reports) Report(std::move(values));
}

void TSigPPMMeter::Report(std::vector<double> values) {
  TPackValueChangeEvent handler;
  {
    auto lock = ReadLock();
    handler = FOnValueChange;
  }
  if (!handler) return;
  post_to_main([this, handler, values = std::move(values)] {
    for (std::size_t c = 0; c < values.size(); ++c) handler(this, static_cast<int>(c), values[c], 0.0, 100.0);
  });
}

}  // namespace sorvin

/*
 * Passes an audio stream through a filter hook. Operations from upstream reach SinkDispatch, which
 * keeps the format on a start, clears the running flag on a stop and hands each buffer to the
 * threaded base. Requests from downstream go straight upstream. With threading on, starts and
 * stops are queued as operations, so they leave after the buffers queued before them.
 */
#include "platform/pack/common_filter.h"

namespace sorvin {

TSigCommonFilter::TSigCommonFilter() {
  FInputPin.OnNotify = [this](TPinOperation& op) { return SinkDispatch(op); };
  FOutputPin.OnNotify = [this](TPinOperation& op) { return SourceDispatch(op); };
  FOutputPin.FunctionSource = &FInputPin;
}

TSigCommonFilter::~TSigCommonFilter() { Threaded(false); }

std::optional<TSigWaveFormatExtensible> TSigCommonFilter::WaveFormat() const {
  auto lock = ReadLock();
  if (!FStreamRunning) return std::nullopt;
  return FWaveFormat;
}

void TSigCommonFilter::AudioStreamStart(TPinStartWaveOperation& op) {
  auto lock = WriteLock();
  FWaveFormat = op.Format;
  FStreamRunning = true;
}

void TSigCommonFilter::StreamStop() {
  auto lock = WriteLock();
  FStreamRunning = false;
}

void TSigCommonFilter::IntSingleOperation(TSigAudioBuffer buffer) {
  std::lock_guard output(FOutputLock);
  // A disabled filter sends the buffer on unchanged; FOutputLock serializes the sends made from
  // here.
  TSigAudioBuffer out = Enabled() ? FilterInternalOperation(std::move(buffer)) : std::move(buffer);
  FOutputPin.SendData(std::move(out));
}

bool TSigCommonFilter::SinkDispatch(TPinOperation& op) {
  if (auto* buffer = op.As<TPinSuppliedBufferOperation>()) {
    SingleOperation(buffer->Buffer);
    return true;
  }
  if (auto* start = op.As<TPinStartWaveOperation>()) {
    if (!Threaded()) {
      {
        std::lock_guard input(FInputLock);
        AudioStreamStart(*start);
      }
      return FOutputPin.Send(op);
    }
    // The format is copied into the lambda because op need not outlive this call; a queued start
    // or stop always answers true at once.
    QueueOperation([this, format = start->Format] {
      TPinStartWaveOperation copy(format);
      {
        std::lock_guard input(FInputLock);
        AudioStreamStart(copy);
      }
      FOutputPin.Send(copy);
    });
    return true;
  }
  if (auto* stop = op.As<TPinStopOperation>()) {
    if (!Threaded()) {
      {
        std::lock_guard input(FInputLock);
        StreamStop();
      }
      return FOutputPin.Send(op);
    }
    QueueOperation([this, end = stop->EndStop] {
      {
        std::lock_guard input(FInputLock);
        StreamStop();
      }
      FOutputPin.Stop(end);
    });
    return true;
  }
  return FOutputPin.Send(op);
}

bool TSigCommonFilter::SourceDispatch(TPinOperation& op) { return FInputPin.SendUpstream(op); }

}  // namespace sorvin

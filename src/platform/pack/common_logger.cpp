/*
 * Writes an incoming audio stream to a file through the BeginAudio, RenderAudio and EndAudio
 * hooks. A stream start keeps the format and begins when enabled, a stop ends the file, and each
 * buffer is rendered only while a file is begun. Setters, Close and dispatch all take FOutputLock
 * before the change lock.
 */
#include "platform/pack/common_logger.h"

#include "platform/pack/pack_exceptions.h"

namespace sorvin {

TSigCommonLogger::TSigCommonLogger() {
  FInputPin.OnNotify = [this](TPinOperation& op) { return SinkDispatch(op); };
}

TSigCommonLogger::~TSigCommonLogger() = default;

// Lock order everywhere: FOutputLock, then the change lock (RenderAudio runs under FOutputLock alone).
void TSigCommonLogger::FileName(const std::string& value) {
  std::lock_guard output(FOutputLock);
  auto lock = WriteLock();
  if (FFileName == value) return;
  FFileName = value;
  // A rename while disabled ends the begun file here; while enabled, the next buffer switches
  // files instead.
  if (!FEnabled && FBegun) EndAudio();
}

void TSigCommonLogger::Enabled(bool value) {
  std::lock_guard output(FOutputLock);
  auto lock = WriteLock();
  if (FEnabled == value) return;
  FEnabled = value;
  // Enabling in mid-stream begins the file on the main thread, through TryBegin, which checks the
  // same conditions again under both locks.
  if (value && !FBegun && FStreamFormat && !FFileName.empty()) run_on_main([this] { TryBegin(); });
}

void TSigCommonLogger::TryBegin() {
  std::lock_guard output(FOutputLock);
  auto lock = WriteLock();
  if (FEnabled && !FBegun && FStreamFormat && !FFileName.empty()) BeginAudio(*FStreamFormat);
}

void TSigCommonLogger::Close() {
  std::lock_guard output(FOutputLock);
  auto lock = WriteLock();
  if (FBegun) EndAudio();
}

void TSigCommonLogger::LoggerStreamStart() {
  auto lock = WriteLock();
  FBegun = true;
  FCurrentFileName = FFileName;
}

void TSigCommonLogger::LoggerStreamStop() {
  auto lock = WriteLock();
  FBegun = false;
  FCurrentFileName.clear();
}

std::optional<TSigWaveFormatExtensible> TSigCommonLogger::StreamFormat() const { return Read(FStreamFormat); }

bool TSigCommonLogger::SinkDispatch(TPinOperation& op) {
  if (auto* buffer = op.As<TPinSuppliedBufferOperation>()) {
    std::lock_guard output(FOutputLock);
    {
      auto lock = WriteLock();
      // A name changed since the begin ends the current file and, when still enabled, begins one
      // under the new name in the kept stream format.
      if (FBegun && FCurrentFileName != FFileName) {
        EndAudio();
        if (FEnabled && FStreamFormat && !FFileName.empty()) BeginAudio(*FStreamFormat);
      }
      // Buffers that arrive while disabled or before any begin answer false and are not rendered.
      if (!FEnabled || !FBegun) return false;
    }
    return RenderAudio(buffer->Buffer);
  }
  if (auto* start = op.As<TPinStartWaveOperation>()) {
    std::lock_guard output(FOutputLock);
    auto lock = WriteLock();
    FStreamFormat = start->Format;
    if (FEnabled) BeginAudio(start->Format);
    return true;
  }
  if (op.Is<TPinStopOperation>()) {
    std::lock_guard output(FOutputLock);
    auto lock = WriteLock();
    FStreamFormat.reset();
    if (FBegun) EndAudio();
    return true;
  }
  return false;
}

}  // namespace sorvin

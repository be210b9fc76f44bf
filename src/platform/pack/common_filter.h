// common_filter.h: TSigCommonFilter, the single-input audio filter base (the equaliser's base).
//
// Usage (a derived filter):
//   void AudioStreamStart(TPinStartWaveOperation& op) override { TSigCommonFilter::AudioStreamStart(op); Init(); }
//   void StreamStop() override { TSigCommonFilter::StreamStop(); ...free states...; }
//   TSigAudioBuffer FilterInternalOperation(TSigAudioBuffer input) override { ...; return input; }
// From upstream (InputPin): a stream start reaches AudioStreamStart (the base keeps the format, WaveFormat())
// and then goes on downstream; a stop reaches StreamStop and goes on; each buffer goes through the threaded
// base's single-buffer operation to FilterInternalOperation (only while Enabled; a disabled filter passes
// buffers unchanged) and the result goes downstream; everything else passes on. From downstream
// (OutputPin): everything goes upstream through the input pin (its function source). With threading on,
// starts and stops are queued behind the buffers, so they keep their order.
#pragma once

#include <optional>

#include "platform/pack/pins.h"
#include "platform/pack/sig_formats.h"
#include "platform/pack/threaded_filter.h"

namespace sorvin {

class TSigCommonFilter : public TDspBasicThreadedEnableFilter {
 public:
  TSigCommonFilter();
  ~TSigCommonFilter() override;

  TAudioSinkPin& InputPin() { return FInputPin; }
  TAudioSourcePin& OutputPin() { return FOutputPin; }
  // The running stream's format; nullopt between streams.
  std::optional<TSigWaveFormatExtensible> WaveFormat() const;

 protected:
  virtual void AudioStreamStart(TPinStartWaveOperation& op);
  void StreamStop() override;
  virtual TSigAudioBuffer FilterInternalOperation(TSigAudioBuffer input) { return input; }
  void IntSingleOperation(TSigAudioBuffer buffer) override;
  virtual bool SinkDispatch(TPinOperation& op);
  virtual bool SourceDispatch(TPinOperation& op);

  TSigWaveFormatExtensible FWaveFormat;  // under the change lock
  bool FStreamRunning = false;           // under the change lock

 private:
  TAudioSinkPin FInputPin{this};
  TAudioSourcePin FOutputPin{this};
};

}  // namespace sorvin

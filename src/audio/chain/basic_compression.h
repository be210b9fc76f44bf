// basic_compression.h: the bases of the chain's encoders and decoders, and the operations they exchange
// with the Ogg components.
//   TSigBasicCompressor: a threaded filter with a binary output pin (framed Ogg packets out);
//   TSigBasicAudioCompressor: adds the audio input pin; buffers reach RenderAudio through the filter's
//     single-buffer operation; notifications from downstream go upstream while the input is connected;
//   TSigBasicDecompressor: a threaded filter with a binary input pin;
//   TSigBasicAudioDecompressor: adds the audio output pin.
// Notifications arrive on the threads that send them; derived classes lock (see the threaded filter).
#pragma once

#include "platform/pack/pins.h"
#include "platform/pack/threaded_filter.h"

namespace sorvin {

// Sent up by the Ogg writer when it begins a new file: the encoder sends its header packets again.
class TSigOggRestartOperation : public TPinOperation {};
// The encoder's own restart, queued to itself.
class TSigVorbisRestartOperation : public TPinOperation {};

class TSigBasicCompressor : public TDspBasicThreadedEnableFilter {
 public:
  TSigBasicCompressor();
  ~TSigBasicCompressor() override;
  TBinarySourcePin& OutputPin() { return FOutputPin; }
  TSourcePin& GetOutputPin() { return FOutputPin; }

 protected:
  virtual bool SourceDispatch(TPinOperation& op) = 0;
  TBinarySourcePin FOutputPin{this};
};

class TSigBasicAudioCompressor : public TSigBasicCompressor {
 public:
  TSigBasicAudioCompressor();
  TAudioSinkPin& InputPin() { return FInputPin; }

 protected:
  virtual bool SinkDispatch(TPinOperation& op) = 0;
  virtual void RenderAudio(const TSigAudioBuffer& buffer) = 0;
  void IntSingleOperation(TSigAudioBuffer buffer) override { RenderAudio(buffer); }
  // Upstream through the input pin when it is connected; otherwise a stream query is answered with
  // TPinIgnoreStreamOperation on the output pin and anything else goes to SinkDispatch.
  bool SourceDispatch(TPinOperation& op) override;

  TAudioSinkPin FInputPin{this};
};

class TSigBasicDecompressor : public TDspBasicThreadedEnableFilter {
 public:
  TSigBasicDecompressor();
  ~TSigBasicDecompressor() override;
  TBinarySinkPin& InputPin() { return FInputPin; }

 protected:
  virtual bool SinkDispatch(TPinOperation& op) = 0;
  TBinarySinkPin FInputPin{this};
};

class TSigBasicAudioDecompressor : public TSigBasicDecompressor {
 public:
  TSigBasicAudioDecompressor();
  TAudioSourcePin& OutputPin() { return FOutputPin; }
  TSourcePin& GetOutputPin() { return FOutputPin; }

 protected:
  virtual bool SourceDispatch(TPinOperation& op);
  TAudioSourcePin FOutputPin{this};
};

}  // namespace sorvin

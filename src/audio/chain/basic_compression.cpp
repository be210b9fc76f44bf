/*
 * Wires the pins of the encoder and decoder bases to their dispatchers. Buffers and operations
 * arriving at an input pin go to SinkDispatch, and notifications arriving at an output pin go to
 * SourceDispatch. For the two audio bases, the output pin's FunctionSource points at the input
 * pin. The audio bases' SourceDispatch forwards downstream notifications upstream while the input
 * is connected, and otherwise handles them here.
 */
#include "audio/chain/basic_compression.h"

namespace sorvin {

TSigBasicCompressor::TSigBasicCompressor() {
  FOutputPin.OnNotify = [this](TPinOperation& op) { return SourceDispatch(op); };
}

TSigBasicCompressor::~TSigBasicCompressor() { Threaded(false); }

TSigBasicAudioCompressor::TSigBasicAudioCompressor() {
  FInputPin.OnNotify = [this](TPinOperation& op) { return SinkDispatch(op); };
  FOutputPin.FunctionSource = &FInputPin;
}

bool TSigBasicAudioCompressor::SourceDispatch(TPinOperation& op) {
  if (FInputPin.IsConnected()) return FInputPin.SendUpstream(op);
  // With nothing upstream to answer a stream query, the output pin is sent an ignore-stream
  // operation instead.
  if (op.Is<TPinQueryStreamOperation>()) {
    TPinIgnoreStreamOperation ignore;
    return FOutputPin.Send(ignore);
  }
  return SinkDispatch(op);
}

TSigBasicDecompressor::TSigBasicDecompressor() {
  FInputPin.OnNotify = [this](TPinOperation& op) { return SinkDispatch(op); };
}

TSigBasicDecompressor::~TSigBasicDecompressor() { Threaded(false); }

TSigBasicAudioDecompressor::TSigBasicAudioDecompressor() {
  FOutputPin.OnNotify = [this](TPinOperation& op) { return SourceDispatch(op); };
  FOutputPin.FunctionSource = &FInputPin;
}

bool TSigBasicAudioDecompressor::SourceDispatch(TPinOperation& op) {
  if (FInputPin.IsConnected()) return FInputPin.SendUpstream(op);
  if (op.Is<TPinQueryStreamOperation>()) {
    TPinIgnoreStreamOperation ignore;
    return FOutputPin.Send(ignore);
  }
  return SinkDispatch(op);
}

}  // namespace sorvin

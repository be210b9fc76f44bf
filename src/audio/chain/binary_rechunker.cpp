/*
 * Collects incoming bytes in FHeld and sends each full chunk as its own buffer. The remainder
 * waits for more input, or for a stop or new sample rate, which first flush it and then pass on.
 */
#include "audio/chain/binary_rechunker.h"

namespace sorvin {

// A size of 0 becomes 1, so every pass of the loop below takes at least one byte and ends.
TSigBinaryRechunker::TSigBinaryRechunker(std::size_t chunk_size) : FChunkSize(chunk_size > 0 ? chunk_size : 1) {
  FInputPin.OnNotify = [this](TPinOperation& op) { return SinkDispatch(op); };
  FOutputPin.FunctionSource = &FInputPin;
}

void TSigBinaryRechunker::SendHeld() {
  if (FHeld.empty()) return;
  std::vector<std::uint8_t> piece = std::move(FHeld);
  FHeld.clear();
  FOutputPin.SendData(TSigAudioBuffer(TSigBufferFormat{}, piece.data(), piece.size()));
}

bool TSigBinaryRechunker::SinkDispatch(TPinOperation& op) {
  std::lock_guard lock(FMutex);
  auto* supplied = op.As<TPinSuppliedBufferOperation>();
  if (supplied == nullptr) {
    if (op.Is<TPinStopOperation>() || op.Is<TPinStartSampleRateOperation>()) SendHeld();
    return FOutputPin.Send(op);
  }
  const std::uint8_t* data = supplied->Buffer.Data();
  std::size_t left = supplied->Buffer.ByteSize();
  bool sent = false;
  while (left > 0) {
    const std::size_t take = std::min(left, FChunkSize - FHeld.size());
    FHeld.insert(FHeld.end(), data, data + take);
    data += take;
    left -= take;
    if (FHeld.size() == FChunkSize) {
      SendHeld();
      sent = true;
    }
  }
  // True only when this buffer completed at least one chunk.
  return sent;
}

}  // namespace sorvin

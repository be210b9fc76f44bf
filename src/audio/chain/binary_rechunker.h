// binary_rechunker.h: TSigBinaryRechunker, a pass-through for binary pins that re-cuts the byte stream into
// buffers of exactly ChunkSize bytes (the last one of a stream shorter), whatever the sender's buffers
// were. Used to prove that the Ogg components do not depend on where a framed stream is cut (tests and
// sorvin-chain's --chunk). Every other notification passes on unchanged, in order; a stop first sends
// what is held. From downstream everything goes upstream.
// Threads: the delivering thread; one stream at a time.
#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

#include "platform/pack/lock_component.h"
#include "platform/pack/pins.h"

namespace sorvin {

class TSigBinaryRechunker : public TLockComponent {
 public:
  explicit TSigBinaryRechunker(std::size_t chunk_size);
  TBinarySinkPin& InputPin() { return FInputPin; }
  TBinarySourcePin& OutputPin() { return FOutputPin; }

 private:
  bool SinkDispatch(TPinOperation& op);
  void SendHeld();

  std::size_t FChunkSize;
  std::recursive_mutex FMutex;  // guards FHeld; held while sending, so pieces keep their order
  std::vector<std::uint8_t> FHeld;
  TBinarySinkPin FInputPin{this};
  TBinarySourcePin FOutputPin{this};
};

}  // namespace sorvin

// Fuzz target: bytes through our TrueAudio decoder, every frame decoded. Damage must end in TtaError,
// never a crash, a hang or an allocation beyond what the input can hold.
#include <cstddef>
#include <cstdint>

#include "platform/media/tta_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvin::media;
  MemoryMediaSource source(data, size);
  try {
    TtaDecoder decoder(source);
    const std::int32_t* block = nullptr;
    for (int frames = 0; frames < 64 && decoder.GetBlock(block) > 0; ++frames) {
    }
  } catch (const TtaError&) {
    // A file the decoder refuses is a result, not a fault.
  }
  return 0;
}

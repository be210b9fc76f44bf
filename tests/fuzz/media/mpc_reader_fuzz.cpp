// Fuzz target: a Musepack reader's open path (APEv2 footer, stream header through libmpcdec), a few
// frames and a seek, on any bytes.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "audio/codecs/mpc_in.h"
#include "fuzz/media/reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = sorvin::fuzz::fuzz_file(".mpc", data, size);
  {
    sorvin::TMPCIn reader;
    sorvin::fuzz::exercise(reader, path, 1 << 20);
  }
  std::filesystem::remove(path);
  return 0;
}

// Fuzz target: the raw AAC reader's open path (ID3v2 skip, ADTS frame count, ADIF header, FAAD2 set-up)
// and the MP4 reader's (box reader, track choice, decoder configuration), each with a few frames.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "audio/codecs/aac_in.h"
#include "audio/codecs/mp4_in.h"
#include "fuzz/media/reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = sorvin::fuzz::fuzz_file(".aac", data, size);
  {
    sorvin::TAACIn raw;
    sorvin::fuzz::exercise(raw, path, 1 << 20);
    sorvin::TMP4In mp4;
    sorvin::fuzz::exercise(mp4, path, 1 << 20);
  }
  std::filesystem::remove(path);
  return 0;
}

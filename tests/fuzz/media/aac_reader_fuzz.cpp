// Fuzz target: the raw AAC reader's open path (ID3v2 skip, ADTS frame count, ADIF header, FAAD2 set-up)
// and the MP4 reader's (box reader, track choice, decoder configuration), each with a few frames.
#include <cstddef>
#include <cstdint>

#include "audio/codecs/aac_in.h"
#include "audio/codecs/mp4_in.h"
#include "fuzz/reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = sorvin::fuzz::memory_file(data, size);
  sorvin::fuzz::exercise(sorvin::fuzz::run_reader<sorvin::TAACIn>(), path);
  sorvin::fuzz::exercise(sorvin::fuzz::run_reader<sorvin::TMP4In>(), path);
  return 0;
}

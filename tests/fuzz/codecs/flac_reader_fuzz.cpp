// Any bytes as a .flac file: the reader's open and read paths never crash, hang or deliver past Size.
#include <cstddef>
#include <cstdint>

#include "audio/codecs/flac_in.h"
#include "reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = sorvin::fuzz::scratch_file(".flac");
  sorvin::fuzz::write_scratch(path, data, size);
  sorvin::TFLACIn reader;
  sorvin::fuzz::exercise(reader, path);
  return 0;
}

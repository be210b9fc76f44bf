// Any bytes as a file of one pipeline reader's format (the target's build names the reader): its open,
// read and seek paths never crash, hang or deliver more than the Size it announced.
#include <cstddef>
#include <cstdint>

#include READER_HEADER
#include "fuzz/reader_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  sorvin::fuzz::exercise(sorvin::fuzz::run_reader<sorvin::READER_CLASS>(), sorvin::fuzz::memory_file(data, size));
  return 0;
}

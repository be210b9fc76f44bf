// Feeds MountISOImage random images: whatever the volume descriptors and directory records say (loops,
// records past their sector, lengths out of range, deep nesting), the import must end, refuse or import,
// and never crash or read memory it should not. The input is the image from sector 16 on (sectors 0-15
// are zeros), so small inputs reach the descriptors; the image lives in memory (see memory_file.h).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "burner/engine/disc_burner.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::uint8_t> image(16 * 2048);
  image.insert(image.end(), data, data + size);
  sorvin::burner::TDiscBurner burner(nullptr);
  burner.MountISOImage(sorvin::fuzz::memory_file(image.data(), image.size()));
  return 0;
}

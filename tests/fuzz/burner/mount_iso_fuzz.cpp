// Feeds MountISOImage random images: whatever the volume descriptors and directory records say (loops,
// records past their sector, lengths out of range, deep nesting), the import must end, refuse or import,
// and never crash or read memory it should not. The input is the image from sector 16 on (sectors 0-15
// are zeros), so small inputs reach the descriptors.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "burner/engine/disc_burner.h"

namespace {

std::filesystem::path fuzz_image() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("sorvin-mount-fuzz-" + std::to_string(::getpid()) + ".iso");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(fuzz_image(), std::ios::binary | std::ios::trunc);
    const std::vector<char> system_area(16 * 2048);
    out.write(system_area.data(), static_cast<std::streamsize>(system_area.size()));
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  sorvin::burner::TDiscBurner burner(nullptr);
  burner.MountISOImage(fuzz_image().string());
  return 0;
}

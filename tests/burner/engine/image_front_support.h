#pragma once
// Test helpers of the image front: an image file written straight from a prepared layout, in the stream order
// the write path uses (header, boot image, UDF file structures, file data, padding, last anchor), and
// small readers of image sectors.

#include <cstdint>
#include <string>
#include <vector>

#include "burner/engine/image_front.h"

namespace sorvin::burner::testing {

// Writes the whole image to `path` (relative to the session start). Throws std::runtime_error when a source
// cannot be read in full.
void write_image_from_layout(const ImageLayout& layout, const std::string& path,
                             const SessionPlacement& placement = {});

// Sector `sector` of an image file (2048 bytes; zero past the end).
std::vector<std::uint8_t> read_sector(const std::string& path, std::uint64_t sector);

// Shell quoting for one argument.
std::string shell_quote(const std::string& text);

}  // namespace sorvin::burner::testing

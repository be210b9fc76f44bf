#pragma once
// el_torito.h: the El Torito boot record volume descriptor and the boot catalog (one validation entry and
// the initial/default entry) for a single x86 boot image.
//
// Pure functions writing 2048-byte sectors into caller-owned buffers. Any thread. Never fails.

#include <cstdint>

namespace sorvin::burner {

// Boot media type of the initial entry for an image of this size: 0 no emulation (a 2048-byte loader),
// 1, 2, 3 for 1.2 MB, 1.44 MB and 2.88 MB diskettes, 4 (hard disk) otherwise.
std::uint8_t el_torito_media_type(std::uint64_t image_bytes);

// Boot record volume descriptor: "EL TORITO SPECIFICATION" and the catalog's absolute sector at byte 71.
void encode_boot_record(std::uint32_t catalog_sector, std::uint8_t* out);

// Boot catalog: validation entry (platform 80x86, "Sorvin Disc Burner", checksum, 55 AA) and a bootable
// initial entry loading the image from absolute sector load_rba (4 virtual sectors for no emulation).
void encode_boot_catalog(std::uint64_t image_bytes, std::uint32_t load_rba, std::uint8_t* out);

}  // namespace sorvin::burner

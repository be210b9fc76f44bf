#include "burner/engine/el_torito.h"

#include <cstring>

#include "burner/engine/iso9660_fields.h"

namespace sorvin::burner {

std::uint8_t el_torito_media_type(std::uint64_t image_bytes) {
  switch (image_bytes) {
    case 2048: return 0;
    case 1228800: return 1;
    case 1474560: return 2;
    case 2949120: return 3;
    default: return 4;
  }
}

void encode_boot_record(std::uint32_t catalog_sector, std::uint8_t* out) {
  std::memset(out, 0, kSectorBytes);
  out[0] = 0;
  std::memcpy(out + 1, "CD001", 5);
  out[6] = 1;
  static constexpr char kBootSystem[] = "EL TORITO SPECIFICATION";
  std::memcpy(out + 7, kBootSystem, sizeof kBootSystem - 1);
  put_le32(out + 71, catalog_sector);
}

void encode_boot_catalog(std::uint64_t image_bytes, std::uint32_t load_rba, std::uint8_t* out) {
  std::memset(out, 0, kSectorBytes);
  // Validation entry (El Torito 2.1).
  out[0] = 1;  // header ID
  out[1] = 0;  // platform 80x86
  static constexpr char kDeveloper[] = "Sorvin Disc Burner";
  std::memcpy(out + 4, kDeveloper, sizeof kDeveloper - 1);
  out[30] = 0x55;
  out[31] = 0xAA;
  std::uint16_t sum = 0;
  for (int i = 0; i < 32; i += 2) sum = static_cast<std::uint16_t>(sum + get_le16(out + i));
  put_le16(out + 28, static_cast<std::uint16_t>(0x10000 - sum));  // the 16 words then sum to 0
  // Initial / default entry (El Torito 2.2).
  const std::uint8_t media = el_torito_media_type(image_bytes);
  out[32] = 0x88;  // bootable
  out[33] = media;
  put_le16(out + 34, 0);  // load segment: the BIOS default 0x7C0
  out[36] = 0;            // system type
  put_le16(out + 38, media == 0 ? 4 : 1);  // 512-byte virtual sectors loaded
  put_le32(out + 40, load_rba);
}

}  // namespace sorvin::burner

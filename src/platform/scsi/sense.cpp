#include "platform/scsi/sense.h"

namespace sorvin::scsi {

std::array<uint8_t, 32> make_fixed_sense(SenseCode code, int progress, std::optional<uint32_t> information) {
    std::array<uint8_t, 32> s{};
    s[0] = 0x70;  // current error, fixed format
    if (information) {
        s[0] |= 0x80;  // VALID: bytes 3-6 hold the information field
        for (int i = 0; i < 4; ++i) s[3 + i] = static_cast<uint8_t>(*information >> (24 - 8 * i));
    }
    s[2] = static_cast<uint8_t>(code.key);
    s[7] = 10;  // additional sense length: bytes 8..17
    s[12] = code.asc;
    s[13] = code.ascq;
    if (progress >= 0) {
        s[15] = 0x80;  // SKSV: sense-key-specific bytes hold a progress indication
        s[16] = static_cast<uint8_t>((progress >> 8) & 0xFF);
        s[17] = static_cast<uint8_t>(progress & 0xFF);
    }
    return s;
}

}  // namespace sorvin::scsi

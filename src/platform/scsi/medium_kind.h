#pragma once
// medium_kind.h: the kinds of disc the emulated recorder can hold, named as the burner names them
// ("mtCDR", "mtDVDPLUSRW", ...), with the MMC profile a drive reports for each and how it records.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sorvin::scsi {

enum class MediumFamily : uint8_t { CD, DDCD, DVD, BD, HDDVD };

enum class Recording : uint8_t {
    Pressed,               // read-only
    WriteOnce,             // sequential, sessions and tracks, never erased
    RewritableSequential,  // as write-once, but BLANK empties it (CD-RW, DVD-RW sequential)
    Overwrite,             // random writable blocks, no sessions to close (DVD+RW, DVD-RAM, BD-RE, DVD-RW RO)
};

struct MediumKind {
    std::string_view name;      // "mtCDR"
    uint16_t profile;           // MMC profile number (GET CONFIGURATION current profile)
    MediumFamily family;
    Recording recording;
    uint32_t capacity_blocks;   // 2048-byte blocks of a blank disc
    bool needs_format;          // overwrite media that must be formatted before use
};

// The kind of the given name; nullopt for an unknown name.
std::optional<MediumKind> medium_kind_by_name(std::string_view name);
// The kind reporting the given profile; nullopt when none does.
std::optional<MediumKind> medium_kind_by_profile(uint16_t profile);
// Every profile the emulated drive can write or read, in the order of its profile list.
std::span<const MediumKind> all_medium_kinds();

bool is_cd_family(MediumFamily family);

}  // namespace sorvin::scsi

/*
 * Holds a fixed table of disc kinds, each pairing a burner-style name with an MMC profile, family,
 * recording mode, blank capacity and format flag, and answers lookups into it with linear scans.
 * Lookups return a copy of the first matching entry, so where two names share a profile (0x0014,
 * 0x0041) the profile lookup always yields the earlier one. all_medium_kinds exposes the whole
 * table in its declared order, repeated profiles included.
 */
#include "platform/scsi/medium_kind.h"

#include <array>

namespace sorvin::scsi {
namespace {

// Capacities are those of common blank discs: an 80-minute CD, a 4.7 GB DVD, a dual-layer DVD+R,
// a 25 GB BD and a 15 GB HD DVD, in 2048-byte blocks.
constexpr uint32_t kCdBlocks = 359'846;
// A double-density CD is counted as twice an 80-minute CD: 2 × 359,846 = 719,692 blocks.
constexpr uint32_t kDdcdBlocks = 2 * kCdBlocks;
constexpr uint32_t kDvdBlocks = 2'295'104;
constexpr uint32_t kDvdRamBlocks = 2'236'704;
constexpr uint32_t kDvdDualLayerBlocks = 4'173'824;
constexpr uint32_t kBdBlocks = 12'219'392;
constexpr uint32_t kHdDvdBlocks = 7'438'240;

// mtDVDRW is the burner's name for a DVD-RW whatever its mode; a blank one is in sequential mode.
constexpr std::array kKinds{
    MediumKind{"mtCDROM", 0x0008, MediumFamily::CD, Recording::Pressed, kCdBlocks, false},
    MediumKind{"mtCDR", 0x0009, MediumFamily::CD, Recording::WriteOnce, kCdBlocks, false},
    MediumKind{"mtCDRW", 0x000A, MediumFamily::CD, Recording::RewritableSequential, kCdBlocks, false},
    MediumKind{"mtDVDROM", 0x0010, MediumFamily::DVD, Recording::Pressed, kDvdBlocks, false},
    MediumKind{"mtDVDR", 0x0011, MediumFamily::DVD, Recording::WriteOnce, kDvdBlocks, false},
    MediumKind{"mtDVDRAM", 0x0012, MediumFamily::DVD, Recording::Overwrite, kDvdRamBlocks, false},
    MediumKind{"mtDVDRWRO", 0x0013, MediumFamily::DVD, Recording::Overwrite, kDvdBlocks, false},
    MediumKind{"mtDVDRWSR", 0x0014, MediumFamily::DVD, Recording::RewritableSequential, kDvdBlocks, false},
    MediumKind{"mtDVDRW", 0x0014, MediumFamily::DVD, Recording::RewritableSequential, kDvdBlocks, false},
    MediumKind{"mtDVDPLUSRW", 0x001A, MediumFamily::DVD, Recording::Overwrite, kDvdBlocks, true},
    MediumKind{"mtDVDPLUSR", 0x001B, MediumFamily::DVD, Recording::WriteOnce, kDvdBlocks, false},
    MediumKind{"mtDVDPLUSRDL", 0x002B, MediumFamily::DVD, Recording::WriteOnce, kDvdDualLayerBlocks, false},
    MediumKind{"mtBDROM", 0x0040, MediumFamily::BD, Recording::Pressed, kBdBlocks, false},
    MediumKind{"mtBDRSR", 0x0041, MediumFamily::BD, Recording::WriteOnce, kBdBlocks, false},
    MediumKind{"mtBDR", 0x0041, MediumFamily::BD, Recording::WriteOnce, kBdBlocks, false},
    MediumKind{"mtBDRRR", 0x0042, MediumFamily::BD, Recording::WriteOnce, kBdBlocks, false},
    MediumKind{"mtBDRE", 0x0043, MediumFamily::BD, Recording::Overwrite, kBdBlocks, true},
    MediumKind{"mtHDDVDROM", 0x0050, MediumFamily::HDDVD, Recording::Pressed, kHdDvdBlocks, false},
    MediumKind{"mtHDDVDR", 0x0051, MediumFamily::HDDVD, Recording::WriteOnce, kHdDvdBlocks, false},
    MediumKind{"mtHDDVDRAM", 0x0052, MediumFamily::HDDVD, Recording::Overwrite, kHdDvdBlocks, false},
    MediumKind{"mtDDCDROM", 0x0020, MediumFamily::DDCD, Recording::Pressed, kDdcdBlocks, false},
    MediumKind{"mtDDCDR", 0x0021, MediumFamily::DDCD, Recording::WriteOnce, kDdcdBlocks, false},
    MediumKind{"mtDDCDRW", 0x0022, MediumFamily::DDCD, Recording::RewritableSequential, kDdcdBlocks, false},
};

}  // namespace

// Exact, case-sensitive comparison of the string contents; every name in the table is distinct, so
// each known name resolves to exactly one entry.
std::optional<MediumKind> medium_kind_by_name(std::string_view name) {
    for (const auto& kind : kKinds)
        if (kind.name == name) return kind;
    return std::nullopt;
}

// First match wins: 0x0014 yields mtDVDRWSR rather than mtDVDRW, and 0x0041 yields mtBDRSR rather
// than mtBDR. A profile of 0, as reported with no disc, matches no entry and gives nullopt.
std::optional<MediumKind> medium_kind_by_profile(uint16_t profile) {
    for (const auto& kind : kKinds)
        if (kind.profile == profile) return kind;
    return std::nullopt;
}

// The span views the namespace-scope constexpr array, so it stays valid for the whole program;
// because profiles repeat, a caller building a profile list has to skip duplicates.
std::span<const MediumKind> all_medium_kinds() { return kKinds; }

// DDCD shares CD behaviour, such as the gap between sessions.
bool is_cd_family(MediumFamily family) { return family == MediumFamily::CD || family == MediumFamily::DDCD; }

}  // namespace sorvin::scsi

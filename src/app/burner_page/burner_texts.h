#pragma once
// burner_texts.h: the fixed texts and number forms of the burner page.
// BurnerStatusTexts: the status lines by the engine's ComponentStatus (0-11), the disc type names by
// 12 + DiscIs, and "False"/"True" at 35 + flag. The number forms are those of the page's lines, the same
// whatever the locale: "," groups thousands and "." marks decimals. Pure functions, any thread.

#include <array>
#include <cstdint>
#include <string>

namespace sorvin::burner_page {

inline constexpr std::array<const char*, 37> BurnerStatusTexts = {
    "Sorvin burner is ready.", "Writing.", "Erasing.", "Backgroung format.", "Closing disc, please wait.",
    "Closing disc.", "Preparing.", "Aborting.", "Importing session.", "Burn error: Aborting.", "Verifying.",
    "Gen. Sm. Ref",
    "mtUNKNOWN", "mtCDROM", "mtCDR", "mtCDRW", "mtDVDROM", "mtDVDR", "mtDVDRAM", "mtDVDRW", "mtDVDRWRO",
    "mtDVDRWSR", "mtDVDPLUSRW", "mtDVDPLUSR", "mtDVDPLUSRDL", "mtBDROM", "mtBDR", "mtBDRRR", "mtBDRE",
    "mtHDDVDROM", "mtHDDVDR", "mtHDDVDRAM", "mtDDCDROM", "mtDDCDR", "mtDDCDRW",
    "False", "True"};

// Colours of ProgressBurner: writing to a disc, and building an image, erasing or verifying.
inline constexpr std::int32_t kDiscBarColor = 8421631;     // 0x8080FF, a light red
inline constexpr std::int32_t kImageBarColor = 16764789;   // 0xFFD075, a light blue

// The status line of a ComponentStatus; an unknown status reads as the ready line.
std::string status_text(std::uint16_t status);
// The disc type name of a DiscIs value; an unknown value reads as "mtUNKNOWN".
std::string medium_name(int disc_is);
inline std::string bool_text(bool value) { return BurnerStatusTexts[35 + (value ? 1 : 0)]; }

// "#,##0.00" (grouping) or "0.00" (no grouping) with `decimals` decimals; halves round away from zero.
std::string format_number(double value, int decimals, bool grouping);
// "1min 30s" from milliseconds (minutes, then the seconds left over).
std::string elapsed_text(std::uint32_t elapsed_ms);

}  // namespace sorvin::burner_page

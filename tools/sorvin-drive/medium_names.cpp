/*
 * Gives the disc-type values and drive capabilities the constant names that `sorvin-drive info`
 * prints, as medium= and can.NAME= lines.
 */
#include "medium_names.h"

namespace sorvin::tools {

std::string medium_name(burner::TMedium medium) {
  // The value indexes this table directly, so its order must follow the TMedium values.
  static const char* const kNames[] = {
      "mtUNKNOWN",   "mtCDROM",      "mtCDR",     "mtCDRW",    "mtDVDROM", "mtDVDR",     "mtDVDRAM",   "mtDVDRW",
      "mtDVDRWRO",   "mtDVDRWSR",    "mtDVDPLUSRW", "mtDVDPLUSR", "mtDVDPLUSRDL", "mtBDROM", "mtBDRSR", "mtBDRRR",
      "mtBDRE",      "mtHDDVDROM",   "mtHDDVDR",  "mtHDDVDRAM", "mtDDCDROM", "mtDDCDR",   "mtDDCDRW",
  };
  // The table holds 23 names, so a value of 23 or more prints as "mtUNKNOWN" rather than reading
  // past the end.
  return medium < std::size(kNames) ? kNames[medium] : "mtUNKNOWN";
}

const std::vector<std::pair<std::uint8_t, const char*>>& capability_names() {
  // Built once on first call, so the returned reference stays valid. The ids are not contiguous,
  // and info prints the lines in this order.
  static const std::vector<std::pair<std::uint8_t, const char*>> kCapabilities = {
      {1, "READ_CDR"},        {2, "READ_CDRW"},        {3, "READ_DVDRAM"},     {4, "READ_DVDR"},
      {5, "READ_DVDRW"},      {6, "READ_DVDPLUSR"},    {7, "READ_DVDPLUSRW"},  {8, "READ_DVDPLUSRDL"},
      {9, "READ_HDDVDROM"},   {10, "READ_HDDVDR"},     {11, "READ_HDDVDRAM"},  {12, "READ_BDROM"},
      {13, "READ_BDR"},       {14, "READ_BDRE"},       {21, "WRITE_CDR"},      {22, "WRITE_CDRW"},
      {23, "WRITE_DVDRAM"},   {24, "WRITE_DVDR"},      {25, "WRITE_DVDRW"},    {26, "WRITE_DVDPLUSR"},
      {27, "WRITE_DVDPLUSRW"}, {28, "WRITE_DVDPLUSRDL"}, {29, "WRITE_HDDVDR"}, {30, "WRITE_HDDVDRAM"},
      {31, "WRITE_BDR"},      {32, "WRITE_BDRE"},      {41, "DC_TEST_WRITE"},  {42, "DC_UNDERRUNPROTECTION"},
  };
  return kCapabilities;
}

}  // namespace sorvin::tools

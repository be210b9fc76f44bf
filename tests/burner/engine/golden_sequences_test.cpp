// The commands that change a disc, as the drive command trace log records them for each medium's burn and
// erase, against the sequences of the burn and erase procedures (repeats of one command collapsed; queries
// left out): MODE SELECT (write parameters), FORMAT UNIT, BLANK, RESERVE TRACK, SEND DVD STRUCTURE, WRITE,
// SYNCHRONIZE CACHE (".i" immediate) and CLOSE TRACK/SESSION with its function and number.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "disc_job_support.h"

namespace sorvin::burner {
namespace {

using testing::EngineJob;
using testing::media_of;
using testing::TempDir;
using testing::VirtualDrives;

// Turns a trace log into a space-separated list of the commands that change a disc. Each matching
// line gives an opcode, taken from the first parenthesised hex pair, plus 15 further CDB bytes, so
// cdb[0] is the opcode and cdb[1] to cdb[15] follow it. Commands that are not mapped are skipped,
// and a token equal to the previous one is dropped.
std::string summary(const std::string& log_path) {
  std::ifstream in(log_path, std::ios::binary);
  std::string line, out, last;
  const std::regex command(R"(\(([0-9a-f]{2})\) \{[0-9a-f]{2}:[0-9a-f]{2}\} - [0-9a-f]:[0-9a-f]:[0-9a-f] <[0-9a-f]{2}> \[[0-9a-f]{5}\] ((?:[0-9a-f]{2} ){15}))");
  while (std::getline(in, line)) {
    std::smatch m;
    // Lines without the command pattern, such as headers or replies, add nothing.
    if (!std::regex_search(line, m, command)) continue;
    const int op = std::stoi(m[1], nullptr, 16);
    std::vector<int> cdb{op};
    std::istringstream bytes(m[2]);
    std::string b;
    while (bytes >> b) cdb.push_back(std::stoi(b, nullptr, 16));
    std::string token;
    switch (op) {
      case 0x55: token = "MS"; break;
      case 0x04: token = "FORMAT"; break;
      // The blanking type sits in the low three bits of CDB byte 1: BLANK.1 is the quick erase and
      // BLANK.0 the full one.
      case 0xA1: token = "BLANK." + std::to_string(cdb[1] & 7); break;
      case 0x53: token = "RESERVE"; break;
      case 0xBF: token = "DVDSTRUCT"; break;
      case 0x2A: token = "WRITE"; break;
      // Bit 1 of byte 1 (the IMMED bit) marks an immediate SYNCHRONIZE CACHE.
      case 0x35: token = (cdb[1] & 2) ? "SYNC.i" : "SYNC"; break;
      case 0x5B:
        // Built from the close function in byte 2, the track or session number in byte 5, and
        // IMMED in bit 0 of byte 1. For example, CDB bytes 5B 01 02 00 00 00 give "CLOSE.2.0.i".
        token = "CLOSE." + std::to_string(cdb[2] & 7) + "." + std::to_string(cdb[5]) + ((cdb[1] & 1) ? ".i" : "");
        break;
      // Skipping here leaves last untouched, so a left-out query between two writes still
      // collapses them: WRITE, READ, WRITE gives "WRITE".
      default: continue;
    }
    if (token == last) continue;
    out += (out.empty() ? "" : " ") + token;
    last = token;
  }
  return out;
}

TEST(GoldenSequences, BurnOfEachMedium) {
  TempDir dir;
  testing::write_text_file(dir / "a.txt", "a");
  const struct {
    const char* medium;
    bool finalize;
    const char* sequence;
  } cases[] = {
      {"mtCDR", false, "MS SYNC MS WRITE SYNC.i MS CLOSE.2.0.i"},
      {"mtCDR", true, "MS SYNC MS WRITE SYNC.i MS CLOSE.2.0.i"},
      {"mtCDRW", false, "MS SYNC MS WRITE SYNC.i MS CLOSE.2.0.i"},
      {"mtDVDR", false, "MS SYNC MS DVDSTRUCT RESERVE WRITE SYNC CLOSE.1.1 MS CLOSE.2.0"},
      {"mtDVDR", true, "MS SYNC MS DVDSTRUCT RESERVE WRITE SYNC CLOSE.1.1 MS CLOSE.2.0"},
      {"mtDVDRW", false, "MS FORMAT SYNC MS WRITE SYNC CLOSE.1.1 CLOSE.2.0.i"},
      {"mtDVDPLUSR", false, "MS SYNC MS WRITE SYNC CLOSE.1.1 CLOSE.2.255"},
      {"mtDVDPLUSR", true, "MS SYNC MS WRITE SYNC CLOSE.1.1 CLOSE.6.0"},
      {"mtDVDPLUSRDL", false, "MS SYNC MS WRITE SYNC CLOSE.1.1 CLOSE.2.0"},
      {"mtDVDPLUSRDL", true, "MS SYNC MS WRITE SYNC CLOSE.1.1 CLOSE.6.0"},
      {"mtDVDPLUSRW", false, "MS SYNC MS WRITE FORMAT WRITE SYNC CLOSE.3.255"},
      {"mtDVDRAM", false, "MS SYNC MS WRITE SYNC.i CLOSE.1.1 MS CLOSE.2.0.i"},
      {"mtBDR", false, "MS SYNC MS WRITE SYNC.i CLOSE.1.1 MS CLOSE.2.0.i"},
      {"mtBDR", true, "MS SYNC MS WRITE SYNC.i CLOSE.1.1 CLOSE.6.0"},
      {"mtBDRE", false, "MS SYNC MS WRITE SYNC.i CLOSE.1.1 MS CLOSE.2.0.i"},
  };
  // There is one drive per case, in the order of the cases.
  VirtualDrives drives(media_of(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].medium) + (cases[i].finalize ? " finalised" : ""));
    EngineJob job;
    const std::string log = dir / ("burn" + std::to_string(i) + ".log");
    ASSERT_TRUE(job.burner().InitializeASPI(false, "", log));
    ASSERT_TRUE(job.select(static_cast<std::uint8_t>(i)));
    // Finalising changes the close sequence only for DVD+R, DVD+R DL and BD-R; on CD-R and DVD-R
    // it gives the same sequence.
    job.burner().SetFinalizeDisc(cases[i].finalize);
    ASSERT_TRUE(job.layout({dir / "a.txt"}));
    ASSERT_TRUE(job.burner().Burn());
    ASSERT_FALSE(job.wait_write()) << job.burner().ErrorString();
    job.burner().InitializeASPI(false, "", "");  // closes the log
    EXPECT_EQ(summary(log), cases[i].sequence);
  }
}

TEST(GoldenSequences, EraseOfEachMedium) {
  TempDir dir;
  const struct {
    const char* medium;
    bool quick;
    const char* sequence;
  } cases[] = {
      {"mtCDRW", true, "MS BLANK.1"},
      {"mtCDRW", false, "MS BLANK.0"},
      {"mtDVDRW", true, "MS BLANK.1"},
      {"mtDVDRAM", true, "MS WRITE SYNC"},
      {"mtDVDRAM", false, "MS FORMAT"},
      {"mtDVDPLUSRW", true, "MS FORMAT WRITE SYNC CLOSE.3.0"},
      {"mtDVDPLUSRW", false, "MS FORMAT WRITE SYNC"},
      {"mtBDRE", true, "MS FORMAT WRITE SYNC CLOSE.3.0"},
      {"mtBDRE", false, "MS FORMAT WRITE SYNC CLOSE.3.0"},
  };
  VirtualDrives drives(media_of(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].medium) + (cases[i].quick ? " quick" : " full"));
    EngineJob job;
    const std::string log = dir / ("erase" + std::to_string(i) + ".log");
    ASSERT_TRUE(job.burner().InitializeASPI(false, "", log));
    ASSERT_TRUE(job.select(static_cast<std::uint8_t>(i)));
    ASSERT_TRUE(job.burner().EraseDisc(cases[i].quick));
    // wait_erase answers true on failure, so a successful erase must give false before the log is
    // closed and summarised.
    ASSERT_FALSE(job.wait_erase()) << job.burner().ErrorString();
    job.burner().InitializeASPI(false, "", "");
    EXPECT_EQ(summary(log), cases[i].sequence);
  }
}

}  // namespace
}  // namespace sorvin::burner

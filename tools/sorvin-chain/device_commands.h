// device_commands.h: the sorvin-chain commands on the real sound path (the window's chains).
//   play FILE [--device N] [--volume C] [band options] [--start-sample N] [--meter]
//        (an .ogg file goes the Ogg route into mixer input 1, positions in packets; no --start-sample)
//   record OUT.wav --seconds S [--rate R] [--bits B] [--channels C] [--buffer FRAMES] [--device N]
//          [--mode truncate|append|override] [--start-sample N]
// Each returns 0, or 1 after one line on err.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sorvin::chain_tool {

int run_play(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_record(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sorvin::chain_tool

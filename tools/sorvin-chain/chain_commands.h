// chain_commands.h: the sorvin-chain commands. Each returns the exit status (0, or 1 after writing one
// line to err) and writes its results to out.
//   eq IN.wav OUT.wav [band options] [--buffer FRAMES] [--change FRAME:HZ=POSITION]...
//   taps --rate R [band options]
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sorvin::chain_tool {

inline constexpr int kExitFailure = 1;

int run_eq(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_taps(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sorvin::chain_tool

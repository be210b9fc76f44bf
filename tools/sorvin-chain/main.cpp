// sorvin-chain: a command-line driver over the signal chain (see chain_commands.h).
#include <iostream>
#include <string>
#include <vector>

#include "chain_commands.h"
#include "device_commands.h"
#include "vorbis_commands.h"

int main(int argc, char** argv) {
  // argv[0] is dropped; words[0] is the command and the rest is passed to it unchanged.
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    std::cerr << "usage: sorvin-chain eq IN OUT | taps --rate R | play FILE | record OUT.wav --seconds S [options]\n";
    return sorvin::chain_tool::kExitFailure;
  }
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  // Command names match exactly; each handler writes results to stdout and any error line to
  // stderr, and its return value becomes the exit status.
  if (words[0] == "eq") return sorvin::chain_tool::run_eq(rest, std::cout, std::cerr);
  if (words[0] == "taps") return sorvin::chain_tool::run_taps(rest, std::cout, std::cerr);
  if (words[0] == "play") return sorvin::chain_tool::run_play(rest, std::cout, std::cerr);
  if (words[0] == "record") return sorvin::chain_tool::run_record(rest, std::cout, std::cerr);
  if (words[0] == "vorbis-encode") return sorvin::chain_tool::run_vorbis_encode(rest, std::cout, std::cerr);
  if (words[0] == "vorbis-decode") return sorvin::chain_tool::run_vorbis_decode(rest, std::cout, std::cerr);
  // Any other word fails with status 1.
  std::cerr << "unknown command " << words[0] << "\n";
  return sorvin::chain_tool::kExitFailure;
}

// sorvin-pipe: a command-line driver over the audio pipeline's readers and writers (see pipe_commands.h).
#include <iostream>
#include <string>
#include <vector>

#include "pipe_commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    std::cerr << "usage: sorvin-pipe info FILE | convert IN OUT [options]\n";
    return sorvin::pipe::kExitUsage;
  }
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (words[0] == "info") return sorvin::pipe::run_info(rest, std::cout, std::cerr);
  if (words[0] == "convert") return sorvin::pipe::run_convert(rest, std::cout, std::cerr);
  std::cerr << "unknown command " << words[0] << " (info or convert)\n";
  return sorvin::pipe::kExitUsage;
}

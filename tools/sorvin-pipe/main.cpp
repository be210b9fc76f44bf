// sorvin-pipe: a command-line driver over the audio pipeline's readers and writers (see pipe_commands.h).
#include <iostream>
#include <string>
#include <vector>

#include "pipe_commands.h"
#include "platform/exec/termination_signals.h"

int main(int argc, char** argv) {
  const std::vector<std::string> words(argv + 1, argv + argc);
  if (words.empty()) {
    std::cerr << "usage: sorvin-pipe info FILE | convert IN OUT [options]\n";
    return sorvin::pipe::kExitUsage;
  }
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (words[0] == "info") return sorvin::pipe::run_info(rest, std::cout, std::cerr);
  if (words[0] == "convert") {
    // SIGTERM and SIGINT stop a conversion the orderly way (its part folder goes); then the program ends by
    // the signal, as it would have without the clean-up.
    sorvin::TerminationSignals termination;
    const int status = sorvin::pipe::run_convert(rest, std::cout, std::cerr, &termination);
    if (const int signal = termination.received(); signal != 0) {
      std::cerr.flush();
      sorvin::end_by_signal(signal);
    }
    return status;
  }
  std::cerr << "unknown command " << words[0] << " (info or convert)\n";
  return sorvin::pipe::kExitUsage;
}

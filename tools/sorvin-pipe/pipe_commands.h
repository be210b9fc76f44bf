// pipe_commands.h: the two commands of sorvin-pipe.
//   info FILE      prints channels=, rate=, bits=, samples= (TotalSamples), seconds= (TotalTime; both
//                  "unknown" for a file that does not know its length), valid=,
//                  then tag.NAME=VALUE per filled field of the reader's common tags.
//   convert IN OUT [--start-sample N] [--end-sample N] [--set PROPERTY=VALUE]... [--set tag.NAME=VALUE]...
//                  reads IN and writes OUT with the reader and writer their extensions select; the writer
//                  runs on its worker with the dispatcher and a loop executor as the main thread, as the
//                  window runs it. OUT is written beside the target and renamed over it on success, so a
//                  failed conversion leaves an existing OUT as it was (append mode writes OUT itself).
// Both answer a missing, unreadable or malformed input with one line on `err` and status 1; a failed run
// prints the output's ExceptionMessage (or the raised message) and returns 1. Usage errors return 2. A
// termination signal (`termination`, when given) during a conversion stops it: one line on `err`, the part
// folder removed, status 1; the caller then ends by the signal.
// Main thread only (the calling thread becomes the main thread of the conversion).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sorvin {
class TerminationSignals;
}

namespace sorvin::pipe {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// `args` are the words after the command name.
int run_info(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int run_convert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                TerminationSignals* termination = nullptr);

}  // namespace sorvin::pipe

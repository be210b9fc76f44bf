// part_file.h: a writer never writes its target directly. It writes a hidden part file beside the target
// (same folder, so the final rename cannot cross file systems); a finished file is renamed to the target
// name, a failed one is removed, and an existing target stays untouched until then. Files the writer made
// beside the part file under its stem (a ".wvc" correction file) follow it or go with it.
// Threads: any; each part file belongs to one caller.
#pragma once

#include <string>

namespace sorvin::app {

// ".sorvin-part-PID-NAME" beside the target (the target's own extension stays last).
std::string part_file_for(const std::string& target);
// Renames the part file (and its companions) to the target name, replacing an existing target. Returns
// the system's text on failure (the part file is then removed), empty on success.
std::string commit_part_file(const std::string& part_file, const std::string& target);
// Removes the part file and its companions, where they exist.
void discard_part_file(const std::string& part_file);

}  // namespace sorvin::app

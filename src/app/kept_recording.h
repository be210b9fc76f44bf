// kept_recording.h: putting a recording that could not become its target where the user finds it.
// Main thread (any thread would do: it only moves one file). Never throws.
#pragma once

#include <string>

namespace sorvin::app {

// Moves the file `from` to `wanted`, or to "STEM (2).EXT", "STEM (3).EXT", ... when that name is taken
// (never over an existing file or link); across file systems by copying, the original removed only
// once the copy is complete. Returns where the file is now; empty when it could not be moved (it is
// then still at `from`).
std::string move_recording(const std::string& from, const std::string& wanted);

}  // namespace sorvin::app

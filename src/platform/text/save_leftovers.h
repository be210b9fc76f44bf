// save_leftovers.h: the temporary file a text save (StringList::SaveToFile) writes beside its target and
// then renames over it, "TARGET.tmpPID-N" (the saving process's id, N the attempt from 0), and the removal
// of those that a save killed before its rename left behind.
// Any thread. Nothing here throws. Only regular files of this user with exactly such a name are removed,
// never a link or a folder, and never a file of a process that is running now.
#pragma once

#include <string>

namespace sorvin {

std::string save_temp_name(const std::string& target, long pid, int attempt);

// Removes beside `target` the temporary files of its saves by process `pid`. Returns how many went.
int remove_save_leftovers(const std::string& target, long pid);
// Removes in `folder` the temporary files of saves of any file in it by processes that have ended.
// Returns how many went.
int remove_ended_save_leftovers(const std::string& folder);

}  // namespace sorvin

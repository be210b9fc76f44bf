// noted_save.h: saving a text file of the user's (the settings, a playlist, lyrics text) so that a
// program killed during the save leaves nothing beside it for good.
//
// A save writes "TARGET.tmpPID-N" beside its target and renames it over (string_list.h); killed before
// the rename, it leaves that file. The save is noted first in the record folder of the program (its
// instance folder, a job record: the process id and the target), and the next program to hold that folder
// removes what the noted saves left beside their targets (save_leftovers.h), and the notes.
// Main thread (any thread would do). save_noted throws what StringList::SaveToFile throws; the sweep never
// throws.
#pragma once

#include <string>

#include "platform/text/string_list.h"

namespace sorvin::app {

// Saves `lines` to `path`, noted in record_folder (with its trailing "/"; empty, or a folder that cannot
// take the note: saved without one).
void save_noted(const StringList& lines, const std::string& path, const std::string& record_folder);

// Removes what the saves noted in record_folder (a folder the caller holds) left, and their notes.
void remove_noted_save_leftovers(const std::string& record_folder);

}  // namespace sorvin::app

// part_file.h: how a job writes a file it must never leave half-written or write through someone
// else's link.
//
// A job never writes its target directly. It writes into a part folder of its own beside the target
// (same folder, so the final rename cannot cross file systems): ".sorvin-part-" + 20 random letters and
// digits, made by mkdir with mode 0700. mkdir is exclusive and never follows a link, and nobody else can
// enter the folder, so no name a writer uses inside it (the file itself, a ".wvc" companion, a
// library's own scratch file) can be planted by another user, and its name cannot be guessed in advance.
// A finished file is renamed to the target name (its companions to the target's stem with their own
// extension), but only over a target that is a regular file or absent; a failed one is removed with its
// folder; an existing target stays untouched until then.
//
// So that a job killed on the way leaves nothing behind for ever, each part folder is recorded first in
// the record folder of the program that makes it (its instance folder, instance_folder.h): a job record
// (job_record.h) "Sorvin4Part-" + the same random letters, holding the part folder's path. The next program to start
// removes, for every instance folder nobody holds, the part folders recorded there
// (remove_recorded_part_files), and nothing else.
//
// Ownership: PartFile owns its part folder and its record (move-only); destroying one that was neither
// committed nor discarded discards it. Threads: any; one thread at a time per PartFile.
#pragma once

#include <string>

#include "platform/fs/job_record.h"

namespace sorvin {

class PartFile {
 public:
  // Makes the part folder beside `target` and, when `record_folder` is not empty, first its record there.
  // Throws FileError naming the folder that refused and why: RecordFolderError "Cannot write into the
  // temporary folder "...": <the system's text>" for the record, "The folder "..." does not exist." or
  // "Cannot write into the folder "...": <the system's text>" for the part folder.
  static PartFile create(const std::string& target, const std::string& record_folder);

  PartFile() = default;
  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile();

  // The file to write: the part folder + the target's file name. Empty for a PartFile that holds nothing.
  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }
  bool active() const { return !folder_.empty(); }

  // Waits until what was written is on the disk, renames it to the target (and companions beside it),
  // waits until the folder holds the new names, and removes the part folder and its record. Blocks for
  // as long as the disk takes. Returns empty on success; otherwise the reason (a write error the disk
  // reports only at the sync, a refused rename), and every part file is removed (the target is then as it
  // was, or, when a companion could not follow, the main file is not moved either).
  std::string commit();
  // Removes the part folder with what is in it, and its record.
  void discard();

 private:
  std::string target_;
  std::string folder_;  // the part folder, without a trailing "/"
  std::string path_;
  JobRecord record_;  // inactive without a record folder
};

// Removes the part folders recorded in `record_folder` (with a trailing "/") and those records. Call it
// only for an instance folder held by the caller (nobody else's job can be running there). A recorded
// folder is removed only when it is a real folder (not a link), owned by this user and named like a part
// folder, and then only the regular files in it; anything else there stays. Never throws.
void remove_recorded_part_files(const std::string& record_folder);

// True for a file name of a part folder (".sorvin-part-" and the random letters).
bool is_part_folder_name(const std::string& name);
// The target a part file is written for, to name it to the user: FOLDER/NAME for
// FOLDER/.sorvin-part-LETTERS/NAME; any other path as it is.
std::string part_target_name(const std::string& path);

}  // namespace sorvin

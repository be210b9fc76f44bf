// file_kind.h: what stands at a path that is to be read as a file, in words for the user's messages.
// A named pipe, a device or a link to one would hold up a read (an open of a FIFO waits for a writer, a read
// of /dev/zero never ends), so callers ask first and name what they found instead of reading it.
// Pure queries of the file system (stat, lstat, realpath); any thread; they never throw.
#pragma once

#include <string>

namespace sorvin {

// Whether a path where nothing stands gets a reason: the callers whose own text already says "could not be
// found" want one only for something that is there but is no file to read.
enum class MissingFile : unsigned char { Say, Quiet };

// "" for a regular file (links followed); otherwise one sentence saying what the path is:
//   "It does not exist."                                   nothing there ("" with MissingFile::Quiet)
//   "It is a link to a file that does not exist."          a dangling symbolic link
//   "It is a named pipe (FIFO), not a regular file."       likewise "a folder", "a device", "a socket"
//   "It leads to \"/dev/zero\", a device, not a regular file."   a link to something not regular
//   "It cannot be read: Permission denied."                any other failure of stat
std::string not_regular_file_reason(const std::string& path, MissingFile missing = MissingFile::Say);

// The path with its links, "." and ".." resolved (realpath); the path as given when that fails (nothing
// stands there yet, or a folder on the way cannot be read).
std::string resolved_path(const std::string& path);

// A message followed by its reason after a space; the message alone when the reason is empty.
std::string with_reason(const std::string& message, const std::string& reason);

}  // namespace sorvin

// file_name_parts.h: the parts of a file name (extension, name, folder) and trailing separators.
// Pure functions, callable from any thread. Both '/' and '\' count as separators (names from playlists and
// CD entries such as "X:\Track01.cda" keep their Windows form), and ':' after a drive letter.
#pragma once

#include <string>

namespace sorvin {

// ".wav" with the dot (the part after the last '.' of the name part), "" when none.
std::string ExtractFileExt(const std::string& path);
// Replaces (or adds, or with "" removes) the extension of the name part.
std::string ChangeFileExt(const std::string& path, const std::string& extension);
// The part after the last separator.
std::string ExtractFileName(const std::string& path);
// Everything up to and including the last separator ("" when none).
std::string ExtractFilePath(const std::string& path);
// The folder part without its final separator.
std::string ExtractFileDir(const std::string& path);
// Adds '/' unless the path is empty or already ends in '/' or '\'.
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);

}  // namespace sorvin

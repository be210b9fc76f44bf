// file_name_parts.h: the parts of a file name (extension, name, folder) and trailing separators.
// Pure functions, callable from any thread. '/' separates; in a path of the Windows form, which starts with a
// drive letter and ':' (the CD entries "X:\Track01.cda"), '\' and that ':' separate too. Elsewhere a
// backslash is a character of a name, as the file system has it ("/m/back\slash.wav" is "back\slash.wav").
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
// Adds '/' unless the path is empty or already ends in a separator.
std::string IncludeTrailingPathDelimiter(const std::string& path);
std::string ExcludeTrailingPathDelimiter(const std::string& path);

}  // namespace sorvin

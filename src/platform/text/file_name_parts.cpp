#include "platform/text/file_name_parts.h"

namespace sorvin {

namespace {

bool has_drive_letter(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

bool is_separator(const std::string& path, std::size_t i) {
  const char c = path[i];
  if (c == '/') return true;
  // A backslash is a character of a name here ("004 back\slash.wav"); it separates only in a path of the
  // Windows form, which starts with a drive letter ("X:\Track01.cda"), where ':' separates too.
  if (!has_drive_letter(path)) return false;
  return c == '\\' || (c == ':' && i == 1);
}

// Index just after the last separator (0 when none).
std::size_t name_start(const std::string& path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (is_separator(path, i - 1)) return i;
  }
  return 0;
}

// Index of the extension's dot, npos when the name part has none.
std::size_t extension_start(const std::string& path) {
  const std::size_t start = name_start(path);
  const std::size_t dot = path.rfind('.');
  return dot != std::string::npos && dot >= start ? dot : std::string::npos;
}

}  // namespace

std::string ExtractFileExt(const std::string& path) {
  const std::size_t dot = extension_start(path);
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  const std::size_t dot = extension_start(path);
  return (dot == std::string::npos ? path : path.substr(0, dot)) + extension;
}

std::string ExtractFileName(const std::string& path) { return path.substr(name_start(path)); }

std::string ExtractFilePath(const std::string& path) { return path.substr(0, name_start(path)); }

std::string ExtractFileDir(const std::string& path) {
  std::size_t end = name_start(path);
  // Keep the separator of a root ("/", "C:\"), drop it otherwise.
  if (end > 1 && !is_separator(path, end - 2) && is_separator(path, end - 1) && path[end - 1] != ':') --end;
  return path.substr(0, end);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
  if (path.empty() || (path.back() != ':' && is_separator(path, path.size() - 1))) return path;
  return path + "/";
}

std::string ExcludeTrailingPathDelimiter(const std::string& path) {
  if (!path.empty() && path.back() != ':' && is_separator(path, path.size() - 1)) return path.substr(0, path.size() - 1);
  return path;
}

}  // namespace sorvin

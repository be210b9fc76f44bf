// string_list.h: a list of text lines that loads and saves whole text files (the TStrings of the program's
// settings, playlists and lyrics files).
// In memory every line is UTF-8. Load: a byte-order mark (UTF-8, UTF-16 LE, UTF-16 BE) is honoured; without
// one each line is UTF-8 when it is valid UTF-8, else Windows-1252, decided line by line (one line an old
// editor wrote in the code page does not turn the UTF-8 lines around it into mojibake). Lines end at CR LF,
// LF or CR; a final line break adds no empty line. Save: every line followed by CR LF, in the encoding (and
// byte-order mark) of the last load, else UTF-8 without a byte-order mark. (A list loaded as Windows-1252 that
// has gained characters outside that code page is saved as UTF-8 with a mark instead of losing them.)
// A file of UTF-8 lines with some Windows-1252 lines loads as UTF-8, and line_bytes() keeps the bytes each
// Windows-1252 line was read from: a save without a mark writes such a line back as those bytes, so every
// line not changed since the load is written exactly as it was read.
// The save writes a temporary file beside the target and renames it over, so a failed save leaves the old
// file whole; it waits until the file is on the disk, and after the rename until its folder is, so a crash
// leaves the old file or the new one (SaveSync::Unsynced skips those waits, for a hand-over file the
// program reads back at once). The temporary file's name: save_leftovers.h.
// A load reads only a regular file and only as much as the caller's TextFileLimits allow: a FIFO or a device
// in place of a settings file, a link to /dev/zero or a playlist line of 100 MB is refused at once
// (ETextFileRefused), so it can neither block the start nor fill memory.
// Not thread-safe: one owner thread at a time. File errors throw EFOpenError / EFCreateError naming the file;
// out-of-range indexes throw EListError ("List index out of bounds (5)").
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvin {

enum class SaveSync : unsigned char { Synced, Unsynced };

class EFOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EFCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class EListError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

// What one kind of text file may hold. Every file the program reads has its own: a settings file is a few
// dozen short lines, a playlist line is a path.
struct TextFileLimits {
  std::size_t max_bytes = 0;       // the whole file as stored
  std::size_t max_lines = 0;
  std::size_t max_line_bytes = 0;  // one line as UTF-8, without its line break
};

// A file refused by its limits: not a regular file, or more than they allow. what() is the EFOpenError text
// with the reason after it; reason() is the reason alone, in words ("Line 3 is longer than 4096 bytes.").
class ETextFileRefused : public EFOpenError {
 public:
  ETextFileRefused(const std::string& path, const std::string& reason);
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The bytes lines of text were read from where those are not the text's UTF-8 form (lines of a file read
// as Windows-1252). A text met in two byte forms (the same name once in UTF-8 and once in the code page)
// keeps neither and is written as UTF-8.
class LineBytes {
 public:
  // Notes that `text` was read from `bytes`; bytes equal to the text note a UTF-8 line.
  void remember(const std::string& text, const std::string& bytes);
  // Takes over what `other` noted (a text both noted in different forms keeps neither).
  void merge(const LineBytes& other);
  // The bytes to write for `text`: the noted ones, or nullptr to write its UTF-8 form.
  const std::string* bytes_of(const std::string& text) const;
  bool empty() const { return bytes_.empty(); }
  void clear() { bytes_.clear(); }

 private:
  // Empty optional: the text was met in more than one form.
  std::unordered_map<std::string, std::optional<std::string>> bytes_;
};

enum class TextEncoding {
  Utf8,         // no byte-order mark
  Utf8Bom,      // EF BB BF
  Utf16LE,      // FF FE
  Utf16BE,      // FE FF
  Windows1252,  // the ANSI code page, no mark
};

class StringList {
 public:
  StringList() = default;
  explicit StringList(std::vector<std::string> lines) : lines_(std::move(lines)) {}

  int Count() const { return static_cast<int>(lines_.size()); }
  bool empty() const { return lines_.empty(); }
  // Index 0..Count()-1, else EListError.
  const std::string& operator[](int index) const;
  std::string& operator[](int index);
  // Returns the index of the new line.
  int Add(std::string line);
  // 0 <= index <= Count(), else EListError.
  void Insert(int index, std::string line);
  void Delete(int index);
  void Clear() { lines_.clear(); }
  // Index of the first line equal to `line` ignoring ASCII case (as TStrings.IndexOf), -1 when none.
  int IndexOf(const std::string& line) const;

  // "name=value" lines: the first line whose part before '=' equals `name` ignoring ASCII case.
  int IndexOfName(const std::string& name) const;
  // Value of that line, "" when none.
  std::string Values(const std::string& name) const;
  // Replaces the value, adds "name=value" when absent, deletes the line when value is "".
  void SetValue(const std::string& name, const std::string& value);

  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the lines by those of `text` (split at CR LF, LF or CR).
  void SetText(const std::string& text);

  // Replaces the lines by the file's. Throws EFOpenError "Cannot open file \"<path>\". <system text>", and
  // ETextFileRefused for a file that is not a regular one or goes past `limits` (the lines stay as they were).
  // The encoding found becomes encoding().
  void LoadFromFile(const std::string& path, const TextFileLimits& limits);
  // Writes all lines in encoding(). Throws EFCreateError "Cannot create file \"<path>\". <system text>".
  void SaveToFile(const std::string& path, SaveSync sync = SaveSync::Synced) const;

  TextEncoding encoding() const { return encoding_; }
  void set_encoding(TextEncoding encoding) { encoding_ = encoding; }
  // The Windows-1252 lines of the last load and their bytes (see above); a save in TextEncoding::Utf8
  // writes them so. Set it to keep the lines of another list as they were read.
  const LineBytes& line_bytes() const { return line_bytes_; }
  void set_line_bytes(LineBytes bytes) { line_bytes_ = std::move(bytes); }

  const std::vector<std::string>& lines() const { return lines_; }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

 private:
  void check_index(int index, int limit) const;
  // Every line in UTF-8, or as the bytes line_bytes_ holds for it, followed by CR LF.
  std::string bytes_as_read() const;

  std::vector<std::string> lines_;
  TextEncoding encoding_ = TextEncoding::Utf8;
  LineBytes line_bytes_;
};

// The bytes of a file, read as LoadFromFile reads them: only a regular file, at most max_bytes bytes, else
// ETextFileRefused (EFOpenError when it cannot be opened or read).
std::string read_regular_file(const std::string& path, std::size_t max_bytes);
// Decodes a whole text file's bytes by the rules above (line by line without a mark); `found` receives the
// encoding detected.
std::string decode_text_bytes(const std::string& bytes, TextEncoding& found);
// Encodes UTF-8 text in `encoding`, with its byte-order mark.
std::string encode_text_bytes(const std::string& text, TextEncoding encoding);
// Splits text at CR LF, LF or CR; a final line break adds no empty line.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace sorvin

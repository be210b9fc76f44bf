#include "platform/text/string_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/text/save_leftovers.h"
#include "platform/text/text_rules.h"
#include "platform/text/encoding.h"
#include "platform/text/file_kind.h"

namespace sorvin {

namespace {

constexpr std::string_view kBomUtf8 = "\xEF\xBB\xBF";
constexpr std::string_view kBomUtf16LE = "\xFF\xFE";
constexpr std::string_view kBomUtf16BE = "\xFE\xFF";

std::string open_error(const std::string& path, int error) {
  return "Cannot open file \"" + path + "\". " + std::strerror(error);
}

std::string create_error(const std::string& path, int error) {
  return "Cannot create file \"" + path + "\". " + std::strerror(error);
}

// Closes a descriptor on every path out of the save and load routines.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

void sync_folder_of(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  const Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The file is in place: a folder that cannot be synced is no reason to call the save failed.
  if (fd.get() >= 0) (void)::fsync(fd.get());
}

// Calls line(start, end) for every line of text: lines end at CR LF, LF or CR; a final line break adds no
// empty line.
template <typename Line>
void for_each_line(const std::string& text, Line&& line) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    line(start, i);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) line(start, text.size());
}

// split_lines within the limits; the first line past them refuses the file.
std::vector<std::string> split_lines_within(const std::string& text, const TextFileLimits& limits,
                                            const std::string& path) {
  std::vector<std::string> lines;
  for_each_line(text, [&](std::size_t start, std::size_t end) {
    if (lines.size() == limits.max_lines)
      throw ETextFileRefused(path, "It has more than " + std::to_string(limits.max_lines) + " lines.");
    if (end - start > limits.max_line_bytes)
      throw ETextFileRefused(path, "Line " + std::to_string(lines.size() + 1) + " is longer than " +
                                       std::to_string(limits.max_line_bytes) + " bytes.");
    lines.emplace_back(text, start, end - start);
  });
  return lines;
}

bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

ETextFileRefused::ETextFileRefused(const std::string& path, const std::string& reason)
    : EFOpenError("Cannot open file \"" + path + "\". " + reason), reason_(reason) {}

// The open does not wait for a writer (a FIFO), and the read stops one byte past the limit whatever the file
// claims (a /proc file says 0).
std::string read_regular_file(const std::string& path, std::size_t max_bytes) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) throw EFOpenError(open_error(path, errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) throw EFOpenError(open_error(path, errno));
  if (!S_ISREG(info.st_mode)) {
    const std::string reason = not_regular_file_reason(path);
    throw ETextFileRefused(path, reason.empty() ? std::string("It is not a regular file.") : reason);
  }
  const auto too_large = [&] {
    return ETextFileRefused(path, "It is larger than " + std::to_string(max_bytes) + " bytes.");
  };
  if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) throw too_large();
  std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > max_bytes) throw too_large();
      bytes.resize(std::min(std::max<std::size_t>(2 * filled, 4096), max_bytes + 1));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFOpenError(open_error(path, errno));
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > max_bytes) throw too_large();
  bytes.resize(filled);
  return bytes;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  for_each_line(text, [&](std::size_t start, std::size_t end) { lines.emplace_back(text, start, end - start); });
  return lines;
}

namespace {

bool beyond_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

// A file without a byte-order mark, line by line: each line is UTF-8 when it is valid UTF-8, else
// Windows-1252, whose bytes go to `noted` (with the UTF-8 lines beyond ASCII, which a code-page line may
// read the same as). The line breaks stay as they were. The file counts as UTF-8 when a line beyond ASCII
// is, else as Windows-1252.
std::string decode_unmarked(const std::string& bytes, TextEncoding& found, LineBytes* noted) {
  if (is_valid_utf8(bytes)) {
    found = TextEncoding::Utf8;
    return bytes;
  }
  std::string text;
  text.reserve(bytes.size());
  bool utf8_beyond_ascii = false;
  std::size_t copied = 0;
  for_each_line(bytes, [&](std::size_t start, std::size_t end) {
    text.append(bytes, copied, start - copied);  // the line break before this line
    const std::string line = bytes.substr(start, end - start);
    if (is_valid_utf8(line)) {
      if (beyond_ascii(line)) {
        utf8_beyond_ascii = true;
        if (noted != nullptr) noted->remember(line, line);
      }
      text += line;
    } else {
      const std::string decoded = windows1252_to_utf8(line);
      if (noted != nullptr) noted->remember(decoded, line);
      text += decoded;
    }
    copied = end;
  });
  text.append(bytes, copied, std::string::npos);
  found = utf8_beyond_ascii ? TextEncoding::Utf8 : TextEncoding::Windows1252;
  return text;
}

std::string decode_text(const std::string& bytes, TextEncoding& found, LineBytes* noted) {
  const std::string_view view(bytes);
  if (view.starts_with(kBomUtf8)) {
    found = TextEncoding::Utf8Bom;
    const std::string_view body = view.substr(kBomUtf8.size());
    // A marked file is UTF-8 by declaration; stray invalid bytes are replaced, never passed on raw.
    return make_valid_utf8(body);
  }
  if (view.starts_with(kBomUtf16LE)) {
    found = TextEncoding::Utf16LE;
    return utf16le_to_utf8(view.substr(2));
  }
  if (view.starts_with(kBomUtf16BE)) {
    found = TextEncoding::Utf16BE;
    return utf16be_to_utf8(view.substr(2));
  }
  return decode_unmarked(bytes, found, noted);
}

}  // namespace

void LineBytes::remember(const std::string& text, const std::string& bytes) {
  const auto [entry, added] = bytes_.try_emplace(text, bytes);
  if (!added && entry->second != bytes) entry->second.reset();
}

void LineBytes::merge(const LineBytes& other) {
  for (const auto& [text, bytes] : other.bytes_) {
    const auto [entry, added] = bytes_.try_emplace(text, bytes);
    if (!added && entry->second != bytes) entry->second.reset();
  }
}

const std::string* LineBytes::bytes_of(const std::string& text) const {
  const auto entry = bytes_.find(text);
  if (entry == bytes_.end() || !entry->second || *entry->second == text) return nullptr;
  return &*entry->second;
}

std::string decode_text_bytes(const std::string& bytes, TextEncoding& found) {
  return decode_text(bytes, found, nullptr);
}

std::string encode_text_bytes(const std::string& text, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return text;
    case TextEncoding::Utf8Bom:
      return std::string(kBomUtf8) + text;
    case TextEncoding::Utf16LE:
      return std::string(kBomUtf16LE) + utf8_to_utf16le(text);
    case TextEncoding::Utf16BE:
      return std::string(kBomUtf16BE) + utf8_to_utf16be(text);
    case TextEncoding::Windows1252:
      return utf8_to_windows1252(text);
  }
  return text;
}

void StringList::check_index(int index, int limit) const {
  if (index < 0 || index > limit) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

const std::string& StringList::operator[](int index) const {
  check_index(index, Count() - 1);
  return lines_[static_cast<std::size_t>(index)];
}

std::string& StringList::operator[](int index) {
  check_index(index, Count() - 1);
  return lines_[static_cast<std::size_t>(index)];
}

int StringList::Add(std::string line) {
  lines_.push_back(std::move(line));
  return Count() - 1;
}

void StringList::Insert(int index, std::string line) {
  check_index(index, Count());
  lines_.insert(lines_.begin() + index, std::move(line));
}

void StringList::Delete(int index) {
  check_index(index, Count() - 1);
  lines_.erase(lines_.begin() + index);
}

int StringList::IndexOf(const std::string& line) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(lines_[static_cast<std::size_t>(i)], line)) return i;
  }
  return -1;
}

int StringList::IndexOfName(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = lines_[static_cast<std::size_t>(i)];
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && SameText(std::string_view(line).substr(0, eq), name)) return i;
  }
  return -1;
}

std::string StringList::Values(const std::string& name) const {
  const int index = IndexOfName(name);
  if (index < 0) return {};
  const std::string& line = lines_[static_cast<std::size_t>(index)];
  return line.substr(line.find('=') + 1);
}

void StringList::SetValue(const std::string& name, const std::string& value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
  } else if (index >= 0) {
    lines_[static_cast<std::size_t>(index)] = name + "=" + value;
  } else {
    Add(name + "=" + value);
  }
}

std::string StringList::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void StringList::SetText(const std::string& text) { lines_ = split_lines(text); }

std::string StringList::bytes_as_read() const {
  std::string bytes;
  for (const std::string& line : lines_) {
    const std::string* read = line_bytes_.bytes_of(line);
    bytes += read != nullptr ? *read : line;
    bytes += "\r\n";
  }
  return bytes;
}

void StringList::LoadFromFile(const std::string& path, const TextFileLimits& limits) {
  TextEncoding found = TextEncoding::Utf8;
  LineBytes noted;
  const std::string text = decode_text(read_regular_file(path, limits.max_bytes), found, &noted);
  lines_ = split_lines_within(text, limits, path);
  encoding_ = found;
  line_bytes_ = std::move(noted);
}

void StringList::SaveToFile(const std::string& path, SaveSync sync) const {
  // Written beside the target and renamed over it, so a failed save leaves the old file whole.
  const std::string target = resolved_path(path);
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) throw EFCreateError(create_error(path, EISDIR));
  // A new file gets 0666 less the umask from open(); a replaced file keeps its permission bits.
  std::string temp;
  int created = -1;
  for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
    temp = save_temp_name(target, ::getpid(), attempt);
    created = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created < 0 && errno != EEXIST) break;
  }
  if (created < 0) throw EFCreateError(create_error(path, errno));
  Descriptor fd(created);
  if (exists && ::fchmod(fd.get(), info.st_mode & 07777) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw EFCreateError(create_error(path, error));
  }
  const std::string text = Text();
  // Lines added since an ANSI load may hold characters the code page lacks; rather than turn them into '?',
  // such a list is written as UTF-8 with a byte-order mark, which every load of ours reads back unchanged.
  const TextEncoding encoding =
      encoding_ == TextEncoding::Windows1252 && !fits_windows1252(text) ? TextEncoding::Utf8Bom : encoding_;
  const std::string bytes = encoding == TextEncoding::Utf8 && !line_bytes_.empty() ? bytes_as_read()
                                                                                   : encode_text_bytes(text, encoding);
  if (!write_all(fd.get(), bytes) || (sync == SaveSync::Synced && ::fsync(fd.get()) != 0)) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw EFCreateError(create_error(path, error));
  }
  if (::close(fd.release()) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw EFCreateError(create_error(path, error));
  }
  // The new name reaches the disk with its folder: only then does a power cut leave the new file.
  if (sync == SaveSync::Synced) sync_folder_of(target);
}

}  // namespace sorvin

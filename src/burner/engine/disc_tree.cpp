/*
 * Builds an in-memory layout of a disc's folders and files from single files, in-memory files and
 * folder walks, and records each entry it leaves out together with the reason. Files owns every
 * TFileEntry and Dirs every TDirEntry; a folder is a file entry in its parent whose DirRecord
 * points to its own TDirEntry. The public Insert and CreateDir calls resolve a "\"-separated
 * layout path with FindDirW and then go through insert_entry or CreateDir2. A folder walk lists
 * each folder once with list_folder and adds it with insert_listing, recursing with a Walk that
 * holds the resolved root and the folders open on the current path. ClearAll, which the
 * constructor runs, creates RootDir, so it must have run before anything is inserted.
 */
#include "burner/engine/disc_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include "burner/engine/utf16_text.h"

namespace sorvin::burner {
namespace {

// SetBootImage turns down any path longer than this.
constexpr std::size_t kMaxBootImagePath = 2047;
// SetBootImage takes a file only when its size equals one of these values exactly.
constexpr std::int64_t kBootImageSizes[] = {2048, 1228800, 1474560, 2949120};  // no emulation, 1.2/1.44/2.88 MB

// Offset of local time from UTC now, in seconds.
long local_offset_seconds() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is positive east of UTC: a zone two hours ahead gives 7200.
  return local.tm_gmtoff;
}


// A length above 255 is recorded as 255; for example, 300 becomes 255.
std::uint8_t saturate_length(std::size_t length) { return static_cast<std::uint8_t>(std::min<std::size_t>(length, 255)); }

// Trailing slashes are dropped before the last component is taken: "/a/b//" gives "b" and "name"
// gives "name", but a lone "/" gives an empty string.
std::string base_name(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// What the layout takes from a file's status (a folder listing keeps this for each of its entries).
struct FileFacts {
  mode_t mode = 0;
  std::int64_t mtime = 0;  // seconds since 1970-01-01 UTC
  std::uint64_t size = 0;  // bytes
  dev_t device = 0;
  ino_t inode = 0;
};

// Only whole seconds of the modification time are kept, and the nanoseconds are dropped.
FileFacts facts_of(const struct stat& st) {
  return {st.st_mode, st.st_mtim.tv_sec, static_cast<std::uint64_t>(st.st_size), st.st_dev, st.st_ino};
}

// A folder gets the directory attribute and size 0, and anything else gets the archive attribute.
// Read-only is set only when no write bit is set for owner, group or others, so mode 0444 gives
// archive plus read-only.
FindData find_data_from_stat(const FileFacts& st, const std::u16string& name) {
  FindData fd;
  fd.dwFileAttributes = S_ISDIR(st.mode) ? kAttributeDirectory : kAttributeArchive;
  if ((st.mode & 0222) == 0) fd.dwFileAttributes |= kAttributeReadOnly;
  fd.ftLastWriteTime = st.mtime;
  fd.nFileSize = S_ISDIR(st.mode) ? 0 : st.size;
  fd.cFileName = name;
  return fd;
}

// Splits a layout path at "\" into its non-empty components.
std::vector<std::u16string> layout_components(const std::u16string& path) {
  std::vector<std::u16string> parts;
  std::u16string current;
  for (char16_t c : path) {
    // Runs of separators and separators at either end produce no empty parts: "\a\\b\" gives
    // {"a","b"}. Both "" and "\" give none, which FindDirW and MakeDirs treat as the starting
    // folder itself.
    if (c == u'\\') {
      if (!current.empty()) parts.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(std::move(current));
  return parts;
}

// Device and inode identify the source file whatever path led to it.
SourceIdentity identity_of(const FileFacts& facts) {
  return {static_cast<std::uint64_t>(facts.device), static_cast<std::uint64_t>(facts.inode)};
}

// The absolute path with every link resolved; none (errno set) when a part is missing or a link loops.
std::optional<std::string> real_path(const std::string& path) {
  // With a null buffer, realpath allocates the result, and the unique_ptr frees it with free on
  // every return.
  const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// Whether `path` is `root` or lies below it, component by component ("/music2" is not inside "/music").
// Both are real paths.
bool lies_within(const std::string& root, const std::string& path) {
  const std::filesystem::path root_path(root), inner(path);
  auto at = inner.begin();
  // Each component of root must match the next component of path in turn; path may go on past
  // root.
  for (const auto& component : root_path) {
    if (at == inner.end() || *at != component) return false;
    ++at;
  }
  return true;
}

// 0 when the user may read the file (name relative to folder_fd), else the errno saying why not.
int read_error(int folder_fd, const char* name) {
  // AT_EACCESS checks with the effective user and group IDs rather than the real ones.
  return faccessat(folder_fd, name, R_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// Closes a folder listing handle.
struct FolderHandle {
  DIR* handle;
  ~FolderHandle() {
    if (handle) closedir(handle);
  }
};

// The mask check uses FNM_CASEFOLD, so "*.MP3" takes "song.mp3", and FNM_PERIOD, so "*.txt" does
// not take ".notes.txt". The masks "*" and "*.*" return before fnmatch and so do take names that
// start with a dot.
bool matches_mask(const std::string& name, const std::string& mask) {
  // Windows wildcards: "*.*" and "*" take every name, also names without a dot.
  if (mask.empty() || mask == "*.*" || mask == "*") return true;
  return fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0;
}

}  // namespace

// The seconds are broken down as UTC, so callers pass seconds already shifted to local time. For
// example, 0 gives 1970-01-01 with wDayOfWeek 4, a Thursday.
TSystemTime to_system_time(std::int64_t seconds, std::uint16_t milliseconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm broken{};
  gmtime_r(&t, &broken);
  TSystemTime out;
  out.wYear = static_cast<std::uint16_t>(broken.tm_year + 1900);
  out.wMonth = static_cast<std::uint16_t>(broken.tm_mon + 1);
  out.wDayOfWeek = static_cast<std::uint16_t>(broken.tm_wday);
  out.wDay = static_cast<std::uint16_t>(broken.tm_mday);
  out.wHour = static_cast<std::uint16_t>(broken.tm_hour);
  out.wMinute = static_cast<std::uint16_t>(broken.tm_min);
  out.wSecond = static_cast<std::uint16_t>(broken.tm_sec);
  out.wMilliseconds = milliseconds;
  return out;
}

// Builds one sentence for each reason. SameName and UnknownDestination name the layout folder,
// while LinkOutside and Unreadable add the detail text. The last return covers a value that
// matches no case.
std::string describe(const LeftOutEntry& entry) {
  const std::string who = "'" + entry.source + "' left out: ";
  switch (entry.reason) {
    case LeftOutReason::NameTooLong:
      return who + "its name is too long (217 characters at most).";
    case LeftOutReason::SkippedByHandler:
      return who + "skipped by the add-file handler.";
    case LeftOutReason::SameName:
      return who + "an entry of the same name is already in " + entry.layout_folder + ".";
    case LeftOutReason::Missing:
      return who + "it does not exist or cannot be read.";
    case LeftOutReason::NotAFile:
      return who + "it is not a regular file.";
    case LeftOutReason::UnknownDestination:
      return who + "the disc folder " + entry.layout_folder + " does not exist.";
    case LeftOutReason::TableFull:
      return who + "the disc layout is full.";
    case LeftOutReason::FolderLoop:
      return who + "the link leads back into a folder being added.";
    case LeftOutReason::InvalidName:
      return who + "it has no name.";
    case LeftOutReason::LinkOutside:
      return who + "it is a link to " + entry.detail + ", outside the folder added.";
    case LeftOutReason::Unreadable:
      return who + "it cannot be read (" + entry.detail + ").";
  }
  return who + "unknown reason.";
}

struct TDiscTree::Walk {
  std::string real_root;                           // the folder added, every link resolved
  // A folder's device and inode stay in this set only while its contents are being added. A link
  // back to one of them is therefore a loop, but the same folder reached in two separate branches
  // is not.
  std::set<std::pair<dev_t, ino_t>> open_folders;  // folders on the current recursion path
};

// One folder's entries, examined once (sorted by name: the file system's order is its own). Only what the
// layout takes of each entry is kept: a large folder lists many.
struct TDiscTree::Listing {
  struct Item {
    std::string name;
    // An entry whose examination failed keeps default facts, so its mode is 0 and it counts as
    // neither a folder nor a regular file.
    FileFacts facts;        // of the entry, or for a symbolic link of its target
    int error = 0;          // errno when the entry (or a link's target) could not be examined
    int read_error = 0;     // a regular file: errno when the user may not read it
    std::string outside;    // a link whose target lies outside the folder added: the target
  };
  std::string path;                // the folder's
  std::pair<dev_t, ino_t> folder;  // its device and inode
  std::vector<Item> items;

  // Listing the root folder gives "/name" rather than "//name".
  std::string path_of(const Item& item) const { return path == "/" ? "/" + item.name : path + "/" + item.name; }
};

// ClearAll creates RootDir, which every lookup starts from.
TDiscTree::TDiscTree() { ClearAll(); }

TDiscTree::~TDiscTree() = default;

// Rebuilds the source path from the shared folder string plus either the stored SourceName or the
// long name converted to UTF-8. It is empty when the entry was inserted with an empty source path,
// as folders and memory files are.
std::string TFileEntry::Path() const {
  if (!SourceFolder) return std::string();
  return *SourceFolder + (SourceName ? *SourceName : utf16_to_utf8(LongName));
}

// Drops every entry, so any TFileEntry or TDirEntry pointer obtained earlier no longer refers to a
// live entry.
void TDiscTree::ClearAll() {
  // The zone offset is kept in 15-minute units, rounded down: UTC+5:30 gives 19800/900 = 22,
  // UTC-3:30 gives -14, and an offset of -100 seconds gives -1.
  TimeZoneDifference = static_cast<std::int32_t>(std::floor(static_cast<double>(local_offset_seconds()) / 900.0));
  Files.clear();
  Dirs.clear();
  PathTableEntries.clear();
  source_folders_.clear();
  // Reset together with source_folders_, because this pointer names an element of that container.
  last_source_folder_ = nullptr;
  FileCounter = 0;
  DirCounter = 0;
  left_out_.clear();
  // The root is the first directory created, so it is also the first entry of PathTableEntries.
  RootDir = NewDir();
  // The root is its own parent; BuildPath stops walking up at an entry like this.
  RootDir->Parent = RootDir;
  RootDir->ShortName = "ROOT_DIR";
  RootDir->DirNameLength = static_cast<std::uint8_t>(RootDir->ShortName.size());
  BootImage.clear();
}

// Returns null once kMaxFileEntries entries exist. FileCounter mirrors the size of Files, and
// every new entry clears Prepared.
TFileEntry* TDiscTree::NewFile() {
  if (Files.size() >= kMaxFileEntries) return nullptr;
  Files.push_back(std::make_unique<TFileEntry>());
  FileCounter = static_cast<std::int32_t>(Files.size());
  Prepared = false;
  return Files.back().get();
}

// Each new directory is also appended to PathTableEntries, which therefore lists directories in
// creation order, with a parent always ahead of its children.
TDirEntry* TDiscTree::NewDir() {
  if (Dirs.size() >= kMaxDirEntries) return nullptr;
  Dirs.push_back(std::make_unique<TDirEntry>());
  PathTableEntries.push_back(Dirs.back().get());
  DirCounter = static_cast<std::int32_t>(Dirs.size());
  Prepared = false;
  return Dirs.back().get();
}

// Splits the path at its last '/'. For example, "/m/a.mp3" becomes folder "/m/" and name "a.mp3";
// a path with no slash gives folder "" and the whole path as name.
void TDiscTree::set_source(TFileEntry& entry, const std::string& path) {
  entry.release_source();
  if (path.empty()) return;
  const std::size_t slash = path.rfind('/');
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view folder(path.data(), name_at);
  // One folder string is stored for many entries. last_source_folder_ caches the most recent one,
  // so consecutive files from the same folder skip the container lookup.
  if (!last_source_folder_ || *last_source_folder_ != folder)
    last_source_folder_ = &*source_folders_.emplace(folder).first;
  entry.SourceFolder = last_source_folder_;
  // Most names on disc are the file's own name; only the others are kept.
  const std::string_view name(path.data() + name_at, path.size() - name_at);
  // With LongName "a.mp3" and source "/m/a.mp3", no SourceName is stored, and Path() rebuilds the
  // path from the folder and the long name.
  if (utf16_to_utf8(entry.LongName) != name) entry.SourceName = std::make_unique<std::string>(name);
}

// The layout folder is reported as text built by BuildPath; a null dir is reported as the root
// "\".
void TDiscTree::leave_out(LeftOutReason reason, const std::string& source, const TDirEntry* dir, std::string detail) {
  left_out_.push_back({reason, source, dir ? utf16_to_utf8(BuildPath(dir)) : std::string("\\"), std::move(detail)});
}

// Prepends "\Name" for each ancestor below the root. A folder "b" inside "a" gives "\a\b\" with a
// trailing separator, and the root gives "\".
std::u16string TDiscTree::BuildPath(const TDirEntry* dir) const {
  std::u16string path = u"\\";
  for (const TDirEntry* d = dir; d && d != RootDir && d->Parent != d; d = d->Parent) {
    path.insert(0, u"\\" + d->LongName);
  }
  return path;
}

// Inserts with no source identity; CreateDir2 and InsertMemoryFileW use this.
InsertResult TDiscTree::InsertFileInternal(TDirEntry* dir, const FindData& find_data, const std::string& source_path,
                                           std::uint32_t import_address, bool unicode) {
  return insert_entry(dir, find_data, source_path, import_address, unicode, SourceIdentity{});
}

// The add-file handler runs first and receives fd by reference, so the length and empty-name
// checks apply to whatever name the handler leaves. report_name is the source path when there is
// one and otherwise the entry's own name.
InsertResult TDiscTree::insert_entry(TDirEntry* dir, const FindData& find_data, const std::string& source_path,
                                     std::uint32_t import_address, bool unicode, SourceIdentity identity) {
  FindData fd = find_data;
  const std::string report_name = source_path.empty() ? utf16_to_utf8(fd.cFileName) : source_path;
  if (cbAddFileEvent) {
    bool skip = false;
    cbAddFileEvent(nullptr, source_path, fd, skip);
    if (skip) {
      leave_out(LeftOutReason::SkippedByHandler, report_name, dir);
      return InsertResult::skipped();
    }
  }
  // A name that is too long counts as skipped while an empty name counts as failed. CreateDir2
  // maps skipped to a left-out folder that lets a walk go on, and failed to a hard failure.
  if (fd.cFileName.size() >= kMaxLongNameUnits) {
    leave_out(LeftOutReason::NameTooLong, report_name, dir);
    return InsertResult::skipped();
  }
  if (fd.cFileName.empty()) {
    leave_out(LeftOutReason::InvalidName, report_name, dir);
    return InsertResult::failed();
  }

  const bool is_directory = (fd.dwFileAttributes & kAttributeDirectory) != 0;
  TFileEntry* entry = dir->names.find(fd.cFileName);
  if (entry) {
    // A file never replaces a directory's own entry or the reverse: that would break the directory link.
    if (!ReplaceFile || entry->is_directory() != is_directory) {
      leave_out(LeftOutReason::SameName, report_name, dir);
      return InsertResult::made(entry);
    }
    // A replacement reuses the entry without NewFile, so Prepared has to be cleared here. The long
    // name and short name of the entry are kept.
    Prepared = false;
  } else {
    entry = NewFile();
    if (!entry) {
      leave_out(LeftOutReason::TableFull, report_name, dir);
      return InsertResult::failed();
    }
    entry->LongName = fd.cFileName;
    dir->Files.push_back(entry);
    dir->names.add(entry);
    const std::u16string& seed = fd.cAlternateFileName.empty() ? fd.cFileName : fd.cAlternateFileName;
    // The short name comes from the alternate name when one is given and from the long name
    // otherwise, through the folder's own short_names.
    entry->ShortName =
        dir->short_names.assign(seed, is_directory ? ShortNameKind::Directory : ShortNameKind::File);
    entry->FileNameLength = saturate_length(entry->ShortName.size());
  }

  entry->FileNameLengthJ = saturate_length(fd.cFileName.size());
  // Local time with the offset of now, as the ISO 9660 records carry one zone offset for every entry
  // (TimeZoneDifference); so the recorded instant is exact.
  entry->Time = to_system_time(fd.ftLastWriteTime + static_cast<std::int64_t>(TimeZoneDifference) * 900, 0);
  entry->FileSize = static_cast<std::int64_t>(fd.nFileSize);
  set_source(*entry, source_path);
  entry->Identity = identity;
  entry->Unicode = unicode;
  entry->Address = import_address;
  // An entry counts as imported exactly when it has a nonzero import address.
  entry->Imported = import_address != 0;
  entry->attributes = fd.dwFileAttributes;
  return InsertResult::made(entry);
}

// A name that already holds a folder returns that folder, so adding the same folder twice merges
// into one. A file of that name is left out, and skipped is set so a walk goes on. Both tables are
// checked before insertion, so NewDir cannot run out after the file entry exists. A null dir with
// skipped false is a hard failure that stops insert_listing.
TDiscTree::DirResult TDiscTree::CreateDir2(TDirEntry* parent, const FindData& find_data,
                                           const std::string& source_for_report) {
  const std::string report_name = source_for_report.empty() ? utf16_to_utf8(find_data.cFileName) : source_for_report;
  // Exact names: "Music" and "music" are two folders, as on the file system they come from.
  if (TFileEntry* existing = parent->names.find(find_data.cFileName)) {
    if (existing->DirRecord) return {existing->DirRecord, false};
    leave_out(LeftOutReason::SameName, report_name, parent);
    return {nullptr, true};
  }
  if (Dirs.size() >= kMaxDirEntries || Files.size() >= kMaxFileEntries) {
    leave_out(LeftOutReason::TableFull, report_name, parent);
    return {nullptr, false};
  }
  FindData fd = find_data;
  // Forcing the directory attribute makes insert_entry file the entry as a directory, including
  // its short-name kind.
  fd.dwFileAttributes |= kAttributeDirectory;
  const InsertResult made = InsertFileInternal(parent, fd, std::string(), 0, true);
  if (made.kind == InsertResult::Kind::Skipped) return {nullptr, true};
  if (!made.entry) return {nullptr, false};
  TFileEntry* entry = made.entry;
  if (entry->DirRecord) return {entry->DirRecord, false};  // the add-file handler renamed it onto a directory
  if (!entry->is_directory()) return {nullptr, true};       // renamed onto a file: left out as same name

  TDirEntry* dir = NewDir();  // cannot fail: checked above
  entry->DirRecord = dir;
  dir->Parent = parent;
  dir->LongName = entry->LongName;
  dir->DirNameLengthJ = saturate_length(dir->LongName.size());
  dir->ShortName = entry->ShortName;
  dir->DirNameLength = saturate_length(dir->ShortName.size());
  dir->depth = static_cast<std::uint16_t>(parent->depth + 1);
  return {dir, false};
}

// The new folder gets the current time. An unknown destination is recorded with the layout path as
// the folder, and an existing folder of that name is returned as it is.
TDirEntry* TDiscTree::CreateDirW(const std::u16string& dest_path, const std::u16string& dir_name) {
  TDirEntry* parent = FindDirW(dest_path);
  if (!parent) {
    left_out_.push_back({LeftOutReason::UnknownDestination, utf16_to_utf8(dir_name), utf16_to_utf8(dest_path), {}});
    return nullptr;
  }
  FindData fd;
  fd.dwFileAttributes = kAttributeDirectory;
  fd.ftLastWriteTime = static_cast<std::int64_t>(std::time(nullptr));
  fd.cFileName = dir_name;
  return CreateDir2(parent, fd, std::string()).dir;
}

TDirEntry* TDiscTree::CreateDir(const std::string& dest_path, const std::string& dir_name) {
  return CreateDirW(utf8_to_utf16(dest_path), utf8_to_utf16(dir_name));
}

// Each component must name a folder entry of the one before it, and an empty path gives the root.
// FindFile tries the exact name first and then find_folded.
TDirEntry* TDiscTree::FindDirW(const std::u16string& layout_path) const {
  TDirEntry* dir = RootDir;
  for (const std::u16string& component : layout_components(layout_path)) {
    TFileEntry* entry = FindFile(dir, component);
    if (!entry || !entry->DirRecord) return nullptr;
    dir = entry->DirRecord;
  }
  return dir;
}

TDirEntry* TDiscTree::FindDir(const std::string& layout_path) const { return FindDirW(utf8_to_utf16(layout_path)); }

TFileEntry* TDiscTree::FindFile(const TDirEntry* dir, const std::u16string& name) const {
  if (!dir) return nullptr;
  if (TFileEntry* exact = dir->names.find(name)) return exact;
  return dir->names.find_folded(name);
}

// Matches by device and inode from a fresh stat of each entry's source. A different path to the
// same file, such as through a link, therefore finds it. Folders and entries without a source are
// passed over, and the first match wins after one stat per entry.
const TFileEntry* TDiscTree::FindSourceFile(const std::string& native_path) const {
  struct stat target {};
  if (native_path.empty() || stat(native_path.c_str(), &target) != 0) return nullptr;
  for (const auto& entry : Files) {
    struct stat source {};
    if (!entry->has_source() || entry->is_directory() || stat(entry->Path().c_str(), &source) != 0) continue;
    if (source.st_dev == target.st_dev && source.st_ino == target.st_ino) return entry.get();
  }
  return nullptr;
}

// Returns the index in Files, or -1 when the folder or the name is not found.
std::int32_t TDiscTree::FindFileInternal(const std::string& dir_path, const std::string& name) const {
  const TFileEntry* entry = FindFile(FindDir(dir_path), utf8_to_utf16(name));
  if (!entry) return -1;
  for (std::size_t i = 0; i < Files.size(); ++i) {
    if (Files[i].get() == entry) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// stat follows links, so a link to a regular file is added with its target's facts. The checks run
// in order: missing, then not a regular file, then unreadable. A non-null long_name or short_name
// replaces the name taken from the path; an empty short_name leaves insert_entry to derive one
// from the long name.
InsertResult TDiscTree::insert_from_file_system(TDirEntry* dir, const std::string& source,
                                                const std::u16string* long_name, const std::u16string* short_name,
                                                bool unicode) {
  struct stat st {};
  if (stat(source.c_str(), &st) != 0) {
    leave_out(LeftOutReason::Missing, source, dir);
    return InsertResult::failed();
  }
  if (!S_ISREG(st.st_mode)) {
    leave_out(LeftOutReason::NotAFile, source, dir);
    return InsertResult::failed();
  }
  if (const int error = read_error(AT_FDCWD, source.c_str())) {
    leave_out(LeftOutReason::Unreadable, source, dir, std::strerror(error));
    return InsertResult::failed();
  }
  const FileFacts facts = facts_of(st);
  FindData fd = find_data_from_stat(facts, utf8_to_utf16(base_name(source)));
  if (long_name) fd.cFileName = *long_name;
  if (short_name) fd.cAlternateFileName = *short_name;
  return insert_entry(dir, fd, source, 0, unicode, identity_of(facts));
}

// Inserts with unicode false; the W variants pass true.
InsertResult TDiscTree::InsertFile(const std::string& dest_path, const std::string& file_name) {
  TDirEntry* dir = FindDir(dest_path);
  if (!dir) {
    left_out_.push_back({LeftOutReason::UnknownDestination, file_name, dest_path, {}});
    return InsertResult::failed();
  }
  return insert_from_file_system(dir, file_name, nullptr, nullptr, false);
}

InsertResult TDiscTree::InsertFileW(const std::u16string& dest_path, const std::u16string& file_name) {
  TDirEntry* dir = FindDirW(dest_path);
  if (!dir) {
    left_out_.push_back({LeftOutReason::UnknownDestination, utf16_to_utf8(file_name), utf16_to_utf8(dest_path), {}});
    return InsertResult::failed();
  }
  return insert_from_file_system(dir, utf16_to_utf8(file_name), nullptr, nullptr, true);
}

InsertResult TDiscTree::InsertFileWithName(const std::string& dest_path, const std::string& file_name,
                                           const std::string& long_name, const std::string& short_name) {
  return InsertFileWithNameW(utf8_to_utf16(dest_path), utf8_to_utf16(file_name), utf8_to_utf16(long_name),
                             utf8_to_utf16(short_name));
}

InsertResult TDiscTree::InsertFileWithNameW(const std::u16string& dest_path, const std::u16string& file_name,
                                            const std::u16string& long_name, const std::u16string& short_name) {
  TDirEntry* dir = FindDirW(dest_path);
  if (!dir) {
    left_out_.push_back({LeftOutReason::UnknownDestination, utf16_to_utf8(file_name), utf16_to_utf8(dest_path), {}});
    return InsertResult::failed();
  }
  return insert_from_file_system(dir, utf16_to_utf8(file_name), &long_name, &short_name, true);
}

InsertResult TDiscTree::InsertMemoryFile(const std::string& dest_path, const FindData& find_data,
                                         TGetDataEvent on_get_data) {
  return InsertMemoryFileW(utf8_to_utf16(dest_path), find_data, std::move(on_get_data));
}

InsertResult TDiscTree::InsertMemoryFileW(const std::u16string& dest_path, const FindData& find_data,
                                          TGetDataEvent on_get_data) {
  TDirEntry* dir = FindDirW(dest_path);
  if (!dir) {
    left_out_.push_back(
        {LeftOutReason::UnknownDestination, utf16_to_utf8(find_data.cFileName), utf16_to_utf8(dest_path), {}});
    return InsertResult::failed();
  }
  // The data callback is stored on the returned entry only when that entry is not a folder and a
  // callback was given.
  FindData fd = find_data;
  fd.dwFileAttributes &= ~kAttributeDirectory;  // a memory file is never a folder
  InsertResult result = InsertFileInternal(dir, fd, std::string(), 0, true);
  if (result.entry && !result.entry->DirRecord && on_get_data)
    result.entry->mfcbFunction = std::make_unique<TGetDataEvent>(std::move(on_get_data));
  return result;
}

TDirEntry* TDiscTree::MakeDirs(TDirEntry* dir, const std::u16string& relative_path) {
  TDirEntry* current = dir;
  for (const std::u16string& component : layout_components(relative_path)) {
    FindData fd;
    fd.dwFileAttributes = kAttributeDirectory;
    fd.ftLastWriteTime = static_cast<std::int64_t>(std::time(nullptr));
    fd.cFileName = component;
    current = CreateDir2(current, fd, std::string()).dir;
    if (!current) return nullptr;
  }
  return current;
}

TDirEntry* TDiscTree::InsertDir(const std::string& dest_path, const std::string& dir_path,
                                const std::string& file_specs, bool recursive, bool save_path) {
  TDirEntry* dir = FindDir(dest_path);
  if (!dir) {
    left_out_.push_back({LeftOutReason::UnknownDestination, dir_path, dest_path, {}});
    return nullptr;
  }
  Walk walk;
  // When the folder cannot be resolved, the path as given serves as the root for the link checks.
  walk.real_root = real_path(dir_path).value_or(dir_path);
  return InsertDirW2(dir, dir_path, file_specs, recursive, save_path, false, walk);
}

TDirEntry* TDiscTree::InsertDirW(const std::u16string& dest_path, const std::u16string& dir_path,
                                 const std::u16string& file_specs, bool recursive, bool save_path) {
  TDirEntry* dir = FindDirW(dest_path);
  if (!dir) {
    left_out_.push_back({LeftOutReason::UnknownDestination, utf16_to_utf8(dir_path), utf16_to_utf8(dest_path), {}});
    return nullptr;
  }
  Walk walk;
  walk.real_root = real_path(utf16_to_utf8(dir_path)).value_or(utf16_to_utf8(dir_path));
  return InsertDirW2(dir, utf16_to_utf8(dir_path), utf16_to_utf8(file_specs), recursive, save_path, true, walk);
}

// Returns the target folder when the walk finishes, even if entries were left out, and null on a
// hard failure.
TDirEntry* TDiscTree::InsertDirW2(TDirEntry* target, const std::string& folder_in, const std::string& mask,
                                  bool recursive, bool save_path, bool unicode, Walk& walk) {
  std::string folder = folder_in;
  // A trailing slash is trimmed so that the reported paths and save_path do not pick up an empty
  // component; "/" stays as it is.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();

  struct stat folder_stat {};
  if (stat(folder.c_str(), &folder_stat) != 0 || !S_ISDIR(folder_stat.st_mode)) {
    leave_out(LeftOutReason::Missing, folder, target);
    return nullptr;
  }

  if (save_path && folder.size() > 2) {
    // The folder's own path is rebuilt below the target: /home/u/Music becomes \home\u\Music.
    std::string absolute = folder;
    // A relative folder is made absolute from the working directory: "Music" in /home/u becomes
    // "/home/u/Music". If getcwd fails, the path stays relative.
    if (absolute.front() != '/') {
      char cwd[4096];
      if (getcwd(cwd, sizeof cwd)) absolute = std::string(cwd) + "/" + absolute;
    }
    std::string layout = absolute;
    std::replace(layout.begin(), layout.end(), '/', '\\');
    target = layout == "\\" ? RootDir : MakeDirs(target, utf8_to_utf16(layout));
    if (!target) return nullptr;
  }

  int error = 0;
  const std::optional<Listing> listing = list_folder(folder, walk.real_root, error);
  if (!listing) {
    leave_out(LeftOutReason::Unreadable, folder, target, std::strerror(error));
    return nullptr;
  }
  return insert_listing(target, *listing, mask, recursive, unicode, walk) ? target : nullptr;
}

// All names are read first and sorted bytewise, and each entry is then examined relative to the
// open folder's descriptor. The handle closes on every return, so the returned Listing holds data
// only.
std::optional<TDiscTree::Listing> TDiscTree::list_folder(const std::string& folder, const std::string& real_root,
                                                       int& error) {
  const FolderHandle folder_handle{opendir(folder.c_str())};
  if (!folder_handle.handle) {
    error = errno;
    return std::nullopt;
  }
  const int folder_fd = dirfd(folder_handle.handle);
  struct stat folder_stat {};
  if (fstat(folder_fd, &folder_stat) != 0) {
    error = errno;
    return std::nullopt;
  }
  Listing listing;
  listing.path = folder;
  listing.folder = {folder_stat.st_dev, folder_stat.st_ino};
  while (const dirent* entry = readdir(folder_handle.handle)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.items.emplace_back();
    listing.items.back().name = name;
  }
  std::sort(listing.items.begin(), listing.items.end(),
            [](const Listing::Item& a, const Listing::Item& b) { return a.name < b.name; });
  for (Listing::Item& item : listing.items) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link show up as a link here, so the block below can check where
    // it leads.
    if (fstatat(folder_fd, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      item.error = errno;
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // A link is taken only when what it leads to lies inside the folder added; its target is what the
      // layout examines (and what is read later).
      const std::optional<std::string> target = real_path(listing.path_of(item));
      if (!target || stat(target->c_str(), &st) != 0) {
        item.error = errno;
        continue;
      }
      if (!lies_within(real_root, *target)) item.outside = *target;
      item.facts = facts_of(st);
      // The target may lie anywhere, so its readability is checked by its resolved path rather
      // than relative to the folder.
      if (S_ISREG(st.st_mode)) item.read_error = read_error(AT_FDCWD, target->c_str());
      continue;
    }
    item.facts = facts_of(st);
    if (S_ISREG(st.st_mode)) item.read_error = read_error(folder_fd, item.name.c_str());
  }
  return listing;
}

// Subfolders are added first, depth-first in name order, and then this folder's files that match
// the mask; the mask never filters folders. Without recursion, subfolders, including links that
// lead outside, are passed over without a report. An entry that could not be examined is reported
// once, in the second pass, whatever the mask.
bool TDiscTree::insert_listing(TDirEntry* target, const Listing& listing, const std::string& mask, bool recursive,
                               bool unicode, Walk& walk) {
  walk.open_folders.insert(listing.folder);
  bool ok = true;
  if (recursive) {
    for (const Listing::Item& item : listing.items) {
      if (item.error != 0 || !S_ISDIR(item.facts.mode)) continue;
      const std::string path = listing.path_of(item);
      if (!item.outside.empty()) {
        leave_out(LeftOutReason::LinkOutside, path, target, item.outside);
        continue;
      }
      // A link back to a folder still open on this path, such as "loop" pointing to its parent,
      // would recurse without end.
      if (walk.open_folders.count({item.facts.device, item.facts.inode})) {
        leave_out(LeftOutReason::FolderLoop, path, target);
        continue;
      }
      // An unreadable subfolder is left out whole, before its directory is made; the rest goes on.
      int error = 0;
      const std::optional<Listing> sub_listing = list_folder(path, walk.real_root, error);
      if (!sub_listing) {
        leave_out(LeftOutReason::Unreadable, path, target, std::strerror(error));
        continue;
      }
      const DirResult sub = CreateDir2(target, find_data_from_stat(item.facts, utf8_to_utf16(item.name)), path);
      // A same-named file or a handler skip leaves out only this folder, and the walk goes on.
      if (sub.skipped) continue;
      if (!sub.dir || !insert_listing(sub.dir, *sub_listing, mask, true, unicode, walk)) {
        ok = false;
        // A hard failure stops the walk. Returning false also skips the file pass of every folder
        // on the current path.
        break;
      }
    }
  }
  if (ok) {
    for (const Listing::Item& item : listing.items) {
      const std::string path = listing.path_of(item);
      if (item.error != 0) {
        leave_out(item.error == ENOENT ? LeftOutReason::Missing : LeftOutReason::Unreadable, path, target,
                  std::strerror(item.error));
        continue;
      }
      if (S_ISDIR(item.facts.mode) || !matches_mask(item.name, mask)) continue;
      if (!item.outside.empty()) {
        leave_out(LeftOutReason::LinkOutside, path, target, item.outside);
        continue;
      }
      if (!S_ISREG(item.facts.mode)) {
        leave_out(LeftOutReason::NotAFile, path, target);
        continue;
      }
      if (item.read_error != 0) {
        leave_out(LeftOutReason::Unreadable, path, target, std::strerror(item.read_error));
        continue;
      }
      insert_entry(target, find_data_from_stat(item.facts, utf8_to_utf16(item.name)), path, 0, unicode,
                   identity_of(item.facts));
    }
  }
  // Removed on every path out, so a sibling branch may reach this folder again without being
  // reported as a loop.
  walk.open_folders.erase(listing.folder);
  return ok;
}

bool TDiscTree::SetBootImage(const std::string& path) {
  // An empty path removes the boot image.
  if (path.empty()) {
    BootImage.clear();
    return true;
  }
  struct stat st {};
  std::ifstream file(path, std::ios::binary);
  // The stream is opened only to confirm that the file can be read. Any failure clears BootImage,
  // so no earlier image stays set.
  if (path.size() > kMaxBootImagePath || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !file) {
    BootImage.clear();
    return false;
  }
  const std::int64_t size = static_cast<std::int64_t>(st.st_size);
  BootImageSize = static_cast<std::int32_t>(std::min<std::int64_t>(size, INT32_MAX));
  // A file of 1474560 bytes is taken, and one of 1474561 bytes is turned down.
  if (std::find(std::begin(kBootImageSizes), std::end(kBootImageSizes), size) == std::end(kBootImageSizes)) {
    BootImage.clear();
    return false;
  }
  BootImage = path;
  return true;
}

}  // namespace sorvin::burner

#pragma once
// disc_tree.h: the folders and files a burn or an image is built from (the layout tree).
//
// Ownership: the tree owns every TFileEntry and TDirEntry (in `Files` and `Dirs`); every pointer handed out,
// and every pointer inside the entries (Parent, DirRecord, a directory's Files list), is borrowed and stays valid
// until ClearAll or the tree's destruction.
// Threads: built and cleared on the main thread only. While a write runs, the cache thread reads the entries
// without a lock, so nothing may change the tree during a job (the burner page refuses layout changes then).
// Failure: operations never throw for bad input. An insertion answers an InsertResult: an entry, "skipped by rule"
// (a success: name too long, or the add-file handler asked to skip) or none (missing source, unknown destination,
// full tables). Everything left out, for any reason, is also recorded in left_out() so it can be reported.
//
// The image layout (ISO 9660 / Joliet / El Torito and the UDF bridge) reads this tree: it may reorder each
// directory's `Files` list and `PathTableEntries`, and writes only the fields marked "layout" below.
//
// Paths inside the layout use "\" as separator; "\" or "" names the root; a trailing "\" is ignored.
// Source paths are native Linux paths (UTF-8 bytes as the file system has them).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "burner/engine/dir_name_index.h"
#include "burner/engine/short_names.h"

namespace sorvin::burner {

struct TFileEntry;
struct TDirEntry;

// Windows file attribute bits kept in `attributes` (the values the image layout tests).
inline constexpr std::int32_t kAttributeReadOnly = 0x01;
inline constexpr std::int32_t kAttributeHidden = 0x02;
inline constexpr std::int32_t kAttributeDirectory = 0x10;
inline constexpr std::int32_t kAttributeArchive = 0x20;

// Table sizes of the job record: at most this many file entries (directories' own entries included) and
// directories (the root included). An insertion past them fails and is recorded as left out.
inline constexpr std::size_t kMaxFileEntries = 200000;
inline constexpr std::size_t kMaxDirEntries = 65000;

// Long names of this many UTF-16 units or more are left out by rule (217 is accepted).
inline constexpr std::size_t kMaxLongNameUnits = 218;

// A broken-down local time (the fields of a Windows SYSTEMTIME).
struct TSystemTime {
  std::uint16_t wYear = 0;
  std::uint16_t wMonth = 0;      // 1..12
  std::uint16_t wDayOfWeek = 0;  // 0 = Sunday
  std::uint16_t wDay = 0;        // 1..31
  std::uint16_t wHour = 0;
  std::uint16_t wMinute = 0;
  std::uint16_t wSecond = 0;
  std::uint16_t wMilliseconds = 0;
};

// The broken-down form of `seconds` since 1970-01-01 as it stands (add a zone's offset first for its local
// time).
TSystemTime to_system_time(std::int64_t seconds, std::uint16_t milliseconds);

// What a directory enumeration tells about one entry (stands in for the Windows find data).
struct FindData {
  std::int32_t dwFileAttributes = 0;   // kAttribute* bits
  std::int64_t ftLastWriteTime = 0;    // last write, seconds since 1970-01-01 UTC
  std::uint64_t nFileSize = 0;         // bytes
  std::u16string cFileName;            // long name
  std::u16string cAlternateFileName;   // short name wanted on disc; empty = generate one from cFileName
};

// OnAddFile: consulted before every entry is made. The handler may change `fd` (what follows uses the changed
// copy) or set Skip to leave the entry out. Sender is null when the tree raises it.
using TAddFileEvent = std::function<void(void* Sender, const std::string& Path, FindData& fd, bool& Skip)>;

// Data source of a memory file: fill Buffer with up to Size bytes of the file from byte Position on and set Size
// to the bytes given. Called on the cache thread.
using TGetDataEvent = std::function<void(void* Sender, TFileEntry* FileEntry, std::uint32_t Position, void* Buffer,
                                         std::uint32_t& Size)>;

// UDF position of a file's file entry (layout: written by the UDF bridge).
struct UDFFileInformation {
  std::uint32_t FileICB_LSOffsetWRTSession = 0;
};

// UDF data of a directory (layout: written by the UDF bridge).
struct UDFDirectoryInformation {
  std::uint16_t FileLinkCount = 0;           // 1 + number of subdirectories
  std::uint64_t InformationLength = 0;       // bytes of its file identifier descriptors
  std::size_t CurrentFileEntry = 0;          // walk position: index into the directory's Files list
  std::uint32_t DirICB_LSOffsetWRTSession = 0;
  std::uint32_t DirData_LSOffsetWRTSession = 0;
};

// Which file a source is (device and inode of the file system), as it was when the entry was made: what is
// read later must be that same file, not whatever took its name since.
struct SourceIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;  // 0: not known (memory files, imported entries, entries made from find data)
  bool known() const { return inode != 0; }
  bool operator==(const SourceIdentity&) const = default;
};

// One file or directory as listed in its parent directory.
//
// Names are stored once: the long name never changes once an entry is made (a replacement matches the
// exact same name), so it is also the name the entry was first made with (LongNameWIN32 of the job record).
// The source path is not stored either: it is the source folder, kept once by the tree for all its entries,
// and the long name in UTF-8, unless the file on the source has another name (SourceName).
struct TFileEntry {
  std::string ShortName;        // unique ISO 9660 identifier in its directory (d-characters; files "NAME.EXT" or
                                // "NAME." when there is no extension; directories "NAME")
  std::u16string LongName;      // Joliet / UDF name (the found or caller-given long name)
  // The source: SourceFolder is the path up to and with the last "/" ("" for a bare name), borrowed from the
  // tree; null for memory files, directory entries and released sources. SourceName is the file's name in
  // that folder when it is not LongName in UTF-8.
  const std::string* SourceFolder = nullptr;
  std::unique_ptr<std::string> SourceName;
  SourceIdentity Identity;      // of the source file, when the tree examined it
  TSystemTime Time;             // last write of the source, local time (offset: TDiscTree::TimeZoneDifference)
  std::int64_t FileSize = 0;    // bytes
  std::int64_t SpaceRequired = 0;
  std::int32_t FileId = 0;      // index in Files, set by the cache thread for the entries it streams
  std::uint32_t Address = 0;    // layout: first data sector, relative to the data area (absolute when Imported)
  std::int32_t attributes = 0;  // kAttribute* bits; kAttributeDirectory marks a directory's own entry
  UDFFileInformation UDFFileInfo;
  bool Imported = false;        // describes a file already on the disc (session import)
  std::uint8_t ResetArchiveBit = 0;
  std::uint8_t Extended = 0;
  std::uint8_t FileNameLength = 0;   // ShortName.size()
  std::uint8_t FileNameLengthJ = 0;  // LongName.size() in UTF-16 units (saturates at 255)
  bool Unicode = false;              // came through a wide-character operation
  std::unique_ptr<TGetDataEvent> mfcbFunction;  // data source of a memory file; null otherwise
  TDirEntry* DirRecord = nullptr;    // for a directory's own entry: the directory; null for a file
  TFileEntry* ReferenceEntry = nullptr;  // earlier entry with identical data; not set by the tree
  std::string Hash;                  // MD5 text of the data (verification); not set by the tree

  bool is_directory() const { return (attributes & kAttributeDirectory) != 0; }
  bool is_memory_file() const { return mfcbFunction != nullptr; }
  bool has_source() const { return SourceFolder != nullptr; }
  // The source path (empty when there is none).
  std::string Path() const;
  // The source is no longer read (its data is another entry's).
  void release_source() {
    SourceFolder = nullptr;
    SourceName.reset();
  }
};

// One directory.
struct TDirEntry {
  TDirEntry* Parent = nullptr;  // the root points to itself
  std::u16string LongName;      // empty for the root
  std::string ShortName;        // ISO 9660 identifier, upper case d-characters; "ROOT_DIR" for the root
  std::int32_t DirSize = 0;     // layout: bytes of its ISO 9660 records
  std::int32_t DirSizeJ = 0;    // layout: bytes of its Joliet records
  std::uint32_t Address = 0;    // layout: sector of its ISO 9660 records, relative to their area
  std::uint32_t AddressJ = 0;   // layout: the same for Joliet
  std::uint16_t depth = 0;      // layout: depth below the root
  std::uint16_t order = 0;
  std::uint16_t number = 0;     // layout: directory number in the path table (root 1)
  std::uint8_t DirNameLength = 0;   // ShortName.size()
  std::uint8_t DirNameLengthJ = 0;  // LongName.size() in UTF-16 units (saturates at 255)
  std::uint8_t extended = 0;
  std::vector<TFileEntry*> Files;   // the directory's list, insertion order until the layout sorts it
  UDFDirectoryInformation UDFDirInfo;

  // Look-up aids of the tree (not part of the disc layout): the entries by name, and the short names already
  // given in this directory.
  DirNameIndex names;
  ShortNameTable short_names;
};

// Why an entry did not make it into the layout.
enum class LeftOutReason {
  NameTooLong,       // long name of kMaxLongNameUnits units or more
  SkippedByHandler,  // OnAddFile set Skip
  SameName,          // an entry of exactly that name already exists and ReplaceFile is off
  Missing,           // the source does not exist or cannot be examined
  NotAFile,          // a folder given as a file, or a special file (device, FIFO, socket)
  UnknownDestination,
  TableFull,         // kMaxFileEntries / kMaxDirEntries reached
  FolderLoop,        // a symbolic link leads back into a folder being inserted
  InvalidName,       // an empty name
  LinkOutside,       // a symbolic link whose target lies outside the folder being inserted
  Unreadable,        // a file or folder the user may not read
};

struct LeftOutEntry {
  LeftOutReason reason;
  std::string source;         // source path (or the name, for memory files and new directories)
  std::string layout_folder;  // layout path of the target directory, "\A\B\" form
  std::string detail;         // LinkOutside: where the link leads; Unreadable: the system's reason
};

// The text of a left-out entry for the user, e.g. "'/x/a.txt' left out: a file of the same name is already
// in \Music\." or "'/x/etc' left out: it is a link to /etc, outside the folder added."
std::string describe(const LeftOutEntry& entry);

// The answer of an insertion: an entry, skipped by rule (success, no entry), or failed (none).
struct InsertResult {
  enum class Kind { Entry, Skipped, Failed };
  Kind kind = Kind::Failed;
  TFileEntry* entry = nullptr;  // set only for Kind::Entry

  static InsertResult made(TFileEntry* e) { return {Kind::Entry, e}; }
  static InsertResult skipped() { return {Kind::Skipped, nullptr}; }
  static InsertResult failed() { return {Kind::Failed, nullptr}; }
  bool succeeded() const { return kind != Kind::Failed; }
  explicit operator bool() const { return succeeded(); }
};

// The tree part of the job record.
class TDiscTree {
 public:
  TDiscTree();  // a tree holding only the root (ClearAll)
  ~TDiscTree();
  TDiscTree(const TDiscTree&) = delete;
  TDiscTree& operator=(const TDiscTree&) = delete;

  // --- fields (the record's; public because the image layout and the threads read them) ---
  std::vector<std::unique_ptr<TFileEntry>> Files;  // every entry in creation order, directories' own included
  std::vector<std::unique_ptr<TDirEntry>> Dirs;    // every directory in creation order, the root first
  std::vector<TDirEntry*> PathTableEntries;        // the same directories; the layout sorts it into path order
  std::int32_t FileCounter = 0;                    // == Files.size()
  std::int32_t DirCounter = 0;                     // == Dirs.size()
  TDirEntry* RootDir = nullptr;
  bool ReplaceFile = false;     // inserting an existing name updates that entry instead of leaving it out
  bool Prepared = false;        // the image layout is valid; every new entry clears it
  std::string BootImage;        // El Torito boot image path, empty when none (at most 2047 bytes)
  std::int32_t BootImageSize = 0;        // bytes of the last boot image examined
  std::int32_t TimeZoneDifference = 0;   // local time - UTC in 15-minute units, taken by ClearAll
  TAddFileEvent cbAddFileEvent;          // copy of the component's OnAddFile handler

  // --- operations ---
  void ClearAll();

  // A file from the file system into the directory at dest_path. InsertFile refuses folders; so does
  // InsertFileW (a folder cannot be a file entry). The W forms mark the entry Unicode.
  InsertResult InsertFile(const std::string& dest_path, const std::string& file_name);
  InsertResult InsertFileW(const std::u16string& dest_path, const std::u16string& file_name);
  // As InsertFile; long_name / short_name replace the found names (an empty short name is generated).
  InsertResult InsertFileWithName(const std::string& dest_path, const std::string& file_name,
                                  const std::string& long_name, const std::string& short_name);
  InsertResult InsertFileWithNameW(const std::u16string& dest_path, const std::u16string& file_name,
                                   const std::u16string& long_name, const std::u16string& short_name);
  // A file whose bytes come from on_get_data (called on the cache thread).
  InsertResult InsertMemoryFile(const std::string& dest_path, const FindData& find_data, TGetDataEvent on_get_data);
  InsertResult InsertMemoryFileW(const std::u16string& dest_path, const FindData& find_data,
                                 TGetDataEvent on_get_data);

  // The new or already existing directory dir_name below dest_path; null when dest_path is unknown, the
  // tables are full, or the directory was left out by rule.
  TDirEntry* CreateDir(const std::string& dest_path, const std::string& dir_name);
  TDirEntry* CreateDirW(const std::u16string& dest_path, const std::u16string& dir_name);

  // A folder of the file system: with `recursive` its subfolders first (depth first), then its files matching
  // file_specs (Windows wildcards, "*.*" = everything, case ignored; the mask never limits subfolders). With
  // save_path the folder's own path is rebuilt below dest_path. Answers the directory that received the
  // folder's files, or null on failure (unknown destination, the folder itself unreadable, full tables).
  // Below the folder, what cannot go onto a disc is left out (recorded) and the rest is taken: files and
  // subfolders the user may not read, special files, and symbolic links whose target lies outside the folder
  // (a link to /etc or to ~/.ssh must not put those on a disc); a link to a file or folder inside it is
  // followed, and a link back into a folder being inserted is a loop, left out too.
  TDirEntry* InsertDir(const std::string& dest_path, const std::string& dir_path, const std::string& file_specs,
                       bool recursive, bool save_path);
  TDirEntry* InsertDirW(const std::u16string& dest_path, const std::u16string& dir_path,
                        const std::u16string& file_specs, bool recursive, bool save_path);

  TDirEntry* FindDirW(const std::u16string& layout_path) const;
  TDirEntry* FindDir(const std::string& layout_path) const;
  // The entry named exactly `name` in `dir`; else the first entry whose name equals it with case ignored;
  // else null.
  TFileEntry* FindFile(const TDirEntry* dir, const std::u16string& name) const;
  // The file entry whose source is the same file as `native_path` (same device and inode), or null; also
  // null when native_path does not exist.
  const TFileEntry* FindSourceFile(const std::string& native_path) const;
  // Index in Files of the entry `name` in the directory at dir_path, or -1.
  std::int32_t FindFileInternal(const std::string& dir_path, const std::string& name) const;

  // Empty clears the boot image (true). Otherwise the file must be readable and exactly 2048, 1228800, 1474560
  // or 2949120 bytes; else the boot image is cleared and the answer is false (BootImageSize keeps the size read).
  bool SetBootImage(const std::string& path);

  // "\A\B\" layout path of a directory ("\" for the root).
  std::u16string BuildPath(const TDirEntry* dir) const;

  // Everything left out since the last ClearAll (or clear_left_out), in order.
  const std::vector<LeftOutEntry>& left_out() const { return left_out_; }
  void clear_left_out() { left_out_.clear(); }

  // Inserts one entry from find data into `dir` (source_path empty for memory files and directories).
  // import_address != 0 marks an entry already on the disc.
  InsertResult InsertFileInternal(TDirEntry* dir, const FindData& find_data, const std::string& source_path,
                                  std::uint32_t import_address, bool unicode);

 private:
  struct Walk;     // state of one folder insertion (its real path, loop guard)
  struct Listing;  // one folder's entries
  struct DirResult {
    TDirEntry* dir = nullptr;  // null with skipped false: failure
    bool skipped = false;      // left out by rule (already recorded)
  };

  TFileEntry* NewFile();
  TDirEntry* NewDir();
  DirResult CreateDir2(TDirEntry* parent, const FindData& find_data, const std::string& source_for_report);
  TDirEntry* MakeDirs(TDirEntry* dir, const std::u16string& relative_path);
  TDirEntry* InsertDirW2(TDirEntry* target, const std::string& folder, const std::string& mask, bool recursive,
                         bool save_path, bool unicode, Walk& walk);
  // The entries of `folder`; none with errno in `error` when it cannot be read.
  static std::optional<Listing> list_folder(const std::string& folder, const std::string& real_root, int& error);
  bool insert_listing(TDirEntry* target, const Listing& listing, const std::string& mask, bool recursive,
                      bool unicode, Walk& walk);
  InsertResult insert_entry(TDirEntry* dir, const FindData& find_data, const std::string& source_path,
                            std::uint32_t import_address, bool unicode, SourceIdentity identity);
  InsertResult insert_from_file_system(TDirEntry* dir, const std::string& source, const std::u16string* long_name,
                                       const std::u16string* short_name, bool unicode);
  void leave_out(LeftOutReason reason, const std::string& source, const TDirEntry* dir, std::string detail = {});

  // Sets the entry's source to `path` (empty: none), its folder kept once in source_folders_.
  void set_source(TFileEntry& entry, const std::string& path);

  std::vector<LeftOutEntry> left_out_;
  std::unordered_set<std::string> source_folders_;  // every source folder of the entries (node-based: stable)
  const std::string* last_source_folder_ = nullptr; // the one used last (most entries share it)
};

}  // namespace sorvin::burner

/*
 * Reads the ISO 9660 or Joliet directory tree of one session through a SectorReader, which is
 * either an image file read with pread or the selected drive read with READ (10). It then copies
 * that tree into the layout as imported entries. read_session_tree scans descriptor sectors 16 to
 * 31 of the session and prefers the Joliet tree over the primary one. Reader::read_dir then walks
 * the directories depth first into ImportedNode values, refusing the whole walk on the first limit
 * it breaks. Only a tree read in full reaches insert_session_tree. read_volume_label reads the
 * Joliet volume identifier on its own.
 */
#include "burner/engine/session_import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

#include "burner/engine/drive_commands.h"

namespace sorvin::burner {
namespace {

constexpr std::uint32_t kSector = 2048;
// A directory record's fixed part takes 33 bytes, and the identifier follows it; byte 32 gives the
// identifier's length.
constexpr std::size_t kRecordFixedBytes = 33;

// Multi-byte fields of a directory record are stored in both byte orders, and this reads the
// little-endian copy.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool is_descriptor(const std::uint8_t* s) { return std::memcmp(s + 1, "CD001", 5) == 0; }

// Everything from the first semicolon on is dropped, so "README.TXT;1" becomes "README.TXT".
std::u16string cut_version(std::u16string name) {
  const auto semicolon = name.find(u';');
  if (semicolon != std::u16string::npos) name.resize(semicolon);
  return name;
}

// A Joliet identifier is big-endian UCS-2, so bytes 0x00 0x41 give u'A'. A trailing odd byte is
// ignored.
std::u16string record_name(const std::uint8_t* id, std::size_t length, bool joliet, bool directory) {
  std::u16string name;
  if (joliet) {
    for (std::size_t i = 0; i + 1 < length; i += 2) name += static_cast<char16_t>((id[i] << 8) | id[i + 1]);
  } else {
    for (std::size_t i = 0; i < length; ++i) name += static_cast<char16_t>(id[i]);
  }
  name = cut_version(std::move(name));
  if (!directory && !joliet && !name.empty() && name.back() == u'.') name.pop_back();  // "NAME." has no extension
  // A name cannot hold the layout's path separators; a crafted record's are replaced.
  for (char16_t& c : name)
    if (c == u'\\' || c == u'/' || c == 0) c = u'_';
  return name;
}

// Recording date bytes 18 to 23 hold years since 1900, month, day, hour, minute and second. Byte
// 24 is a signed offset from GMT in 15-minute units. Each field is clamped so timegm gets values
// in range. For example, an offset of 8 (UTC+2) subtracts 7200 seconds.
std::int64_t record_time(const std::uint8_t* r) {
  std::tm t{};
  t.tm_year = r[18];
  t.tm_mon = std::max(1, std::min<int>(r[19], 12)) - 1;
  t.tm_mday = std::max(1, std::min<int>(r[20], 31));
  t.tm_hour = std::min<int>(r[21], 23);
  t.tm_min = std::min<int>(r[22], 59);
  t.tm_sec = std::min<int>(r[23], 59);
  const int offset_quarters = static_cast<std::int8_t>(r[24]);
  return static_cast<std::int64_t>(timegm(&t)) - static_cast<std::int64_t>(offset_quarters) * 900;
}

// State of one walk: visited holds every directory extent entered, so a loop is refused, and so is
// a second directory sharing an extent. entries counts across the whole tree, not per directory.
struct Reader {
  SectorReader& sectors;
  bool joliet;
  std::set<std::uint32_t> visited;  // directory extents read so far
  std::size_t entries = 0;
  std::string error;

  bool refuse(std::string why) {
    error = std::move(why);
    return false;
  }

  bool read_dir(ImportedNode& dir, int depth) {
    if (depth > kMaxImportDepth) return refuse("directories nested deeper than " + std::to_string(kMaxImportDepth));
    if (dir.size > kMaxImportDirBytes) return refuse("a directory of " + std::to_string(dir.size) + " bytes");
    if (!visited.insert(dir.extent).second) return refuse("a directory that leads back to an earlier one");
    // Size rounded up to whole sectors: 4097 bytes read 3 sectors, and a size of 0 reads none.
    const std::uint32_t count = static_cast<std::uint32_t>((dir.size + kSector - 1) / kSector);
    std::array<std::uint8_t, kSector> sector{};
    for (std::uint32_t s = 0; s < count; ++s) {
      // A directory sector that cannot be read would lose its entries unnoticed: the import fails.
      if (!sectors.read(dir.extent + s, sector.data()))
        return refuse("sector " + std::to_string(dir.extent + s) + " of a directory cannot be read");
      std::size_t at = 0;
      while (at < kSector) {
        const std::uint8_t length = sector[at];
        if (length == 0) break;  // the rest of the sector is padding
        // A record needs its fixed part plus at least one identifier byte, 34 in all, and must end
        // inside its sector, because records never span sectors.
        if (length < kRecordFixedBytes + 1 || at + length > kSector) return refuse("a directory record past its sector");
        const std::uint8_t* r = sector.data() + at;
        const std::uint8_t id_length = r[32];
        if (kRecordFixedBytes + id_length > length) return refuse("a directory record shorter than its name");
        at += length;
        const std::uint8_t* id = r + kRecordFixedBytes;
        // Identifiers of the single byte 0 or 1 are this directory and its parent.
        if (id_length == 1 && (id[0] == 0 || id[0] == 1)) continue;  // the directory itself and its parent
        const std::uint8_t flags = r[25];
        if (flags & 0x04) continue;  // associated file
        ImportedNode node;
        node.directory = (flags & 0x02) != 0;
        node.name = record_name(id, id_length, joliet, node.directory);
        node.extent = le32(r + 2);
        node.size = le32(r + 10);
        node.time_utc = record_time(r);
        // A one-byte Joliet identifier other than 0 or 1 yields an empty name here. It is skipped
        // before it is counted.
        if (node.name.empty()) continue;
        if (++entries > kMaxFileEntries) return refuse("more entries than a layout can hold");
        // A subdirectory is read before it is attached, and a refusal anywhere deep returns false
        // all the way up.
        if (node.directory && !read_dir(node, depth + 1)) return false;
        dir.children.push_back(std::move(node));
      }
    }
    return true;
  }
};

// A directory whose name FindFile already finds in target is merged into that directory through
// its DirRecord; otherwise it is created. When neither gives a directory, its subtree is left out.
void insert_children(TDiscTree& tree, TDirEntry* target, const ImportedNode& dir) {
  for (const ImportedNode& node : dir.children) {
    FindData fd;
    fd.cFileName = node.name;
    fd.ftLastWriteTime = node.time_utc;
    if (node.directory) {
      fd.dwFileAttributes = kAttributeDirectory;
      TDirEntry* sub = nullptr;
      if (TFileEntry* existing = tree.FindFile(target, node.name)) sub = existing->DirRecord;
      if (!sub) sub = tree.CreateDirW(tree.BuildPath(target), node.name);
      if (sub) insert_children(tree, sub, node);
      continue;
    }
    fd.dwFileAttributes = 0x80;  // normal
    fd.nFileSize = node.size;
    // The file keeps its extent on the source session, and no path is given, so its data is taken
    // from the disc.
    InsertResult made = tree.InsertFileInternal(target, fd, std::string(), node.extent, true);
    if (made.entry) {
      made.entry->Imported = true;  // also an empty file, whose extent may be 0
      made.entry->Address = node.extent;
    }
  }
}

}  // namespace

// O_NONBLOCK only guards the open itself. After the type check it is cleared, so later reads block
// normally.
std::unique_ptr<ImageSectorReader> ImageSectorReader::open(const std::string& path) {
  // Opened without waiting and kept only when it holds sectors (a file or a block device), so a FIFO or a
  // terminal named like an image cannot block the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<ImageSectorReader>(new ImageSectorReader(fd));
}

ImageSectorReader::~ImageSectorReader() { ::close(fd_); }

// pread may return fewer bytes, so it loops until 2048 are in. A return of 0 (a sector past the
// end of the file) or an error gives false. The offset is computed in off_t, so sector 1000 is
// byte 2048000.
bool ImageSectorReader::read(std::uint32_t sector, std::uint8_t* out) {
  const off_t at = static_cast<off_t>(sector) * kSector;
  std::size_t got = 0;
  while (got < kSector) {
    const ssize_t n = ::pread(fd_, out + got, kSector - got, at + static_cast<off_t>(got));
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

// CommandLock is a recursive mutex, so a caller that already holds it can use this reader.
bool DriveSectorReader::read(std::uint32_t sector, std::uint8_t* out) {
  std::lock_guard lock(device_.CommandLock);
  return Read10(device_, sector, 1, out);
}

bool read_session_tree(SectorReader& reader, std::uint32_t session_start, SessionTree& tree, std::string* error) {
  // The tree is reset first, so a refusal leaves it empty rather than partly filled.
  tree = SessionTree{};
  std::array<std::uint8_t, kSector> sector{};
  std::array<std::uint8_t, kSector> primary{}, joliet{};
  bool have_primary = false, have_joliet = false;
  for (std::uint32_t s = 16; s < 32; ++s) {
    if (!reader.read(session_start + s, sector.data())) {
      // An unreadable sector after a descriptor ends the scan. Before any descriptor it fails the
      // read.
      if (have_primary || have_joliet) break;  // the descriptors read so far describe the session
      if (error) *error = "sector " + std::to_string(session_start + s) + " of the volume descriptors cannot be read";
      return false;
    }
    if (!is_descriptor(sector.data())) continue;
    if (sector[0] == 255) break;
    // Only the first descriptor of each type counts; later ones are ignored.
    if (sector[0] == 2 && !have_joliet) {
      joliet = sector;
      have_joliet = true;
    } else if (sector[0] == 1 && !have_primary) {
      primary = sector;
      have_primary = true;
    }
  }
  // A session without descriptors is not an error: found stays false and nothing will be inserted.
  if (!have_primary && !have_joliet) return true;
  const std::uint8_t* descriptor = have_joliet ? joliet.data() : primary.data();
  // The root directory record sits at byte 156 of a primary or supplementary descriptor.
  const std::uint8_t* root = descriptor + 156;
  tree.found = true;
  tree.joliet = have_joliet;
  tree.root.directory = true;
  tree.root.extent = le32(root + 2);
  tree.root.size = le32(root + 10);
  Reader walk{reader, have_joliet, {}, 0, {}};
  if (!walk.read_dir(tree.root, 0)) {
    if (error) *error = walk.error;
    tree = SessionTree{};
    return false;
  }
  return true;
}

void insert_session_tree(TDiscTree& tree, TDirEntry* target, const SessionTree& session) {
  if (session.found) insert_children(tree, target, session.root);
}

// Unlike the tree reader, this skips unreadable or foreign sectors instead of failing. The
// identifier at bytes 40 to 71 is 16 big-endian UCS-2 units, and trailing spaces and NULs are
// trimmed.
std::u16string read_volume_label(SectorReader& reader, std::uint32_t session_start) {
  std::array<std::uint8_t, kSector> sector{};
  for (std::uint32_t s = 16; s < 32; ++s) {
    if (!reader.read(session_start + s, sector.data()) || !is_descriptor(sector.data())) continue;
    if (sector[0] == 255) break;
    if (sector[0] != 2) continue;
    std::u16string label;
    for (int i = 0; i < 16; ++i) label += static_cast<char16_t>((sector[40 + 2 * i] << 8) | sector[41 + 2 * i]);
    label = cut_version(std::move(label));
    while (!label.empty() && (label.back() == u' ' || label.back() == 0)) label.pop_back();
    return label;
  }
  return std::u16string();
}

}  // namespace sorvin::burner

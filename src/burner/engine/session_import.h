#pragma once
// session_import.h: reading the ISO 9660 / Joliet directory tree of a session (on a disc, or in an image
// file) into the layout tree as imported entries, and a session's volume label.
//
// One sector reader serves image files and drives. The tree is read and checked in full before anything
// is inserted: a directory that leads back to a directory already read (a loop), nesting deeper than
// kMaxImportDepth, a record that runs past its sector or is shorter than its identifier, a directory larger
// than kMaxImportDirBytes, more entries than the layout can hold, or a directory sector that cannot be read
// refuse the whole import, and the layout stays as it was. Names: the Joliet tree when there is one (UCS-2), else the primary tree (8-bit names);
// the version suffix (";1") and the dot of an empty extension are dropped.
// Threads: whichever thread runs the one engine operation. Nothing throws.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "burner/engine/disc_tree.h"
#include "burner/engine/scsi_device.h"

namespace sorvin::burner {

inline constexpr int kMaxImportDepth = 64;
inline constexpr std::uint32_t kMaxImportDirBytes = 16u * 1024 * 1024;

class SectorReader {
 public:
  virtual ~SectorReader() = default;
  // Reads one 2048-byte sector; false when it cannot be read.
  virtual bool read(std::uint32_t sector, std::uint8_t* out) = 0;
};

// Sectors of an image file (sector n at byte n * 2048). open() answers null when the file cannot be opened.
class ImageSectorReader final : public SectorReader {
 public:
  static std::unique_ptr<ImageSectorReader> open(const std::string& path);
  ~ImageSectorReader() override;
  bool read(std::uint32_t sector, std::uint8_t* out) override;

 private:
  explicit ImageSectorReader(int fd) : fd_(fd) {}
  int fd_;
};

// Sectors of the disc in the selected drive, with READ (10) under the drive's command lock.
class DriveSectorReader final : public SectorReader {
 public:
  explicit DriveSectorReader(TSCSIDevice& device) : device_(device) {}
  bool read(std::uint32_t sector, std::uint8_t* out) override;

 private:
  TSCSIDevice& device_;
};

// One entry of a session's tree.
struct ImportedNode {
  std::u16string name;
  bool directory = false;
  std::uint32_t extent = 0;
  std::uint64_t size = 0;
  std::int64_t time_utc = 0;  // recording date, seconds since 1970 UTC
  std::vector<ImportedNode> children;
};

struct SessionTree {
  bool found = false;  // a volume descriptor was found (none: nothing to import)
  bool joliet = false;
  ImportedNode root;
};

// Reads the tree of the session starting at session_start. False (with the reason in *error) when the tree
// is refused (see above); a session without volume descriptors answers true with found false.
bool read_session_tree(SectorReader& reader, std::uint32_t session_start, SessionTree& tree, std::string* error);

// Inserts the tree below `target` as imported entries (existing directories of the same name are merged).
void insert_session_tree(TDiscTree& tree, TDirEntry* target, const SessionTree& session);

// The volume identifier of the session's Joliet descriptor, without its version suffix and padding; empty
// when there is none.
std::u16string read_volume_label(SectorReader& reader, std::uint32_t session_start);

}  // namespace sorvin::burner

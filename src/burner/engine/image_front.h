#pragma once
// image_front.h: the ISO 9660 / Joliet / El Torito image layout and the UDF bridge over a layout tree.
//
// The one entry of the write path:
//   1. Prepare (main thread):   auto layout = ImageLayout::prepare(tree, options);
//      Sorts every directory's list, gives every directory and file its sectors (the tree's "layout" fields:
//      Address, DirSize(J), Address(J), depth, number, UDF positions) and answers the layout. The tree must
//      not change afterwards while the layout is used; any change needs a new prepare().
//   2. Before the write (any thread): layout.build_header(placement) answers the image front: every byte of
//      sectors [0, boot_image_sector()) relative to the session start (system area, volume descriptors, UDF
//      volume structures, path tables, directory records, boot catalog, zero padding).
//   3. The stream written to the disc or image file, sector by sector from the session start:
//        header                                   sectors [0, boot_image_sector())
//        boot image, zero-padded to whole sectors boot_image_sectors() sectors (none without a boot image)
//        UDF file structures                      udf_area_blocks() blocks, from layout.udf_area(placement)
//        file data                                data_files() in order, each zero-padded to whole sectors
//        zero sectors                             up to total_image_size() - 1
//        last sector                              final_anchor(placement) with the UDF bridge, else zero
//      Without the UDF bridge the file data may reach the image's last sector (when it ends on a packet
//      boundary): there are no zero sectors then. The header never does (a packet of zero sectors follows
//      it then), and the bridge's anchor always has a sector of its own.
//      data_files()[i]->Address is the file's first sector relative to first_data_sector().
//
// Ownership: the layout borrows the tree's entries (valid until the tree changes); headers and writers it
// makes are owned by the caller. Threads: prepare() on the thread that owns the tree; build_header(),
// udf_area() and final_anchor() read the layout only and may run on any one thread at a time.
// Failure: prepare() throws ImageLayoutError (message for the user) when the tree cannot be described
// (image beyond 2^32 sectors, more than 65535 directories in a path table, a file too large for UDF, an
// imported file outside the UDF partition, a directory not reachable from the root). build_header() throws
// ImageLayoutError when the session would end past sector 2^32. Everything prepare() accepted, the UDF
// writer and final_anchor() build without failing.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "burner/engine/disc_tree.h"
#include "burner/engine/image_front_names.h"
#include "burner/engine/udf_descriptors.h"

namespace sorvin::burner {

class ImageLayoutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ImageFrontOptions {
  bool joliet = true;        // JolietFS: the Joliet supplementary tree
  bool udf_bridge = false;   // UDFBridge: the UDF bridge structures
  bool iso9660_1999 = false; // ISO9660v1999FS: an ISO 9660:1999 descriptor; the ISO tree then keeps long names
  std::string volume_label;        // VolumeLabel (8-bit / UTF-8): ISO 9660 volume identifier, at most 32 bytes
  std::u16string volume_label_w;   // VolumeLabelW: Joliet (16 units) and UDF volume identifiers
  std::int64_t recording_time_utc = 0;    // UDF time stamps, seconds since 1970 UTC; 0 = the clock at prepare()
  std::string udf_volume_set_identifier;  // 16 characters; empty = a new unique one for this image
};

// Where the session lies on the disc; set by the write path before the header is built.
struct SessionPlacement {
  std::uint32_t first_writable_sector = 0;  // FirstWritableSector: added to every sector number written
  std::uint32_t vd_image_size = 0;          // VDImageSize: earlier sectors the volume space also covers
  std::uint32_t udf_session_start = 0;      // SessionStarting_LSA of the UDF bridge
};

class UdfAreaWriter;

class ImageLayout {
 public:
  static ImageLayout prepare(TDiscTree& tree, const ImageFrontOptions& options);

  // The same over the parts of a tree (tests build entries without a TDiscTree).
  struct Source {
    std::span<const std::unique_ptr<TFileEntry>> files;  // creation order
    std::span<const std::unique_ptr<TDirEntry>> dirs;    // creation order, the root first
    std::vector<TDirEntry*>* path_table_entries = nullptr;  // reordered into path table order when set
    std::string boot_image;                // path; empty = no El Torito boot image
    std::uint64_t boot_image_size = 0;     // bytes
    std::int32_t time_zone_difference = 0; // local time - UTC in 15-minute units
  };
  static ImageLayout prepare(const Source& source, const ImageFrontOptions& options);

  ImageLayout(ImageLayout&&) noexcept;
  ImageLayout& operator=(ImageLayout&&) noexcept;
  ~ImageLayout();

  // What the engine's Prepare answers: the end of the data, plus 1 with the UDF bridge (before the rounding).
  std::uint32_t prepare_result() const;
  std::uint32_t total_image_size() const { return total_image_size_; }  // sectors, a multiple of 32
  std::uint32_t first_data_sector() const { return first_data_sector_; }
  std::uint32_t files_size() const { return files_size_; }              // sectors of all file data
  std::uint32_t boot_catalog_sector() const { return boot_catalog_sector_; }  // 0 without a boot image
  std::uint32_t boot_image_sector() const { return boot_image_sector_; }      // also the header's sectors
  std::uint32_t boot_image_sectors() const;
  std::uint32_t udf_area_sector() const { return udf_area_sector_; }
  std::uint32_t udf_area_blocks() const { return udf_area_blocks_; }
  bool final_anchor_needs_new_packet() const { return final_anchor_new_packet_; }  // IsNewPacketRequiredForLastAVDP
  const std::string& boot_image_path() const { return boot_image_; }
  std::uint64_t boot_image_bytes() const { return boot_image_size_; }
  const std::string& udf_volume_set_identifier() const { return udf_volume_set_identifier_; }
  const ImageFrontOptions& options() const { return options_; }

  // Files whose bytes the stream carries, in stream order (which is their order in Files).
  const std::vector<TFileEntry*>& data_files() const { return data_files_; }

  // Sector map (relative to the session start).
  std::uint32_t path_table_sector(bool joliet, bool type_m) const;
  std::uint32_t path_table_bytes(bool joliet) const { return joliet ? path_table_width_j_ : path_table_width_; }
  std::uint32_t directory_area_sector(bool joliet) const { return joliet ? dir_area_j_ : dir_area_; }
  std::uint32_t directory_area_sectors(bool joliet) const { return joliet ? dir_area_sectors_j_ : dir_area_sectors_; }

  std::vector<std::uint8_t> build_header(const SessionPlacement& placement) const;
  UdfAreaWriter udf_area(const SessionPlacement& placement) const;
  std::array<std::uint8_t, 2048> final_anchor(const SessionPlacement& placement) const;

  // --- used by the builders (image_front_header.cpp, udf_file_structures.cpp) ---
  struct DirPlan {
    TDirEntry* dir = nullptr;
    TFileEntry* own_entry = nullptr;        // its entry in the parent; null for the root
    std::string iso_name;                   // its identifiers in the parent's records (path tables)
    std::u16string joliet_name;
    // The entries of dir->Files (ISO 9660 record order) are identified by their own names - ShortName
    // upper-cased for ISO 9660, LongName for Joliet and UDF, "_" for an empty one - but for the names listed
    // here, fitted to their fields (index = position in dir->Files). With ISO 9660:1999 the ISO 9660
    // identifiers are the long names, fitted.
    std::vector<FittedName> iso1999_names;
    std::vector<FittedName> joliet_names;
    std::vector<FittedName> udf_names;
    std::vector<std::uint32_t> joliet_order;    // positions in dir->Files, in Joliet record order
    std::vector<std::uint32_t> udf_unique_ids;  // parallel to dir->Files (a subdirectory's: its own entry's)
    std::uint32_t joliet_address = 0;       // sector of its Joliet records, relative to their area
    std::uint32_t joliet_bytes = 0;
    std::uint16_t iso_number = 0;           // path table numbers (root 1)
    std::uint16_t joliet_number = 0;
    std::uint64_t udf_unique_id = 0;
    std::uint32_t udf_fid_bytes = 0;
  };
  struct UdfBlock {
    enum class Kind : std::uint8_t { DirectoryEntry, DirectoryData, FileEntry } kind;
    std::uint32_t dir_index;    // into dir_plans()
    std::uint32_t item;         // FileEntry: index in dir->Files; DirectoryData: block within the data
  };
  const std::vector<DirPlan>& dir_plans() const { return dirs_; }
  // The identifiers of dir->Files[position] of a plan.
  std::string iso_identifier(const DirPlan& plan, std::size_t position) const;
  std::u16string_view joliet_identifier(const DirPlan& plan, std::size_t position) const;
  std::u16string_view udf_identifier(const DirPlan& plan, std::size_t position) const;
  std::uint32_t dir_index(const TDirEntry* dir) const { return dir_index_.at(dir); }
  const std::vector<std::uint32_t>& iso_path_order() const { return iso_path_order_; }      // dir indices
  const std::vector<std::uint32_t>& joliet_path_order() const { return joliet_path_order_; }
  const std::vector<UdfBlock>& udf_blocks() const { return udf_blocks_; }
  std::int32_t time_zone_difference() const { return time_zone_difference_; }
  UdfVolumeFacts udf_facts(const SessionPlacement& placement) const;
  std::uint32_t vrs_sector() const { return vrs_sector_; }
  // Volume descriptor sectors in order: 1 primary, 0 boot record, 3 ISO 9660:1999, 2 Joliet, 255 terminator.
  const std::vector<std::pair<std::uint8_t, std::uint32_t>>& descriptor_sectors() const { return descriptors_; }

 private:
  ImageLayout() = default;

  ImageFrontOptions options_;
  std::string boot_image_;
  std::uint64_t boot_image_size_ = 0;
  std::int32_t time_zone_difference_ = 0;
  std::string udf_volume_set_identifier_;
  std::vector<DirPlan> dirs_;  // Dirs order
  std::unordered_map<const TDirEntry*, std::uint32_t> dir_index_;
  std::vector<std::uint32_t> iso_path_order_, joliet_path_order_;
  std::vector<TFileEntry*> data_files_;
  std::vector<UdfBlock> udf_blocks_;
  std::vector<std::pair<std::uint8_t, std::uint32_t>> descriptors_;
  std::uint32_t vrs_sector_ = 0;
  std::uint32_t path_table_width_ = 0, path_table_width_j_ = 0;
  std::uint32_t path_l_ = 0, path_m_ = 0, path_jl_ = 0, path_jm_ = 0;
  std::uint32_t dir_area_ = 0, dir_area_sectors_ = 0, dir_area_j_ = 0, dir_area_sectors_j_ = 0;
  std::uint32_t boot_catalog_sector_ = 0, boot_image_sector_ = 0;
  std::uint32_t udf_area_sector_ = 0, udf_area_blocks_ = 0;
  std::uint32_t first_data_sector_ = 0, files_size_ = 0, total_image_size_ = 0;
  std::uint64_t udf_next_unique_id_ = 16;
  std::uint32_t udf_files_ = 0, udf_directories_ = 0;
  bool final_anchor_new_packet_ = false;

  friend class ImageLayoutBuilder;
};

// Builds the UDF file-structure area block by block, in stream order (the cache thread's packet builder).
class UdfAreaWriter {
 public:
  UdfAreaWriter(const ImageLayout& layout, const SessionPlacement& placement);

  std::uint32_t blocks_left() const;
  // Builds the next blocks into out (count * 2048 bytes); answers how many were built (fewer at the end,
  // 0 once everything is built).
  std::uint32_t write_blocks(std::uint8_t* out, std::uint32_t count);

 private:
  void build_block(const ImageLayout::UdfBlock& block, std::uint8_t* out);
  void build_directory_data(std::uint32_t dir_index);

  const ImageLayout* layout_;
  UdfVolumeFacts facts_;
  std::uint32_t session_offset_;  // LBN(x) = x + session_offset_ (session start - partition start)
  std::size_t next_ = 0;
  std::uint32_t data_dir_ = UINT32_MAX;  // directory whose identifiers data_ holds
  std::vector<std::uint8_t> data_;
};

}  // namespace sorvin::burner

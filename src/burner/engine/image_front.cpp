/*
 * Plans the sector layout of an ISO 9660 image before any byte is written, with optional Joliet,
 * ISO 9660:1999, UDF bridge and boot image. ImageLayoutBuilder runs four passes in a fixed order.
 * It indexes the directories and their depths, then sorts each directory and fits unique names for
 * every file system. Next it numbers the directories in path-table order, and last it gives
 * sectors to the descriptors, path tables, directory records, boot catalog, boot image, UDF area
 * and file data. Besides filling ImageLayout, the passes write back into the tree's entries
 * (Address, DirSize, number, the UDF info). Later calls on ImageLayout answer identifiers, UDF
 * volume facts and the anchor for a given session placement. Errors throw ImageLayoutError.
 */
#include "burner/engine/image_front.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "burner/engine/image_front_names.h"
#include "burner/engine/iso9660_fields.h"
#include "burner/engine/iso9660_records.h"

namespace sorvin::burner {
namespace {

// Only the bytes a to z change. Every other byte, including each byte of a UTF-8 sequence, is kept
// as it is.
std::string upper_ascii(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// An entry's ISO 9660 identifier without ISO 9660:1999: its short name upper-cased ("_" when it has none).
// Identifiers of at most 222 bytes fit a record (33 + n + pad <= 255); short names are far shorter.
std::string short_identifier(const TFileEntry& entry) {
  return entry.ShortName.empty() ? std::string(1, '_') : upper_ascii(entry.ShortName.substr(0, 222));
}

// The fitted name of the entry at `position`, or null when it keeps its own.
const std::u16string* fitted_at(const std::vector<FittedName>& fitted, std::size_t position) {
  // lower_bound needs `fitted` sorted by index. sort_and_name re-sorts the ISO 9660:1999 list
  // after reordering for this reason.
  const auto found = std::lower_bound(fitted.begin(), fitted.end(), position,
                                      [](const FittedName& f, std::size_t p) { return f.index < p; });
  return found != fitted.end() && found->index == position ? &found->name : nullptr;
}

std::u16string_view or_underscore(std::u16string_view name) { return name.empty() ? std::u16string_view(u"_") : name; }

// Directory records of one file: several records (multi-extent) for files of 4 GiB - 2 KiB and more.
std::uint64_t records_for(const TFileEntry& entry) {
  // A directory, an empty file or a negative size takes one record.
  if (entry.is_directory() || entry.FileSize <= 0) return 1;
  const std::uint64_t size = static_cast<std::uint64_t>(entry.FileSize);
  // This is a ceiling division: a file of exactly two kMaxIsoExtentBytes takes 2 records, and one
  // byte more takes 3.
  return (size + kMaxIsoExtentBytes - 1) / kMaxIsoExtentBytes;
}

// Bytes a directory's records take: "." and ".." (34 each), then every record; a record that does not fit
// in the rest of a sector starts the next one (ECMA-119 6.8.1.1). Answers whole sectors.
class RecordPacker {
 public:
  void add(std::size_t length, std::uint64_t count = 1) {
    for (std::uint64_t i = 0; i < count; ++i) {
      // Example: with used_ at 2040, a 40-byte record would reach 2080, so used_ first moves to
      // 2048 and then to 2088. A record that exactly fills the rest of a sector stays in that
      // sector.
      if (used_ % kSectorBytes + length > kSectorBytes) used_ += kSectorBytes - used_ % kSectorBytes;
      used_ += length;
    }
  }
  std::uint64_t sectors() const { return sectors_for(used_); }

 private:
  std::uint64_t used_ = 68;
};

std::uint32_t checked_sectors(std::uint64_t value) {
  // Every sector number and count of the layout passes through here so it fits 32 bits.
  if (value > 0xFFFFFFFFull) throw ImageLayoutError("The layout is too large for a disc image.");
  return static_cast<std::uint32_t>(value);
}

std::string new_volume_set_identifier(std::int64_t time_utc) {
  // UDF 2.2.2.5: the first 16 characters are hex digits, unique per volume set: the recording time and
  // 32 random bits.
  std::random_device random;
  char text[17];
  // %08X%08X prints 16 upper-case hex digits (the low 32 bits of the time, then the random value),
  // so text holds 17 bytes with the terminator.
  std::snprintf(text, sizeof text, "%08X%08X", static_cast<unsigned>(time_utc & 0xFFFFFFFF),
                static_cast<unsigned>(random()));
  return text;
}

}  // namespace

class ImageLayoutBuilder {
 public:
  ImageLayoutBuilder(const ImageLayout::Source& source, const ImageFrontOptions& options) : source_(source) {
    layout_.options_ = options;
    layout_.boot_image_ = source.boot_image;
    // The size is forced to 0 when there is no boot image, so no sectors are reserved for one.
    layout_.boot_image_size_ = source.boot_image.empty() ? 0 : source.boot_image_size;
    layout_.time_zone_difference_ = source.time_zone_difference;
    // A recording time of 0 means now, in seconds since the epoch. The volume set identifier below
    // uses that same time.
    if (layout_.options_.recording_time_utc == 0) {
      layout_.options_.recording_time_utc =
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
              .count();
    }
    layout_.udf_volume_set_identifier_ = options.udf_volume_set_identifier.empty()
                                             ? new_volume_set_identifier(layout_.options_.recording_time_utc)
                                             : options.udf_volume_set_identifier;
  }

  // The order matters. The names decide the record order, the record order gives the path-table
  // numbers, and the sector sizes depend on the fitted names. After the move layout_ is empty, so
  // each builder builds once.
  ImageLayout build() {
    index_directories();
    sort_and_name();
    order_path_tables();
    assign_sectors();
    return std::move(layout_);
  }

 private:
  // at() throws std::out_of_range for a directory that is not in source.dirs.
  ImageLayout::DirPlan& plan_of(const TDirEntry* dir) { return layout_.dirs_[layout_.dir_index_.at(dir)]; }

  void index_directories() {
    if (source_.dirs.empty()) throw ImageLayoutError("The layout has no root directory.");
    if (source_.dirs.size() > 65535) {
      throw ImageLayoutError("The layout holds more directories than an ISO 9660 path table can number.");
    }
    // dirs_ keeps the order of source.dirs, and dir_index_ maps each directory pointer to that
    // position. Entry 0 is the root.
    layout_.dirs_.resize(source_.dirs.size());
    for (std::size_t i = 0; i < source_.dirs.size(); ++i) {
      layout_.dirs_[i].dir = source_.dirs[i].get();
      layout_.dir_index_[source_.dirs[i].get()] = static_cast<std::uint32_t>(i);
    }
    for (const auto& dir : source_.dirs) {
      for (TFileEntry* entry : dir->Files) {
        // own_entry is the entry in the parent's list that stands for the directory. The root has
        // none unless some list holds it.
        if (entry->DirRecord != nullptr) plan_of(entry->DirRecord).own_entry = entry;
      }
    }
    // Depth below the root, through each list's directory entries.
    TDirEntry* root = source_.dirs[0].get();
    root->depth = 0;
    std::vector<TDirEntry*> queue{root};
    // Breadth-first walk: each directory a list leads to gets its parent's depth plus one. For
    // example, the root is 0, /a is 1 and /a/b is 2.
    for (std::size_t i = 0; i < queue.size(); ++i) {
      for (TFileEntry* entry : queue[i]->Files) {
        if (entry->DirRecord == nullptr) continue;
        entry->DirRecord->depth = static_cast<std::uint16_t>(queue[i]->depth + 1);
        queue.push_back(entry->DirRecord);
      }
    }
  }

  void sort_and_name() {
    const bool long_iso = layout_.options_.iso9660_1999;
    for (ImageLayout::DirPlan& plan : layout_.dirs_) {
      std::vector<TFileEntry*>& list = plan.dir->Files;
      // ISO 9660 identifiers of this directory, in list order (only while it is sorted).
      std::vector<std::string> iso_names;
      iso_names.reserve(list.size());
      std::vector<FittedName> iso1999;
      if (long_iso) {
        std::vector<std::u16string_view> long_names;
        for (TFileEntry* entry : list) long_names.push_back(entry->LongName);
        // fit_unique_names answers only the renamed entries, in ascending index, which is why the
        // walk below moves `next` forward only on a match.
        iso1999 = fit_unique_names(long_names, fits_iso1999);
        std::size_t next = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
          const std::u16string_view name =
              next < iso1999.size() && iso1999[next].index == i ? std::u16string_view(iso1999[next++].name)
                                                                : std::u16string_view(list[i]->LongName);
          iso_names.push_back(name.empty() ? std::string("_") : utf8_of_utf16(name));
        }
      } else {
        for (TFileEntry* entry : list) iso_names.push_back(short_identifier(*entry));
      }
      // ISO 9660 record order: by identifier, a-z folded to upper case (ECMA-119 9.3).
      std::vector<std::size_t> order(list.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      // The stable sort keeps list order among equal identifiers. std::string compares the bytes.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return iso_names[a] < iso_names[b]; });
      // list and iso_names take the same permutation, so they stay parallel.
      reorder(list, order);
      reorder(iso_names, order);
      if (long_iso) {
        std::vector<std::size_t> position(order.size());
        // order maps a new position to an old one, and position maps old to new. For example,
        // order {2,0,1} gives position[2]=0, position[0]=1 and position[1]=2.
        for (std::size_t i = 0; i < order.size(); ++i) position[order[i]] = i;
        for (FittedName& fitted : iso1999) fitted.index = position[fitted.index];
        std::sort(iso1999.begin(), iso1999.end(),
                  [](const FittedName& a, const FittedName& b) { return a.index < b.index; });
        plan.iso1999_names = std::move(iso1999);
      }
      for (std::size_t i = 0; i < list.size(); ++i) {
        // Each subdirectory keeps the identifier its parent gives it, for its path table record.
        if (list[i]->DirRecord != nullptr) plan_of(list[i]->DirRecord).iso_name = iso_names[i];
      }

      std::vector<std::u16string_view> udf_sources;
      udf_sources.reserve(list.size());
      for (TFileEntry* entry : list) {
        // UDF uses the directory's own long name when it has one, else the entry's. udf_identifier
        // makes the same choice.
        const bool named_directory = entry->DirRecord != nullptr && !entry->DirRecord->LongName.empty();
        udf_sources.push_back(named_directory ? entry->DirRecord->LongName : entry->LongName);
      }
      // These names are fitted after the sort, so their indexes are sorted positions.
      plan.udf_names = fit_unique_names(udf_sources, fits_udf, ucs2_characters);
      // The ids are filled later by plan_udf_area, and only when the UDF bridge is on.
      plan.udf_unique_ids.assign(list.size(), 0);
      if (layout_.options_.joliet) {
        std::vector<std::u16string_view> long_names;
        long_names.reserve(list.size());
        for (TFileEntry* entry : list) long_names.push_back(entry->LongName);
        plan.joliet_names = fit_unique_names(long_names, fits_joliet, joliet_characters);
        // Files stays in ISO order. joliet_order is a permutation of its positions, in which the
        // Joliet records and the Joliet path walk visit the entries.
        plan.joliet_order.resize(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) plan.joliet_order[i] = static_cast<std::uint32_t>(i);
        // Joliet records are ordered by their own identifiers (UCS-2 code units, ECMA-119 9.3).
        std::stable_sort(plan.joliet_order.begin(), plan.joliet_order.end(), [&](std::uint32_t a, std::uint32_t b) {
          return layout_.joliet_identifier(plan, a) < layout_.joliet_identifier(plan, b);
        });
        for (std::uint32_t i : plan.joliet_order) {
          if (list[i]->DirRecord != nullptr) {
            // A directory's Joliet name is needed for the Joliet path table width.
            plan_of(list[i]->DirRecord).joliet_name = std::u16string(layout_.joliet_identifier(plan, i));
          }
        }
      }
    }
  }

  template <class T>
  static void reorder(std::vector<T>& items, const std::vector<std::size_t>& order) {
    // out[k] takes items[order[k]]. order must be a permutation of every index.
    std::vector<T> out;
    out.reserve(items.size());
    for (std::size_t i : order) out.push_back(std::move(items[i]));
    items = std::move(out);
  }

  // Path table order (ECMA-119 6.9.1): by level, then parent number, then identifier; a breadth-first walk
  // whose children are taken in identifier order gives exactly that.
  template <class Children>
  std::vector<std::uint32_t> path_order(Children children_of) {
    // The breadth-first queue starts with directory 0, the root.
    std::vector<std::uint32_t> order{0};
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (std::uint32_t child : children_of(order[i])) order.push_back(child);
    }
    // Any count other than the number of directories throws, such as a directory that no list
    // reaches.
    if (order.size() != layout_.dirs_.size()) {
      throw ImageLayoutError("A directory of the layout is not reachable from the root.");
    }
    return order;
  }

  void order_path_tables() {
    layout_.iso_path_order_ = path_order([&](std::uint32_t d) {
      // dir->Files is in ISO record order already, which is the identifier order.
      std::vector<std::uint32_t> children;
      for (TFileEntry* entry : layout_.dirs_[d].dir->Files) {
        if (entry->DirRecord != nullptr) children.push_back(layout_.dir_index_.at(entry->DirRecord));
      }
      return children;
    });
    for (std::size_t i = 0; i < layout_.iso_path_order_.size(); ++i) {
      ImageLayout::DirPlan& plan = layout_.dirs_[layout_.iso_path_order_[i]];
      // Numbers start at 1 for the root and must fit 16 bits, which index_directories ensures.
      // dir->number carries them to the rest of the tree.
      plan.iso_number = static_cast<std::uint16_t>(i + 1);
      plan.dir->number = plan.iso_number;
    }
    // When the caller asks for it, the tree's list of directories is rebuilt in path-table order.
    if (source_.path_table_entries != nullptr) {
      source_.path_table_entries->clear();
      for (std::uint32_t d : layout_.iso_path_order_) source_.path_table_entries->push_back(layout_.dirs_[d].dir);
    }
    if (!layout_.options_.joliet) return;
    layout_.joliet_path_order_ = path_order([&](std::uint32_t d) {
      std::vector<std::uint32_t> children;
      const ImageLayout::DirPlan& plan = layout_.dirs_[d];
      for (std::uint32_t position : plan.joliet_order) {
        const TFileEntry* entry = plan.dir->Files[position];
        if (entry->DirRecord != nullptr) children.push_back(layout_.dir_index_.at(entry->DirRecord));
      }
      return children;
    });
    for (std::size_t i = 0; i < layout_.joliet_path_order_.size(); ++i) {
      // Joliet numbers follow their own order, so they can differ from the ISO numbers.
      layout_.dirs_[layout_.joliet_path_order_[i]].joliet_number = static_cast<std::uint16_t>(i + 1);
    }
  }

  void assign_sectors() {
    ImageLayout& l = layout_;
    const bool boot = !l.boot_image_.empty();
    // Volume descriptors from sector 16; the boot record must be sector 17 (El Torito 2.0).
    std::uint32_t cursor = 16;
    // Each pair is a descriptor type code and its sector, in disc order. For example, with a boot
    // image and Joliet: 16 primary, 17 boot record, 18 Joliet, 19 terminator.
    l.descriptors_.push_back({1, cursor++});
    if (boot) l.descriptors_.push_back({0, cursor++});
    if (l.options_.iso9660_1999) l.descriptors_.push_back({3, cursor++});
    if (l.options_.joliet) l.descriptors_.push_back({2, cursor++});
    l.descriptors_.push_back({255, cursor++});
    if (l.options_.udf_bridge) {
      l.vrs_sector_ = cursor;
      // With the UDF bridge, the path tables start after the UDF partition's first two sectors.
      // The sectors between are left to the UDF structures.
      cursor = kUdfPartitionSector + 2;  // after the file set descriptor and its terminator
    }

    // Path tables (each a whole number of sectors).
    std::uint64_t width = 10, width_j = 10;
    for (const ImageLayout::DirPlan& plan : l.dirs_) {
      if (plan.own_entry == nullptr) continue;
      width += path_table_record_length(plan.iso_name.size());
      // A Joliet record takes 8 bytes plus 2 per UCS-2 unit. This is always even, so it needs no
      // pad.
      if (l.options_.joliet) width_j += 8 + 2 * plan.joliet_name.size();
    }
    l.path_table_width_ = checked_sectors(width);
    l.path_l_ = cursor;
    // The L and M tables each take whole sectors. For example, a width of 3000 bytes takes 2
    // sectors each, so M starts 2 sectors after L.
    cursor += checked_sectors(sectors_for(width));
    l.path_m_ = cursor;
    cursor += checked_sectors(sectors_for(width));
    if (l.options_.joliet) {
      l.path_table_width_j_ = checked_sectors(width_j);
      l.path_jl_ = cursor;
      cursor += checked_sectors(sectors_for(width_j));
      l.path_jm_ = cursor;
      cursor += checked_sectors(sectors_for(width_j));
    }

    // Directory records, in creation order.
    std::uint64_t used = 0;
    // Each directory's records follow the previous directory's. Address is an offset from the
    // start of the directory area (dir_area_), not an absolute sector.
    for (ImageLayout::DirPlan& plan : l.dirs_) {
      RecordPacker packer;
      for (std::size_t i = 0; i < plan.dir->Files.size(); ++i) {
        // records_for gives the number of records a multi-extent file needs under one identifier.
        packer.add(directory_record_length(l.iso_identifier(plan, i).size()), records_for(*plan.dir->Files[i]));
      }
      plan.dir->Address = checked_sectors(used);
      plan.dir->DirSize = static_cast<std::int32_t>(checked_sectors(packer.sectors() * kSectorBytes));
      used += packer.sectors();
    }
    l.dir_area_ = cursor;
    l.dir_area_sectors_ = checked_sectors(used);
    cursor = checked_sectors(std::uint64_t{cursor} + used);
    if (l.options_.joliet) {
      used = 0;
      for (ImageLayout::DirPlan& plan : l.dirs_) {
        RecordPacker packer;
        for (std::uint32_t position : plan.joliet_order) {
          // The record length uses the identifier's byte length: 2 bytes per UCS-2 unit.
          packer.add(directory_record_length(2 * l.joliet_identifier(plan, position).size()),
                     records_for(*plan.dir->Files[position]));
        }
        plan.joliet_address = checked_sectors(used);
        plan.joliet_bytes = checked_sectors(packer.sectors() * kSectorBytes);
        plan.dir->AddressJ = plan.joliet_address;
        plan.dir->DirSizeJ = static_cast<std::int32_t>(plan.joliet_bytes);
        used += packer.sectors();
      }
      l.dir_area_j_ = cursor;
      l.dir_area_sectors_j_ = checked_sectors(used);
      cursor = checked_sectors(std::uint64_t{cursor} + used);
    }

    // The boot catalog takes the one sector after the directory areas.
    if (boot) l.boot_catalog_sector_ = cursor++;
    if (cursor < 150) cursor = 150;  // data never starts before sector 150

    // File extents are counted from 0 as offsets from first_data_sector_, which is fixed only
    // after the boot image and the UDF area.
    assign_file_extents();

    l.boot_image_sector_ = cursor;
    cursor = checked_sectors(std::uint64_t{cursor} + sectors_for(l.boot_image_size_));

    if (l.options_.udf_bridge) {
      l.udf_area_sector_ = cursor;
      plan_udf_area(cursor);
      l.udf_area_blocks_ = checked_sectors(l.udf_blocks_.size());
      cursor = checked_sectors(std::uint64_t{cursor} + l.udf_area_blocks_);
    }

    l.first_data_sector_ = cursor;
    std::uint64_t total = std::uint64_t{cursor} + l.files_size_;
    if (l.options_.udf_bridge) {
      // This is true when the data ends exactly on a packet boundary, for example at 320 sectors,
      // so the anchor starts a new packet.
      l.final_anchor_new_packet_ = total % 32 == 0;
      total += 1;  // the last anchor
    }
    // For example, 1000 sectors plus the anchor make 1001, which rounds to 1024.
    total = (total + 31) / 32 * 32;  // whole 64 KiB packets
    // Readers such as libisofs read the sector after a directory's last one: an image whose directory
    // records fill its last sector (no file data, a front ending on a packet's end) gets a packet more.
    if (total == l.boot_image_sector_) total += 32;
    l.total_image_size_ = checked_sectors(total);
  }

  // File data in creation order; empty files have no extent, duplicates share their reference's sectors,
  // imported files keep their (absolute) address.
  void assign_file_extents() {
    std::uint64_t extent = 0;
    for (const auto& owned : source_.files) {
      TFileEntry* entry = owned.get();
      if (entry->is_directory() || entry->DirRecord != nullptr) continue;
      if (entry->FileSize <= 0) {
        entry->Address = 0;
      } else if (entry->ReferenceEntry != nullptr || entry->Imported) {
        continue;
      } else {
        entry->Address = checked_sectors(extent);
        extent += sectors_for(static_cast<std::uint64_t>(entry->FileSize));
        layout_.data_files_.push_back(entry);
      }
    }
    for (const auto& owned : source_.files) {
      TFileEntry* entry = owned.get();
      if (entry->ReferenceEntry != nullptr && entry->FileSize > 0 && !entry->is_directory()) {
        entry->Address = entry->ReferenceEntry->Address;
        // The reference also takes over its original's Imported flag, so an imported original's
        // absolute address is treated as such for both.
        entry->Imported = entry->ReferenceEntry->Imported;
      }
    }
    layout_.files_size_ = checked_sectors(extent);
  }

  // The UDF file-structure area, depth first from the root: a directory's file entry, its identifier
  // blocks, then for each entry in list order a file's file entry or the subdirectory (recursively).
  void plan_udf_area(std::uint32_t first_sector) {
    ImageLayout& l = layout_;
    // The root is counted here. The other directories are counted as their parents' lists are
    // read.
    l.udf_directories_ = 1;
    l.udf_files_ = 0;
    // Unique ids are handed out from 16 in the order of the UDF area. The root takes 0.
    std::uint64_t next_unique_id = 16;
    std::uint32_t sector = first_sector;
    struct Frame {
      std::uint32_t dir;
      std::size_t next_entry;
    };
    // A directory gets one sector for its file entry, followed by the sectors of its identifier
    // descriptors.
    auto enter = [&](std::uint32_t d, bool root) {
      ImageLayout::DirPlan& plan = l.dirs_[d];
      TDirEntry* dir = plan.dir;
      std::uint64_t bytes = 40;  // the parent identifier
      // Links are 1 plus one per subdirectory. For example, a directory with 2 subdirectories and
      // 3 files has 3 links.
      std::uint16_t links = 1;
      for (std::size_t i = 0; i < dir->Files.size(); ++i) {
        bytes += file_identifier_length(fid_identifier_bytes(l.udf_identifier(plan, i)));
        if (dir->Files[i]->DirRecord != nullptr) {
          ++links;
          ++l.udf_directories_;
        } else {
          ++l.udf_files_;
        }
      }
      plan.udf_fid_bytes = checked_sectors(bytes);
      // A subdirectory's id is taken on entry, before its contents, and its parent receives it
      // when the subdirectory is popped.
      plan.udf_unique_id = root ? 0 : next_unique_id++;
      dir->UDFDirInfo.FileLinkCount = links;
      dir->UDFDirInfo.InformationLength = bytes;
      dir->UDFDirInfo.CurrentFileEntry = 0;
      dir->UDFDirInfo.DirICB_LSOffsetWRTSession = sector++;
      // udf_blocks_ lists the blocks in sector order from first_sector. UdfAreaWriter presumably
      // writes them in this order.
      l.udf_blocks_.push_back({ImageLayout::UdfBlock::Kind::DirectoryEntry, d, 0});
      dir->UDFDirInfo.DirData_LSOffsetWRTSession = sector;
      const std::uint64_t data_blocks = sectors_for(bytes);
      for (std::uint64_t b = 0; b < data_blocks; ++b) {
        l.udf_blocks_.push_back({ImageLayout::UdfBlock::Kind::DirectoryData, d, static_cast<std::uint32_t>(b)});
      }
      // Example: with its file entry at sector s and 2100 bytes of identifiers, the data takes s+1
      // and s+2, and the next block is s+3.
      sector = checked_sectors(sector + data_blocks);
    };
    std::vector<Frame> stack;
    enter(0, true);
    stack.push_back({0, 0});
    // The walk uses an explicit stack instead of recursion. next_entry was advanced before a push,
    // so next_entry - 1 is the parent's entry for the finished child.
    while (!stack.empty()) {
      Frame& frame = stack.back();
      ImageLayout::DirPlan& plan = l.dirs_[frame.dir];
      if (frame.next_entry == plan.dir->Files.size()) {
        const std::uint32_t finished = frame.dir;
        stack.pop_back();
        if (!stack.empty()) {
          Frame& parent = stack.back();
          l.dirs_[parent.dir].udf_unique_ids[parent.next_entry - 1] =
              static_cast<std::uint32_t>(l.dirs_[finished].udf_unique_id);
        }
        continue;
      }
      const std::size_t i = frame.next_entry++;
      TFileEntry* entry = plan.dir->Files[i];
      if (entry->DirRecord != nullptr) {
        const std::uint32_t child = l.dir_index_.at(entry->DirRecord);
        enter(child, false);
        stack.push_back({child, 0});  // invalidates `frame`
      } else {
        // A file whose extents need more short allocation descriptors than one file entry holds
        // cannot be described.
        if (entry->FileSize > 0 && split_udf_extents(static_cast<std::uint64_t>(entry->FileSize), 0).size() >
                                       kMaxShortAdsPerFileEntry) {
          throw ImageLayoutError("A file is too large for the UDF bridge.");
        }
        // An imported file must lie at or after the partition start, because UDF addresses it
        // relative to that sector.
        if (entry->Imported && entry->FileSize > 0 && entry->Address < kUdfPartitionSector) {
          throw ImageLayoutError("An imported file lies before the UDF partition.");
        }
        entry->UDFFileInfo.FileICB_LSOffsetWRTSession = sector++;
        plan.udf_unique_ids[i] = static_cast<std::uint32_t>(next_unique_id++);
        l.udf_blocks_.push_back({ImageLayout::UdfBlock::Kind::FileEntry, frame.dir, static_cast<std::uint32_t>(i)});
      }
    }
    // This lies above every id handed out above: 16 plus the directories (root included) plus the
    // files.
    l.udf_next_unique_id_ = std::uint64_t{l.udf_directories_} + l.udf_files_ + 16;
  }

  const ImageLayout::Source& source_;
  ImageLayout layout_;
};

ImageLayout ImageLayout::prepare(const Source& source, const ImageFrontOptions& options) {
  return ImageLayoutBuilder(source, options).build();
}

ImageLayout ImageLayout::prepare(TDiscTree& tree, const ImageFrontOptions& options) {
  Source source;
  source.files = tree.Files;
  source.dirs = tree.Dirs;
  source.path_table_entries = &tree.PathTableEntries;
  source.boot_image = tree.BootImage;
  // A negative BootImageSize counts as 0.
  source.boot_image_size = tree.BootImage.empty() ? 0 : static_cast<std::uint64_t>(std::max(tree.BootImageSize, 0));
  source.time_zone_difference = tree.TimeZoneDifference;
  ImageLayout layout = prepare(source, options);
  // Prepared is set only when the layout was built without throwing.
  tree.Prepared = true;
  return layout;
}

ImageLayout::ImageLayout(ImageLayout&&) noexcept = default;
ImageLayout& ImageLayout::operator=(ImageLayout&&) noexcept = default;
ImageLayout::~ImageLayout() = default;

std::uint32_t ImageLayout::prepare_result() const {
  // This count is not rounded to packets. For example, first data at 300, 1000 data sectors and
  // the bridge give 1301, while total_image_size_ would be 1312.
  return first_data_sector_ + files_size_ + (options_.udf_bridge ? 1 : 0);
}

std::string ImageLayout::iso_identifier(const DirPlan& plan, std::size_t position) const {
  // The identifier is worked out again on each call, by the same rules sort_and_name used to sort
  // the records and size them.
  if (!options_.iso9660_1999) return short_identifier(*plan.dir->Files[position]);
  const std::u16string* fitted = fitted_at(plan.iso1999_names, position);
  const std::u16string_view name = fitted ? std::u16string_view(*fitted) : std::u16string_view(plan.dir->Files[position]->LongName);
  return name.empty() ? std::string("_") : utf8_of_utf16(name);
}

std::u16string_view ImageLayout::joliet_identifier(const DirPlan& plan, std::size_t position) const {
  const std::u16string* fitted = fitted_at(plan.joliet_names, position);
  return or_underscore(fitted ? std::u16string_view(*fitted) : std::u16string_view(plan.dir->Files[position]->LongName));
}

std::u16string_view ImageLayout::udf_identifier(const DirPlan& plan, std::size_t position) const {
  // This follows the choice made in sort_and_name, so the identifiers match the descriptor sizes
  // planned in plan_udf_area.
  if (const std::u16string* fitted = fitted_at(plan.udf_names, position)) return or_underscore(*fitted);
  const TFileEntry& entry = *plan.dir->Files[position];
  const bool named_directory = entry.DirRecord != nullptr && !entry.DirRecord->LongName.empty();
  return or_underscore(named_directory ? entry.DirRecord->LongName : entry.LongName);
}

std::uint32_t ImageLayout::boot_image_sectors() const { return static_cast<std::uint32_t>(sectors_for(boot_image_size_)); }

std::uint32_t ImageLayout::path_table_sector(bool joliet, bool type_m) const {
  if (joliet) return type_m ? path_jm_ : path_jl_;
  return type_m ? path_m_ : path_l_;
}

UdfVolumeFacts ImageLayout::udf_facts(const SessionPlacement& placement) const {
  UdfVolumeFacts facts;
  facts.session_start = placement.udf_session_start;
  // Partition: absolute 257 up to the sector before the last anchor of this session.
  const std::uint32_t last_sector = placement.udf_session_start + total_image_size_ - 1;
  facts.partition_length = last_sector - kUdfPartitionSector;
  facts.volume_identifier = ucs2_characters(options_.volume_label_w);
  facts.volume_set_identifier = udf_volume_set_identifier_;
  facts.recording_time_utc = options_.recording_time_utc;
  // This is a block number inside the partition: the session start plus the root entry's offset,
  // minus the partition's first sector.
  facts.root_file_entry_block =
      placement.udf_session_start + dirs_.front().dir->UDFDirInfo.DirICB_LSOffsetWRTSession - kUdfPartitionSector;
  facts.number_of_files = udf_files_;
  facts.number_of_directories = udf_directories_;
  facts.next_unique_id = udf_next_unique_id_;
  return facts;
}

std::array<std::uint8_t, 2048> ImageLayout::final_anchor(const SessionPlacement& placement) const {
  std::array<std::uint8_t, 2048> sector{};
  // The anchor is built for the session's last sector, from the same facts the rest of the UDF
  // area uses.
  build_anchor(udf_facts(placement), placement.udf_session_start + total_image_size_ - 1, sector.data());
  return sector;
}

UdfAreaWriter ImageLayout::udf_area(const SessionPlacement& placement) const { return UdfAreaWriter(*this, placement); }

}  // namespace sorvin::burner

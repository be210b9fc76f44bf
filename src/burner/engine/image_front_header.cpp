// The image front: system area, volume descriptors, UDF volume structures, path tables, directory records
// and boot catalog of a prepared layout (ImageLayout::build_header).
#include <cstring>

#include "burner/engine/el_torito.h"
#include "burner/engine/image_front.h"
#include "burner/engine/iso9660_fields.h"
#include "burner/engine/iso9660_records.h"

namespace sorvin::burner {
namespace {

// Each UTF-16 unit becomes two bytes, high byte first, with surrogates copied as they are; for
// example u'A' (0x0041) gives 00 41, so the output is always twice the unit count.
std::vector<std::uint8_t> ucs2_big_endian(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 2);
  for (char16_t unit : text) {
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
    out.push_back(static_cast<std::uint8_t>(unit));
  }
  return out;
}

// A view over the string's own bytes, with nothing copied, so it is valid only while `text` lives
// and is unchanged; here it always views `iso_label` or a plan's `iso_name`, which outlive the
// encode calls.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ISO 9660 volume identifier: the 8-bit label, a-z upper-cased, at most 32 bytes (cut at a whole UTF-8
// character), zero bytes after it.
std::string iso_volume_identifier(const std::string& label) {
  std::string out = label.substr(0, 32);
  // Only after a cut: the byte at `label[out.size()]` is the first one dropped, and while it is a
  // UTF-8 continuation byte (10xxxxxx) the cut split a character, so the kept tail of that
  // character is popped. Example: 31 ASCII bytes and then a two-byte character give 32 bytes;
  // `label[32]` is a continuation byte, so one byte goes and 31 remain.
  if (label.size() > 32) {
    while (!out.empty() && (static_cast<unsigned char>(label[out.size()]) & 0xC0) == 0x80) out.pop_back();
  }
  // Only ASCII a-z changes; the bytes of multi-byte UTF-8 characters fall outside that range and
  // stay as they are.
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Joliet volume identifier: the first 16 units of the wide label (a split surrogate pair is dropped).
std::vector<std::uint8_t> joliet_volume_identifier(const std::u16string& label) {
  std::u16string_view units(label);
  if (units.size() > 16) {
    units = units.substr(0, 16);
    // A high surrogate in the 16th unit lost its low half to the cut, so it is dropped and 15
    // units remain.
    if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.remove_suffix(1);
  }
  return ucs2_big_endian(units);
}

// Appends directory records at `offset` inside a directory's extent, a record never crossing a sector end.
class RecordWriter {
 public:
  explicit RecordWriter(std::uint8_t* extent) : extent_(extent) {}
  // When the record would run past the current sector, writing moves to the next sector start. The
  // skipped bytes stay zero because the header buffer starts zero-filled. Example: offset 2030 and
  // length 34 gives 2064 > 2048, so the record goes at 2048.
  void put(const DirectoryRecord& record) {
    const std::size_t length = directory_record_length(record.identifier.size());
    if (offset_ % kSectorBytes + length > kSectorBytes) offset_ += kSectorBytes - offset_ % kSectorBytes;
    encode_directory_record(record, extent_ + offset_);
    offset_ += length;
  }

 private:
  std::uint8_t* extent_;
  std::size_t offset_ = 0;
};

}  // namespace

// Every sector number kept in the layout is relative to the session start. Each one written into a
// structure gets `fws` added, except UDF positions, which use `udf_session_start`, and imported
// file extents.
std::vector<std::uint8_t> ImageLayout::build_header(const SessionPlacement& placement) const {
  const std::uint32_t fws = placement.first_writable_sector;
  std::vector<std::uint8_t> header(std::size_t{boot_image_sector_} * kSectorBytes, 0);
  auto sector = [&](std::uint32_t s) { return header.data() + std::size_t{s} * kSectorBytes; };
  const DirPlan& root = dirs_.front();
  const bool boot = !boot_image_.empty();

  // Volume descriptors. The volume space covers every sector up to the end of this session.
  const std::uint64_t space = std::uint64_t{fws} + total_image_size_ + placement.vd_image_size;
  if (space > 0xFFFFFFFFull) throw ImageLayoutError("The session does not fit on a disc at this position.");
  const std::uint32_t volume_space = static_cast<std::uint32_t>(space);
  const std::string iso_label = iso_volume_identifier(options_.volume_label);
  const std::vector<std::uint8_t> joliet_label = joliet_volume_identifier(options_.volume_label_w);
  // Every directory record carries a date: a directory's own is that of its entry in its parent, the
  // root's (which has no entry) the time the image is built, in local time as the entries' are.
  const TSystemTime build_time =
      to_system_time(options_.recording_time_utc + std::int64_t{time_zone_difference_} * 900, 0);
  auto time_of = [&](const DirPlan& plan) { return plan.own_entry ? &plan.own_entry->Time : &build_time; };
  // Each entry holds a descriptor type and the sector it was given during preparation; the switch
  // only fills that sector, so the order of sectors comes from `descriptors_`.
  for (const auto& [type, at] : descriptors_) {
    VolumeDescriptorFields fields;
    fields.volume_space_size = volume_space;
    fields.root_time = &build_time;
    fields.gmt_offset_15min = time_zone_difference_;
    switch (type) {
      case 1:
      case 3:
        fields.kind = type == 1 ? VolumeDescriptorKind::Primary : VolumeDescriptorKind::Iso9660_1999;
        fields.volume_identifier = bytes_of(iso_label);
        fields.path_table_size = path_table_width_;
        fields.type_l_path_table = path_l_ + fws;
        fields.type_m_path_table = path_m_ + fws;
        // The root's extent is the start of the ISO directory area, plus the root's `Address`
        // inside that area, plus `fws`.
        fields.root_extent = dir_area_ + root.dir->Address + fws;
        fields.root_data_length = static_cast<std::uint32_t>(root.dir->DirSize);
        encode_volume_descriptor(fields, sector(at));
        break;
      case 2:
        fields.kind = VolumeDescriptorKind::Joliet;
        fields.volume_identifier = joliet_label;
        fields.path_table_size = path_table_width_j_;
        fields.type_l_path_table = path_jl_ + fws;
        fields.type_m_path_table = path_jm_ + fws;
        fields.root_extent = dir_area_j_ + root.joliet_address + fws;
        fields.root_data_length = root.joliet_bytes;
        encode_volume_descriptor(fields, sector(at));
        break;
      case 0:
        // The boot record points at the boot catalog's absolute sector.
        encode_boot_record(boot_catalog_sector_ + fws, sector(at));
        break;
      default:
        encode_set_terminator(sector(at));
        break;
    }
  }

  // UDF volume structures (the sectors in between stay zero).
  if (options_.udf_bridge) {
    // The UDF structures are addressed from `udf_session_start`, not from `fws`; each sequence
    // gets its absolute position (s + its fixed sector) and its buffer at the same fixed sector of
    // the header.
    const UdfVolumeFacts facts = udf_facts(placement);
    const std::uint32_t s = placement.udf_session_start;
    build_volume_recognition_sequence(sector(vrs_sector_));
    build_volume_descriptor_sequence(facts, s + kUdfMainSequenceSector, sector(kUdfMainSequenceSector));
    build_volume_descriptor_sequence(facts, s + kUdfReserveSequenceSector, sector(kUdfReserveSequenceSector));
    build_integrity_sequence(facts, s + kUdfIntegritySector, sector(kUdfIntegritySector));
    build_anchor(facts, s + kUdfAnchorSector, sector(kUdfAnchorSector));
    build_file_set(facts, sector(kUdfPartitionSector));
  }

  // Path tables: the root record, then every other directory in path table order.
  auto write_path_table = [&](bool joliet, PathTableType type) {
    // Each table opens with the root record: its identifier is a single zero byte and its parent
    // number is 1. `order[0]` is therefore skipped in the loop below.
    std::uint8_t* out = sector(path_table_sector(joliet, type == PathTableType::M));
    const std::uint32_t area = (joliet ? dir_area_j_ : dir_area_) + fws;
    static constexpr std::uint8_t kRoot[1] = {0x00};
    out += encode_path_table_record(type, kRoot, area + (joliet ? root.joliet_address : root.dir->Address), 1, out);
    const std::vector<std::uint32_t>& order = joliet ? joliet_path_order_ : iso_path_order_;
    for (std::size_t i = 1; i < order.size(); ++i) {
      const DirPlan& plan = dirs_[order[i]];
      // `dir_index_.at()` throws std::out_of_range if the parent is not a planned directory; the
      // record takes the parent's path table number from the parent's plan.
      const DirPlan& parent = dirs_[dir_index_.at(plan.dir->Parent)];
      if (joliet) {
        const std::vector<std::uint8_t> name = ucs2_big_endian(plan.joliet_name);
        out += encode_path_table_record(type, name, area + plan.joliet_address, parent.joliet_number, out);
      } else {
        out += encode_path_table_record(type, bytes_of(plan.iso_name), area + plan.dir->Address, parent.iso_number,
                                        out);
      }
    }
  };
  write_path_table(false, PathTableType::L);
  write_path_table(false, PathTableType::M);
  if (options_.joliet) {
    write_path_table(true, PathTableType::L);
    write_path_table(true, PathTableType::M);
  }

  // Directory records of every directory, in creation order.
  auto write_directories = [&](bool joliet) {
    const std::uint32_t area = (joliet ? dir_area_j_ : dir_area_) + fws;
    auto extent_of = [&](const DirPlan& plan) { return area + (joliet ? plan.joliet_address : plan.dir->Address); };
    auto bytes_of_dir = [&](const DirPlan& plan) {
      return joliet ? plan.joliet_bytes : static_cast<std::uint32_t>(plan.dir->DirSize);
    };
    for (const DirPlan& plan : dirs_) {
      RecordWriter records(sector(joliet ? dir_area_j_ + plan.joliet_address : dir_area_ + plan.dir->Address));
      // The same lookup runs for the root, so the root's `Parent` must also map to a plan, and the
      // ".." record then describes that plan.
      const DirPlan& parent = dirs_[dir_index_.at(plan.dir->Parent)];
      static constexpr std::uint8_t kSelf[1] = {0x00};
      static constexpr std::uint8_t kParent[1] = {0x01};
      // One record serves both "." and ".."; flags and zone stay set between them, and only
      // extent, length, date and identifier change.
      DirectoryRecord dot;
      dot.flags = kRecordDirectory;
      dot.gmt_offset_15min = time_zone_difference_;
      dot.extent = extent_of(plan);
      dot.data_length = bytes_of_dir(plan);
      dot.time = time_of(plan);
      dot.identifier = kSelf;
      records.put(dot);
      dot.extent = extent_of(parent);
      dot.data_length = bytes_of_dir(parent);
      dot.time = time_of(parent);
      dot.identifier = kParent;
      records.put(dot);

      const std::size_t count = plan.dir->Files.size();
      std::vector<std::uint8_t> name;
      for (std::size_t i = 0; i < count; ++i) {
        // Joliet walks the entries in its own record order, but `position` always indexes
        // `dir->Files` and the plan's name vectors.
        const std::size_t position = joliet ? plan.joliet_order[i] : i;
        const TFileEntry* entry = plan.dir->Files[position];
        if (joliet) {
          name = ucs2_big_endian(joliet_identifier(plan, position));
        } else {
          const std::string text = iso_identifier(plan, position);
          name.assign(text.begin(), text.end());
        }
        DirectoryRecord record;
        record.identifier = name;
        record.time = &entry->Time;
        record.gmt_offset_15min = time_zone_difference_;
        const std::uint8_t hidden = (entry->attributes & kAttributeHidden) != 0 ? kRecordHidden : 0;
        // A non-null `DirRecord` makes the entry a subdirectory. Its record points at the child's
        // records in the same tree (ISO or Joliet) and carries no file data.
        if (entry->DirRecord != nullptr) {
          const DirPlan& child = dirs_[dir_index_.at(entry->DirRecord)];
          record.flags = kRecordDirectory | hidden;
          record.extent = extent_of(child);
          record.data_length = bytes_of_dir(child);
          records.put(record);
          continue;
        }
        record.flags = hidden;
        // An empty file (size 0 or less) keeps the record's default extent and length, so it takes
        // no data sectors.
        if (entry->FileSize <= 0) {
          records.put(record);  // extent 0, length 0
          continue;
        }
        // A file of 4 GiB - 2 KiB or more: consecutive records over consecutive extents, all but the last
        // flagged multi-extent (ECMA-119 6.5.1, 9.1.6).
        std::uint64_t left = static_cast<std::uint64_t>(entry->FileSize);
        // An imported file keeps its `Address` as an absolute sector with no `fws` added. Any
        // other file is placed relative to `first_data_sector_`, which is itself relative to the
        // session start.
        std::uint32_t extent = entry->Imported ? entry->Address : first_data_sector_ + entry->Address + fws;
        while (left > 0) {
          // `left` counts down the bytes still to describe; once the last piece brings it to 0,
          // that record loses the multi-extent flag.
          const std::uint64_t piece = std::min(left, kMaxIsoExtentBytes);
          left -= piece;
          record.extent = extent;
          record.data_length = static_cast<std::uint32_t>(piece);
          record.flags = static_cast<std::uint8_t>(hidden | (left > 0 ? kRecordMultiExtent : 0));
          records.put(record);
          // The next piece starts right after this one's sectors. This keeps the extents
          // contiguous only because every piece but the last is `kMaxIsoExtentBytes`, a whole
          // number of sectors.
          extent += static_cast<std::uint32_t>(piece / kSectorBytes);
        }
      }
    }
  };
  write_directories(false);
  if (options_.joliet) write_directories(true);

  // The catalog gets the image size and the absolute sector of the boot image. That sector is also
  // the header's length, so the image follows the header directly.
  if (boot) encode_boot_catalog(boot_image_size_, boot_image_sector_ + fws, sector(boot_catalog_sector_));
  return header;
}

}  // namespace sorvin::burner

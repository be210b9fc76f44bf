// The UDF file-structure area of a prepared layout, built block by block (UdfAreaWriter).
#include <algorithm>
#include <cstring>

#include "burner/engine/image_front.h"
#include "burner/engine/iso9660_fields.h"

namespace sorvin::burner {

// Caches the layout and the UDF facts for this placement; session_offset_ turns a sector counted
// from the session start into a partition block, so later blocks need no placement.
UdfAreaWriter::UdfAreaWriter(const ImageLayout& layout, const SessionPlacement& placement)
    : layout_(&layout),
      facts_(layout.udf_facts(placement)),
      session_offset_(placement.udf_session_start - kUdfPartitionSector) {}

// Layout blocks not yet built; next_ moves forward only in write_blocks, so the count shrinks to 0
// and stays there.
std::uint32_t UdfAreaWriter::blocks_left() const {
  return static_cast<std::uint32_t>(layout_->udf_blocks().size() - next_);
}

// Builds up to `count` blocks in layout order into consecutive sectors of `out`, which must hold
// count sectors. It answers how many were built: with 5 blocks left and count 8 it builds 5 and
// answers 5, then 0 on later calls.
std::uint32_t UdfAreaWriter::write_blocks(std::uint8_t* out, std::uint32_t count) {
  const std::uint32_t n = std::min(count, blocks_left());
  // The std::size_t widening keeps the byte offset i * kSectorBytes from overflowing 32 bits on
  // large batches.
  for (std::uint32_t i = 0; i < n; ++i) build_block(layout_->udf_blocks()[next_++], out + std::size_t{i} * kSectorBytes);
  return n;
}

void UdfAreaWriter::build_block(const ImageLayout::UdfBlock& block, std::uint8_t* out) {
  // Sectors relative to the session start become partition blocks: x + session start - 257 (modulo 2^32, so
  // a session start below the partition start still gives the right block for x >= 257).
  auto lbn = [&](std::uint32_t x) { return x + session_offset_; };
  // Every block kind belongs to one directory plan; a file entry's item indexes that directory's
  // Files.
  const ImageLayout::DirPlan& plan = layout_->dir_plans()[block.dir_index];
  switch (block.kind) {
    case ImageLayout::UdfBlock::Kind::DirectoryEntry: {
      const UDFDirectoryInformation& info = plan.dir->UDFDirInfo;
      UdfFileEntryFields fields;
      fields.directory = true;
      fields.link_count = info.FileLinkCount;
      fields.information_length = info.InformationLength;
      // The directory's own file entry: its extents cover its identifier data, and the entry sits
      // at its ICB block.
      fields.extents = split_udf_extents(info.InformationLength, lbn(info.DirData_LSOffsetWRTSession));
      fields.unique_id = plan.udf_unique_id;
      fields.time_utc = facts_.recording_time_utc;
      fields.block = lbn(info.DirICB_LSOffsetWRTSession);
      build_file_entry(fields, out);
      return;
    }
    case ImageLayout::UdfBlock::Kind::FileEntry: {
      const TFileEntry* entry = plan.dir->Files[block.item];
      UdfFileEntryFields fields;
      // A size of zero or below records an empty file with no extents.
      fields.information_length = entry->FileSize > 0 ? static_cast<std::uint64_t>(entry->FileSize) : 0;
      if (fields.information_length > 0) {
        std::uint32_t first_block = 0;
        // An imported file's Address is taken as an absolute sector, so only the partition start
        // is subtracted (300 gives block 43). An address below the partition would wrap to a huge
        // block, so it throws instead.
        if (entry->Imported) {
          if (entry->Address < kUdfPartitionSector) {
            throw ImageLayoutError("An imported file lies before the UDF partition.");
          }
          first_block = entry->Address - kUdfPartitionSector;
        } else {
          // A new file's Address counts from the layout's first data sector, and the sum is
          // session-relative, so it goes through lbn.
          first_block = lbn(layout_->first_data_sector() + entry->Address);
        }
        fields.extents = split_udf_extents(fields.information_length, first_block);
      }
      fields.unique_id = plan.udf_unique_ids[block.item];
      fields.time_utc = facts_.recording_time_utc;
      fields.block = lbn(entry->UDFFileInfo.FileICB_LSOffsetWRTSession);
      build_file_entry(fields, out);
      return;
    }
    case ImageLayout::UdfBlock::Kind::DirectoryData:
      // A directory's identifier data is built whole and cached by data_dir_. Consecutive blocks
      // of one directory copy slices of it, while a change to another directory rebuilds data_.
      if (data_dir_ != block.dir_index) build_directory_data(block.dir_index);
      // block.item is the block's index within the directory data.
      std::memcpy(out, data_.data() + std::size_t{block.item} * kSectorBytes, kSectorBytes);
      return;
  }
}

// All file identifier descriptors of one directory: the parent entry, then one per entry in list order.
// Descriptors run on across block boundaries; each one's tag location is the block in which it starts.
void UdfAreaWriter::build_directory_data(std::uint32_t dir_index) {
  auto lbn = [&](std::uint32_t x) { return x + session_offset_; };
  const ImageLayout::DirPlan& plan = layout_->dir_plans()[dir_index];
  const UDFDirectoryInformation& info = plan.dir->UDFDirInfo;
  // Whole sectors of InformationLength, zeroed, so the bytes after the last descriptor are zero
  // padding.
  data_.assign(sectors_for(info.InformationLength) * kSectorBytes, 0);
  std::size_t offset = 0;
  const ImageLayout::DirPlan& parent = layout_->dir_plans()[layout_->dir_index(plan.dir->Parent)];
  UdfFidFields fid;
  fid.kind = UdfFidKind::Parent;
  fid.file_entry_block = lbn(parent.dir->UDFDirInfo.DirICB_LSOffsetWRTSession);
  fid.unique_id = parent.udf_unique_id;
  // The parent descriptor starts at offset 0, so its tag location is the first data block.
  fid.block = lbn(info.DirData_LSOffsetWRTSession);
  offset += build_file_identifier(fid, data_.data() + offset);
  for (std::size_t i = 0; i < plan.dir->Files.size(); ++i) {
    const TFileEntry* entry = plan.dir->Files[i];
    // Reset, so name and kind from the previous entry do not carry over.
    fid = UdfFidFields{};
    fid.name = layout_->udf_identifier(plan, i);
    fid.unique_id = plan.udf_unique_ids[i];
    // The block in which this descriptor starts: with 2048-byte sectors, a descriptor beginning at
    // byte 2100 is tagged with the data block + 1.
    fid.block = lbn(info.DirData_LSOffsetWRTSession + static_cast<std::uint32_t>(offset / kSectorBytes));
    // A subdirectory's identifier points at that directory's own file entry, not at a file entry
    // of the item.
    if (entry->DirRecord != nullptr) {
      fid.kind = UdfFidKind::Directory;
      fid.file_entry_block = lbn(entry->DirRecord->UDFDirInfo.DirICB_LSOffsetWRTSession);
    } else {
      fid.kind = UdfFidKind::File;
      fid.file_entry_block = lbn(entry->UDFFileInfo.FileICB_LSOffsetWRTSession);
    }
    offset += build_file_identifier(fid, data_.data() + offset);
  }
  // Recorded only after every descriptor is built.
  data_dir_ = dir_index;
}

}  // namespace sorvin::burner

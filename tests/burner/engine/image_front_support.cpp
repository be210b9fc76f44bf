#include "image_front_support.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "burner/engine/iso9660_fields.h"

namespace sorvin::burner::testing {
namespace {

void write_all(std::ofstream& out, const std::uint8_t* data, std::size_t size) {
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("image write failed");
}

void copy_file_data(std::ofstream& out, TFileEntry& entry) {
  const std::uint64_t size = static_cast<std::uint64_t>(entry.FileSize);
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t done = 0;
  std::ifstream in;
  if (!entry.is_memory_file()) {
    in.open(entry.Path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + entry.Path);
  }
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    std::uint32_t got = static_cast<std::uint32_t>(want);
    if (entry.is_memory_file()) {
      entry.mfcbFunction(nullptr, &entry, static_cast<std::uint32_t>(done), buffer.data(), got);
    } else {
      in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
      got = static_cast<std::uint32_t>(in.gcount());
    }
    if (got != want) throw std::runtime_error("short read of " + entry.Path);
    write_all(out, buffer.data(), got);
    done += got;
  }
  const std::uint64_t pad = sectors_for(size) * kSectorBytes - size;
  std::memset(buffer.data(), 0, pad);
  write_all(out, buffer.data(), pad);
}

}  // namespace

void write_image_from_layout(const ImageLayout& layout, const std::string& path, const SessionPlacement& placement) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  const std::vector<std::uint8_t> header = layout.build_header(placement);
  write_all(out, header.data(), header.size());
  std::uint64_t sector = header.size() / kSectorBytes;
  if (!layout.boot_image_path().empty()) {
    TFileEntry boot;
    boot.Path = layout.boot_image_path();
    boot.FileSize = static_cast<std::int64_t>(layout.boot_image_bytes());
    copy_file_data(out, boot);
    sector += layout.boot_image_sectors();
  }
  if (layout.options().udf_bridge) {
    UdfAreaWriter writer = layout.udf_area(placement);
    std::vector<std::uint8_t> packet(32 * kSectorBytes);
    while (const std::uint32_t n = writer.write_blocks(packet.data(), 32)) {
      write_all(out, packet.data(), std::size_t{n} * kSectorBytes);
      sector += n;
    }
  }
  if (sector != layout.first_data_sector()) throw std::runtime_error("data does not start where the layout says");
  for (TFileEntry* entry : layout.data_files()) {
    if (sector != layout.first_data_sector() + entry->Address) throw std::runtime_error("file out of place");
    copy_file_data(out, *entry);
    sector += sectors_for(static_cast<std::uint64_t>(entry->FileSize));
  }
  std::vector<std::uint8_t> zero(kSectorBytes, 0);
  while (sector + 1 < layout.total_image_size()) {
    write_all(out, zero.data(), zero.size());
    ++sector;
  }
  if (layout.options().udf_bridge) {
    const auto anchor = layout.final_anchor(placement);
    write_all(out, anchor.data(), anchor.size());
  } else {
    write_all(out, zero.data(), zero.size());
  }
}

std::vector<std::uint8_t> read_sector(const std::string& path, std::uint64_t sector) {
  std::vector<std::uint8_t> out(kSectorBytes, 0);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(sector * kSectorBytes));
  in.read(reinterpret_cast<char*>(out.data()), kSectorBytes);
  return out;
}

std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace sorvin::burner::testing

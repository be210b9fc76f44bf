// mp4_boxes.h: the byte-level pieces of the MP4 box reader (ISO/IEC 14496-12): a bounds-checked
// big-endian cursor and the split of a byte range into its boxes. Header-only; any thread. Nothing here
// reads outside the range it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvin::media::detail {

// A bounds-checked big-endian cursor over a byte range: a read past its end fails (false) and marks it.
class Mp4Cursor {
 public:
  Mp4Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t remaining() const { return size_ - pos_; }
  bool skip(std::size_t count) {
    if (count > remaining()) return fail();
    pos_ += count;
    return true;
  }
  bool u8(std::uint32_t& value) { return be(1, value); }
  bool u16(std::uint32_t& value) { return be(2, value); }
  bool u24(std::uint32_t& value) { return be(3, value); }
  bool u32(std::uint32_t& value) { return be(4, value); }
  bool u64(std::uint64_t& value) {
    std::uint32_t high = 0, low = 0;
    if (!u32(high) || !u32(low)) return false;
    value = (std::uint64_t{high} << 32) | low;
    return true;
  }
  const std::uint8_t* here() const { return data_ + pos_; }
  std::size_t position() const { return pos_; }
  bool ok() const { return ok_; }

 private:
  bool be(int bytes, std::uint32_t& value) {
    if (static_cast<std::size_t>(bytes) > remaining()) return fail();
    value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | data_[pos_++];
    return true;
  }
  bool fail() {
    ok_ = false;
    return false;
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

struct Mp4Box {
  std::string type;
  const std::uint8_t* payload;
  std::size_t payload_size;
};

// Splits a byte range into its boxes. A size that runs past the range, or is below its own header, ends the
// list as damaged (false); size 0 means "to the end of the range" (ISO/IEC 14496-12, 4.2).
inline bool split_boxes(const std::uint8_t* data, std::size_t size, std::vector<Mp4Box>& boxes) {
  Mp4Cursor cursor(data, size);
  while (cursor.remaining() >= 8) {
    const std::size_t start = cursor.position();
    std::uint32_t size32 = 0, type = 0;
    cursor.u32(size32);
    cursor.u32(type);
    std::uint64_t box_size = size32;
    std::size_t header = 8;
    if (size32 == 1) {
      if (!cursor.u64(box_size)) return false;
      header = 16;
    } else if (size32 == 0) {
      box_size = size - start;
    }
    if (box_size < header || box_size > size - start) return false;
    const char name[4] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type)};
    boxes.push_back({std::string(name, 4), data + start + header, static_cast<std::size_t>(box_size - header)});
    cursor.skip(static_cast<std::size_t>(box_size) - header);
  }
  return true;
}

inline const Mp4Box* find_box(const std::vector<Mp4Box>& boxes, const char* type) {
  for (const Mp4Box& box : boxes)
    if (box.type == type) return &box;
  return nullptr;
}

}  // namespace sorvin::media::detail

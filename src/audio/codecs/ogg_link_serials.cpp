#include "audio/codecs/ogg_link_serials.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "audio/pipeline/audio_file_stream.h"

namespace sorvin {
namespace {

constexpr std::size_t kHeaderBytes = 27;  // up to the lacing value count
constexpr std::size_t kSerialAt = 14;
constexpr std::size_t kChecksumAt = 22;
constexpr std::size_t kSearchChunk = 65536;

struct CrcTable {
  std::array<std::uint32_t, 256> entries{};
  constexpr CrcTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t r = i << 24;
      for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
      entries[i] = r;
    }
  }
};
constexpr CrcTable kCrc;

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Page {
  std::int64_t offset = 0;
  std::int64_t bytes = 0;  // header, lacing values and body (as the header says, also for a cut page)
  std::uint32_t serial = 0;
  std::uint32_t checksum = 0;
  bool begins_stream = false;
};

class PageWalk {
 public:
  explicit PageWalk(TAudioFileStream& stream) : stream_(stream), size_(stream.Size()) {}

  // The page whose header starts at `offset`, when one does and its header lies inside the file.
  bool page_at(std::int64_t offset, Page& page) {
    if (offset < 0 || offset + static_cast<std::int64_t>(kHeaderBytes) > size_) return false;
    std::uint8_t header[kHeaderBytes + 255];
    stream_.Seek(offset, SeekOrigin::soBeginning);
    if (stream_.Read(header, kHeaderBytes) != kHeaderBytes) return false;
    if (std::memcmp(header, "OggS", 4) != 0 || header[4] != 0) return false;
    const std::size_t segments = header[26];
    if (stream_.Read(header + kHeaderBytes, segments) != segments) return false;
    std::int64_t body = 0;
    for (std::size_t i = 0; i < segments; ++i) body += header[kHeaderBytes + i];
    page.offset = offset;
    page.bytes = static_cast<std::int64_t>(kHeaderBytes + segments) + body;
    page.serial = le32(header + kSerialAt);
    page.checksum = le32(header + kChecksumAt);
    page.begins_stream = (header[5] & 0x02) != 0;
    return true;
  }

  // The first whole page from `offset` on whose checksum holds (a page found among other bytes).
  bool find_page(std::int64_t offset, Page& page) {
    std::vector<std::uint8_t> chunk(kSearchChunk + 3);
    for (std::int64_t at = offset; at + static_cast<std::int64_t>(kHeaderBytes) <= size_; at += kSearchChunk) {
      stream_.Seek(at, SeekOrigin::soBeginning);
      const std::size_t got = stream_.Read(chunk.data(), chunk.size());
      for (std::size_t i = 0; i + 4 <= got && i < kSearchChunk; ++i) {
        if (std::memcmp(chunk.data() + i, "OggS", 4) != 0) continue;
        const std::int64_t candidate = at + static_cast<std::int64_t>(i);
        if (page_at(candidate, page) && candidate + page.bytes <= size_ && checksum_holds(page)) return true;
      }
    }
    return false;
  }

  std::int64_t size() const { return size_; }

 private:
  bool checksum_holds(const Page& page) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(page.bytes));
    stream_.Seek(page.offset, SeekOrigin::soBeginning);
    if (stream_.Read(bytes.data(), bytes.size()) != bytes.size()) return false;
    std::memset(bytes.data() + kChecksumAt, 0, 4);
    return ogg_page_crc(bytes.data(), bytes.size()) == page.checksum;
  }

  TAudioFileStream& stream_;
  std::int64_t size_;
};

// The checksum of a page of `bytes` bytes whose serial changed by `difference` (old xor new): with an
// initial value of 0 and no final xor the CRC is linear, and leading zero bytes leave it at 0, so the
// change is the CRC of the four changed bytes followed by the rest of the page as zeros.
std::uint32_t checksum_change(std::uint32_t difference, std::int64_t bytes) {
  const std::uint8_t changed[4] = {static_cast<std::uint8_t>(difference), static_cast<std::uint8_t>(difference >> 8),
                                   static_cast<std::uint8_t>(difference >> 16),
                                   static_cast<std::uint8_t>(difference >> 24)};
  std::uint32_t crc = ogg_page_crc(changed, 4);
  for (std::int64_t i = static_cast<std::int64_t>(kSerialAt) + 4; i < bytes; ++i) crc = crc << 8 ^ kCrc.entries[crc >> 24];
  return crc;
}

}  // namespace

std::uint32_t ogg_page_crc(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  for (std::size_t i = 0; i < size; ++i) crc = crc << 8 ^ kCrc.entries[(crc >> 24) ^ data[i]];
  return crc;
}

OggLinkSerials OggLinkSerials::scan(TAudioFileStream& stream) {
  const std::int64_t resume = stream.Position();
  OggLinkSerials result;
  PageWalk walk(stream);
  std::vector<Page> pages;
  std::set<std::uint32_t> used;
  Page page;
  std::int64_t at = 0;
  while (at < walk.size()) {
    if (!walk.page_at(at, page) && !walk.find_page(at, page)) break;
    pages.push_back(page);
    used.insert(page.serial);
    at = page.offset + page.bytes;  // past the end for a cut last page: the walk ends there
  }
  // Links: each begins at a beginning-of-stream page after one that is not.
  std::set<std::uint32_t> earlier;   // serials of the links before the current one
  std::set<std::uint32_t> current;   // serials of the current link, as in the file
  std::map<std::uint32_t, std::uint32_t> shown;  // the current link's renamed serials
  bool previous_begins = false;
  for (const Page& p : pages) {
    if (p.begins_stream && !previous_begins) {
      earlier.insert(current.begin(), current.end());
      current.clear();
      shown.clear();
    }
    previous_begins = p.begins_stream;
    current.insert(p.serial);
    if (earlier.count(p.serial) == 0) continue;
    auto found = shown.find(p.serial);
    if (found == shown.end()) {
      std::uint32_t fresh = p.serial;
      do {
        ++fresh;
      } while (used.count(fresh) != 0);
      used.insert(fresh);
      found = shown.emplace(p.serial, fresh).first;
    }
    const std::uint32_t seen = found->second;
    result.pages_.push_back({p.offset, seen, p.checksum ^ checksum_change(p.serial ^ seen, p.bytes)});
  }
  stream.Seek(resume, SeekOrigin::soBeginning);
  return result;
}

void OggLinkSerials::patch(std::int64_t offset, std::uint8_t* bytes, std::size_t size) const {
  if (pages_.empty() || size == 0) return;
  const std::int64_t end = offset + static_cast<std::int64_t>(size);
  auto page = std::lower_bound(pages_.begin(), pages_.end(), offset - static_cast<std::int64_t>(kChecksumAt + 4),
                               [](const RenamedPage& p, std::int64_t value) { return p.offset < value; });
  for (; page != pages_.end() && page->offset < end; ++page) {
    const auto put = [&](std::size_t field_at, std::uint32_t value) {
      for (std::size_t i = 0; i < 4; ++i) {
        const std::int64_t byte = page->offset + static_cast<std::int64_t>(field_at + i);
        if (byte >= offset && byte < end) bytes[byte - offset] = static_cast<std::uint8_t>(value >> (8 * i));
      }
    };
    put(kSerialAt, page->serial);
    put(kChecksumAt, page->checksum);
  }
}

std::uint32_t OggLinkSerials::seen_serial(std::int64_t page_offset, std::uint32_t serial) const {
  const auto page = std::lower_bound(pages_.begin(), pages_.end(), page_offset,
                                     [](const RenamedPage& p, std::int64_t value) { return p.offset < value; });
  return page != pages_.end() && page->offset == page_offset ? page->serial : serial;
}

}  // namespace sorvin

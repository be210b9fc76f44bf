// ogg_link_serials.h: the links of a chained Ogg file told apart whatever their serial numbers.
// libvorbisfile tells one link from the next by its serial number only, so files joined end to end (`cat
// a.ogg a.ogg`: every copy of one file carries the same serial) read as one link whose length is the last
// copy's, and a serial that comes back later in the chain ends the bisection of the links early. Here a
// link begins at every beginning-of-stream page that follows a page that is not one (the pages of the
// streams multiplexed into one link all begin it), and a link whose serial an earlier link had already
// used is shown to the library under a serial number of its own that no page of the file carries: the
// scan notes those pages, and patch() rewrites their serial and checksum in the bytes the library reads
// (the checksum by the CRC's linearity, without reading the page's body).
//
// Scanning walks the page headers (27 bytes plus the lacing values per page) and skips the bodies; bytes
// between pages (damage) are searched for the next page, which is taken only when its checksum holds, so
// that a capture pattern inside packet data is never patched. The stream's position is restored.
// Threads: one caller at a time; patch() and seen_serial() are const. Failure: the stream's own errors
// (a read error) propagate; an unreadable layout just leaves the pages unrenamed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvin {

class TAudioFileStream;

class OggLinkSerials {
 public:
  OggLinkSerials() = default;
  // The stream must be seekable with a known size.
  static OggLinkSerials scan(TAudioFileStream& stream);

  // Whether any page is shown under another serial number.
  bool renames() const { return !pages_.empty(); }
  // `bytes` were just read from the stream at `offset`: the renamed pages' serials and checksums among
  // them become what the library is to see.
  void patch(std::int64_t offset, std::uint8_t* bytes, std::size_t size) const;
  // The serial the library sees for the page at `page_offset`, which carries `serial` in the file.
  std::uint32_t seen_serial(std::int64_t page_offset, std::uint32_t serial) const;

 private:
  struct RenamedPage {
    std::int64_t offset = 0;
    std::uint32_t serial = 0;    // as seen
    std::uint32_t checksum = 0;  // as seen
  };
  std::vector<RenamedPage> pages_;  // in file order
};

// The Ogg page checksum (CRC-32, polynomial 0x04C11DB7, not reflected, initial value 0, no final xor)
// of `size` bytes, carried on from `crc`.
std::uint32_t ogg_page_crc(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace sorvin

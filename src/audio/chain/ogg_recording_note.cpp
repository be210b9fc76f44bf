/*
 * Finds the last usable page of an Ogg Vorbis recording that was cut short and marks it as the end
 * of the stream. note_ogg_recording writes a job record under a fixed prefix, and mend_noted_oggs
 * takes those records and passes each regular file to repair_ogg_end. repair_ogg_end walks the
 * pages from offset 0 with read_page, which checks the capture pattern, the version, the length
 * against the file size, and the CRC. It keeps the last page of the first page's serial that has a
 * granule position set, cuts the file behind it, and rewrites that page's header with the
 * end-of-stream flag and a new checksum.
 */
#include "audio/chain/ogg_recording_note.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "audio/chain/ogg_page_writer.h"
#include "audio/codecs/ogg_link_serials.h"

namespace sorvin {

namespace {

// The same prefix both writes and takes the notes, so the two must match.
constexpr std::string_view kRecordingPrefix = "Sorvin4OggRecording-";

// The page layout of RFC 3533: capture pattern, version, header type, granule position, serial number,
// page sequence number, checksum, segment count, then the segment table and the body.
constexpr std::size_t kPageHeaderBytes = 27;
constexpr std::size_t kChecksumOffset = 22;
constexpr std::size_t kSegmentCountOffset = 26;
constexpr std::uint8_t kEndOfStream = 0x04;

// Ogg stores its numbers little-endian.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int64_t le64(const std::uint8_t* p) {
  return static_cast<std::int64_t>(le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

void put_le32(std::uint8_t* p, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Short reads are continued and EINTR is retried; the end of the file (0) or an error gives false.
bool read_at(int fd, std::uint8_t* buffer, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, buffer + done, count - done, offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool write_at(int fd, const std::uint8_t* data, std::size_t count, std::int64_t offset) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, data + done, count - done, offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// One whole page read from the file, its checksum right.
struct Page {
  std::vector<std::uint8_t> bytes;
  std::uint8_t type() const { return bytes[5]; }
  std::int64_t granule() const { return le64(&bytes[6]); }
  std::uint32_t serial() const { return le32(&bytes[14]); }
  std::size_t body_offset() const { return kPageHeaderBytes + bytes[kSegmentCountOffset]; }
};

// The page at `offset`, or false when none whole and intact begins there.
bool read_page(int fd, std::int64_t offset, std::int64_t file_size, Page& page) {
  // Each part's length is checked against the file size before it is read, so a page the kill cut
  // short gives false instead of a partial read.
  if (file_size - offset < static_cast<std::int64_t>(kPageHeaderBytes)) return false;
  page.bytes.resize(kPageHeaderBytes);
  if (!read_at(fd, page.bytes.data(), kPageHeaderBytes, offset)) return false;
  // The capture pattern and the stream structure version, which must be 0.
  if (std::memcmp(page.bytes.data(), "OggS", 4) != 0 || page.bytes[4] != 0) return false;
  const std::size_t segments = page.bytes[kSegmentCountOffset];
  if (file_size - offset < static_cast<std::int64_t>(kPageHeaderBytes + segments)) return false;
  page.bytes.resize(kPageHeaderBytes + segments);
  if (!read_at(fd, page.bytes.data() + kPageHeaderBytes, segments, offset + kPageHeaderBytes)) return false;
  std::size_t body = 0;
  // The body length is the sum of the lacing values: segments 255, 255 and 10 give 520 bytes.
  for (std::size_t i = 0; i < segments; ++i) body += page.bytes[kPageHeaderBytes + i];
  const std::size_t whole = kPageHeaderBytes + segments + body;
  if (file_size - offset < static_cast<std::int64_t>(whole)) return false;
  page.bytes.resize(whole);
  if (!read_at(fd, page.bytes.data() + kPageHeaderBytes + segments, body, offset + kPageHeaderBytes + segments))
    return false;
  const std::uint32_t stored = le32(&page.bytes[kChecksumOffset]);
  // The CRC is computed with the checksum field zeroed, then the stored bytes are put back.
  put_le32(&page.bytes[kChecksumOffset], 0);
  const bool intact = ogg_page_crc(page.bytes.data(), page.bytes.size()) == stored;
  put_le32(&page.bytes[kChecksumOffset], stored);
  return intact;
}

// The sample rate of a first page that holds a Vorbis identification header; 0 otherwise.
std::uint32_t identification_rate(const Page& page) {
  const std::size_t at = page.body_offset();
  return vorbis_identification_rate(page.bytes.data() + at, page.bytes.size() - at);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

JobRecord note_ogg_recording(const std::string& record_folder, const std::string& file) {
  return JobRecord::create(record_folder, kRecordingPrefix, random_token(), file);
}

OggRepair repair_ogg_end(const std::string& path) {
  OggRepair repair;
  // With O_NOFOLLOW a symbolic link is not opened, and fstat on the open descriptor confirms a
  // regular file.
  const Descriptor fd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return repair;
  const std::int64_t size = info.st_size;
  Page page;
  // The first page must carry the beginning-of-stream flag (0x02) and an identification header;
  // otherwise is_ogg stays false.
  if (!read_page(fd.get(), 0, size, page) || (page.type() & 0x02) == 0) return repair;
  repair.sample_rate = identification_rate(page);
  if (repair.sample_rate == 0) return repair;
  repair.is_ogg = true;
  const std::uint32_t serial = page.serial();
  // The last page that completes a packet (its granule position is set): pages behind it hold only the
  // first pieces of a packet the kill cut short, which no player can use.
  Page kept = page;
  std::int64_t kept_offset = 0;
  std::int64_t offset = static_cast<std::int64_t>(page.bytes.size());
  std::int64_t kept_end = offset;
  // The walk ends at a page flagged end of stream, at the first page that is not whole and intact,
  // or at a page of another serial; a granule of -1 means no packet ends on that page.
  while ((page.type() & kEndOfStream) == 0 && read_page(fd.get(), offset, size, page) && page.serial() == serial) {
    if (page.granule() != -1) {
      kept = page;
      kept_offset = offset;
      kept_end = offset + static_cast<std::int64_t>(page.bytes.size());
    }
    offset += static_cast<std::int64_t>(page.bytes.size());
  }
  // When no later page completes a packet, the first page is kept, and its granule is used.
  repair.samples = kept.granule();
  // A stream that ended (the recording was closed before the kill) is whole: nothing behind it is cut.
  if ((kept.type() & kEndOfStream) != 0) return repair;
  if (kept_end < size) {
    // A failed truncation returns with changed still false and no flag set.
    if (::ftruncate(fd.get(), kept_end) != 0) return repair;
    repair.changed = true;
  }
  kept.bytes[5] = static_cast<std::uint8_t>(kept.type() | kEndOfStream);
  put_le32(&kept.bytes[kChecksumOffset], 0);
  put_le32(&kept.bytes[kChecksumOffset], ogg_page_crc(kept.bytes.data(), kept.bytes.size()));
  // Only the type byte and the checksum changed, and both lie within the first 27 bytes, so only
  // the header is written back.
  if (!write_at(fd.get(), kept.bytes.data(), kPageHeaderBytes, kept_offset)) return repair;
  repair.changed = true;
  (void)::fdatasync(fd.get());
  return repair;
}

std::vector<MendedOgg> mend_noted_oggs(const std::string& record_folder) {
  std::vector<MendedOgg> mended;
  take_job_records(record_folder, kRecordingPrefix, [&](const std::string&, const std::string& path) {
    struct stat info {};
    // lstat skips a noted link; an empty path is skipped, and a file that is not Ogg Vorbis is
    // left out of the result.
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    const OggRepair repair = repair_ogg_end(path);
    if (repair.is_ogg) mended.push_back({path, repair});
  });
  return mended;
}

}  // namespace sorvin

#include "burner/engine/source_digests.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "burner/engine/drive_commands.h"
#include "burner/engine/drive_waits.h"
#include "burner/engine/engine_errors.h"
#include "burner/engine/md5_stream.h"

namespace sorvin::burner {
namespace {

constexpr std::uint32_t kPieceBytes = 65536;

// An open source file, closed when the owner goes.
class SourceFile {
 public:
  explicit SourceFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) open_error_ = errno;
  }
  ~SourceFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int open_error() const { return open_error_; }
  // Up to `count` bytes (fewer only at the end of the file); -1 on a read error (read_error() says which).
  std::int64_t read_piece(std::uint8_t* data, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
      const ssize_t n = ::read(fd_, data + got, count - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read_error_ = errno;
        return -1;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(got);
  }
  int read_error() const { return read_error_; }

 private:
  int fd_;
  int open_error_ = 0;
  int read_error_ = 0;
};

VerifyResult source_failure(VerifyFailure failure, int error) {
  return {failure, error != 0 ? std::string(std::strerror(error)) : std::string()};
}

// What the failed read of sectors first..last was, in words: the drive's sense with the block it names, or
// what failed on the way. The caller holds the device's CommandLock.
std::string disc_read_failure(const TSCSIDevice& device, std::uint32_t first, std::uint32_t last) {
  std::string text = "reading sectors " + std::to_string(first) + " to " + std::to_string(last) + " failed";
  if (device.LastTransportFault.error != 0) return text + " (" + device.LastTransportFault.text + ")";
  if (const std::uint32_t sense = last_sense_code(device); sense != 0) {
    return text + " (" + sense_description(sense, sense_information_block(device.LastSenseInfo)) + ")";
  }
  return text;
}

// Adds the rest of the source to the digest; false on a read error or an abort after a full piece.
bool digest_rest(TCDFiles& files, SourceFile& source, TMD5Stream& md5, std::vector<std::uint8_t>& buffer,
                 std::atomic<std::uint32_t>* progress, bool& any_bytes) {
  for (;;) {
    const std::int64_t got = source.read_piece(buffer.data(), kPieceBytes);
    if (got < 0) return false;
    if (got > 0) {
      md5.Write(buffer.data(), static_cast<std::size_t>(got));
      any_bytes = true;
    }
    if (progress) *progress += Sectors(got);
    if (got < kPieceBytes) return true;
    if (files.Aborted.load()) return false;
  }
}

}  // namespace

std::string source_digest(TCDFiles& files, const std::string& path, std::vector<std::uint8_t>& buffer,
                          std::atomic<std::uint32_t>* progress) {
  SourceFile source(path);
  if (!source.is_open()) return std::string();
  TMD5Stream md5;
  bool any_bytes = false;
  return digest_rest(files, source, md5, buffer, progress, any_bytes) ? md5.GetDigestString() : std::string();
}

DiscFileCheck check_disc_file(TCDFiles& files, TSCSIDevice& device, const std::string& path, std::int64_t size,
                              std::uint32_t first_sector, DiscFileBuffers& buffers,
                              std::atomic<std::uint32_t>& progress) {
  DiscFileCheck check;
  SourceFile source(path);
  if (!source.is_open()) {
    progress += Sectors(size);
    check.result = source_failure(VerifyFailure::SourceUnopenable, source.open_error());
    return check;
  }
  TMD5Stream md5;
  bool same = true;
  bool disc_readable = true;
  std::string unreadable;  // why the disc could not be read, where
  bool source_ended = false;
  std::uint64_t left = static_cast<std::uint64_t>(size);
  std::uint32_t sector = first_sector;
  while (left > 0) {
    const auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kPieceBytes));
    const std::int64_t got = source.read_piece(buffers.source.data(), piece);
    if (got < 0) {
      if (disc_readable) progress += Sectors(static_cast<std::int64_t>(left));
      check.result = source_failure(VerifyFailure::SourceUnreadable, source.read_error());
      return check;
    }
    md5.Write(buffers.source.data(), static_cast<std::size_t>(got));
    if (disc_readable) {
      const std::uint32_t sectors = Sectors(piece);
      bool read = false;
      {
        std::lock_guard lock(device.CommandLock);
        read = Read10(device, sector, static_cast<std::uint16_t>(sectors), buffers.disc.data());
        if (!read) unreadable = disc_read_failure(device, sector, sector + sectors - 1);
      }
      if (read) {
        progress += sectors;
        same = same && got == piece && std::memcmp(buffers.source.data(), buffers.disc.data(), piece) == 0;
      } else {
        progress += Sectors(static_cast<std::int64_t>(left));
        disc_readable = false;
      }
      sector += sectors;
    }
    left -= piece;
    if (got < piece) {
      // The source is shorter than the file on the disc: what is left there is not read.
      if (disc_readable && left > 0) progress += Sectors(static_cast<std::int64_t>(left));
      same = false;
      source_ended = true;
      break;
    }
    if (files.Aborted.load() && left > 0) return check;
  }
  // A source that has grown since the burn holds bytes the disc does not; its digest covers them all.
  bool longer = false;
  if (!source_ended && !digest_rest(files, source, md5, buffers.source, nullptr, longer)) {
    if (source.read_error() != 0) check.result = source_failure(VerifyFailure::SourceUnreadable, source.read_error());
    return check;
  }
  check.source_hash = md5.GetDigestString();
  check.failed = !same || longer || !disc_readable;
  if (!disc_readable) {
    check.result = {VerifyFailure::DiscUnreadable, std::move(unreadable)};
  } else if (check.failed) {
    check.result = {VerifyFailure::Changed, {}};
  } else {
    check.result = {};
  }
  return check;
}

}  // namespace sorvin::burner

#include "audio/chain/ogg_page_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>

#include "platform/fs/file_utils.h"
#include "platform/text/number_text.h"

namespace sorvin {

int next_ogg_serial() {
  static std::mutex lock;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard guard(lock);
  return std::uniform_int_distribution<int>(0, 999'999)(generator);
}

OggPageWriter::OggPageWriter(const VorbisChainApi& api, const std::string& file_name, int serial)
    : api_(api), file_name_(file_name), serial_(serial) {
  if (!file_name_.empty()) {
    fd_ = ::open(file_name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      const int error = errno;
      throw std::runtime_error(Format("Cannot create %s.", file_name_.c_str()) + " (" +
                               CreateFailureReason(file_name_, error) + ")");
    }
  }
  stream_.reset(DLL_GetOggStreamStateStruct());
  page_.reset(DLL_Getogg_pageStruct());
  if (api_.ogg.stream_init(stream_.get(), serial_) != 0) {
    close_file();
    throw std::runtime_error("ogg_stream_init failed.");
  }
  stream_ready_ = true;
}

OggPageWriter::~OggPageWriter() {
  close_file();
  if (stream_ready_) api_.ogg.stream_clear(stream_.get());
}

void OggPageWriter::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void OggPageWriter::write_bytes(const unsigned char* data, long size) {
  while (size > 0 && fd_ >= 0) {
    const ssize_t written = ::write(fd_, data, static_cast<std::size_t>(size));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written == 0 ? ENOSPC : errno;
      failed_ = true;
      close_file();
      throw std::runtime_error(Format("Can't write file : %s .", file_name_.c_str()) + " (" + std::strerror(error) + ")");
    }
    data += written;
    size -= written;
  }
}

void OggPageWriter::write_page(const ogg_page& page) {
  write_bytes(page.header, page.header_len);
  write_bytes(page.body, page.body_len);
  const std::int64_t granule = api_.ogg.page_granulepos(const_cast<ogg_page*>(&page));
  if (granule >= 0) written_granule_ = granule;
}

void OggPageWriter::add_packet(ogg_packet& packet) {
  if (failed_ || finished_ || !stream_ready_) return;
  if (packets_ == 0)
    sample_rate_ = vorbis_identification_rate(packet.packet, static_cast<std::size_t>(std::max(packet.bytes, 0L)));
  if (api_.ogg.stream_packetin(stream_.get(), &packet) != 0) throw std::runtime_error("ogg_stream_packetin failed.");
  ++packets_;
  if (packets_ == 3) {
    // The headers end their own page: audio begins on a fresh one, as players expect.
    while (api_.ogg.stream_flush(stream_.get(), page_.get()) != 0) write_page(*page_);
    return;
  }
  while (api_.ogg.stream_pageout(stream_.get(), page_.get()) != 0) {
    write_page(*page_);
    if (api_.ogg.page_eos(page_.get()) != 0) return;
  }
  // libogg fills a page to about 4 KiB, which a recording reaches only every second or more: pages are
  // forced out once they hold half a second, so a program that is killed loses no more than that.
  if (packets_ > 3 && packet.granulepos >= 0 && sample_rate_ > 0 &&
      packet.granulepos - written_granule_ >= static_cast<std::int64_t>(sample_rate_ * kMaxPageMs / 1000)) {
    while (api_.ogg.stream_flush(stream_.get(), page_.get()) != 0) write_page(*page_);
  }
}

void OggPageWriter::sync() {
  if (fd_ >= 0) ::fsync(fd_);
}

void OggPageWriter::finish() {
  if (finished_) return;
  finished_ = true;
  if (!failed_ && stream_ready_) {
    while (api_.ogg.stream_flush(stream_.get(), page_.get()) != 0) write_page(*page_);
  }
  if (fd_ >= 0) {
    const int fd = fd_;
    fd_ = -1;
    // The recording is the user's file itself: on the disk before it counts as finished; a disk that
    // reports a failed write only at the sync or the close fails it.
    int error = ::fdatasync(fd) != 0 ? errno : 0;
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0 && !failed_) {
      failed_ = true;
      throw std::runtime_error(Format("Can't write file : %s .", file_name_.c_str()) + " (" + std::strerror(error) + ")");
    }
  }
}

std::uint32_t vorbis_identification_rate(const unsigned char* packet, std::size_t size) {
  // The identification header: type 1, "vorbis", version (4 bytes), channels (1), rate (4, little-endian).
  static constexpr unsigned char kMagic[] = {1, 'v', 'o', 'r', 'b', 'i', 's'};
  if (packet == nullptr || size < 16 || std::memcmp(packet, kMagic, sizeof kMagic) != 0) return 0;
  const unsigned char* rate = packet + 12;
  return static_cast<std::uint32_t>(rate[0]) | static_cast<std::uint32_t>(rate[1]) << 8 |
         static_cast<std::uint32_t>(rate[2]) << 16 | static_cast<std::uint32_t>(rate[3]) << 24;
}

}  // namespace sorvin

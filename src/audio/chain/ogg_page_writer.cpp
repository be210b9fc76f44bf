#include "audio/chain/ogg_page_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <stdexcept>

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
    if (fd_ < 0) throw std::runtime_error(Format("Cannot create %s.", file_name_.c_str()));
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
}

void OggPageWriter::add_packet(ogg_packet& packet) {
  if (failed_ || finished_ || !stream_ready_) return;
  if (api_.ogg.stream_packetin(stream_.get(), &packet) != 0) throw std::runtime_error("ogg_stream_packetin failed.");
  ++packets_;
  if (packets_ == 3) {
    // The headers end their own page: audio begins on a fresh one, as players expect.
    while (api_.ogg.stream_flush(stream_.get(), page_.get()) != 0) write_page(*page_);
    return;
  }
  while (api_.ogg.stream_pageout(stream_.get(), page_.get()) != 0) {
    write_page(*page_);
    if (api_.ogg.page_eos(page_.get()) != 0) break;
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
    if (::close(fd) != 0 && !failed_) {
      const int error = errno;
      failed_ = true;
      throw std::runtime_error(Format("Can't write file : %s .", file_name_.c_str()) + " (" + std::strerror(error) + ")");
    }
  }
}

}  // namespace sorvin

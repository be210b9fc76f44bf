#include "audio/chain/ogg_packet_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "platform/text/number_text.h"

namespace sorvin {

std::unique_ptr<OggPacketFile> OggPacketFile::open(const VorbisChainApi& api, const std::string& file_name,
                                                   int read_size) {
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(Format("Can't open file : %s .", file_name.c_str()));
  // The object owns fd from here: a refused open frees the file and the libogg records with it.
  std::unique_ptr<OggPacketFile> file(new OggPacketFile(api, fd, read_size));
  file->count_packets();
  return file;
}

OggPacketFile::OggPacketFile(const VorbisChainApi& api, int fd, int read_size)
    : api_(api), fd_(fd), read_size_(read_size > 0 ? read_size : 1) {
  sync_.reset(DLL_Getogg_sync_stateStruct());
  stream_.reset(DLL_GetOggStreamStateStruct());
  page_.reset(DLL_Getogg_pageStruct());
  api_.ogg.sync_init(sync_.get());
  sync_ready_ = true;
  api_.ogg.stream_init(stream_.get(), -1);
  stream_ready_ = true;
}

OggPacketFile::~OggPacketFile() {
  if (stream_ready_) api_.ogg.stream_clear(stream_.get());
  if (sync_ready_) api_.ogg.sync_clear(sync_.get());
  if (fd_ >= 0) ::close(fd_);
}

bool OggPacketFile::read_more() {
  char* buffer = api_.ogg.sync_buffer(sync_.get(), read_size_);
  if (buffer == nullptr) return false;
  ssize_t got;
  do {
    got = ::read(fd_, buffer, static_cast<std::size_t>(read_size_));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return false;
  api_.ogg.sync_wrote(sync_.get(), static_cast<long>(got));
  return true;
}

bool OggPacketFile::next_page() {
  for (;;) {
    const int result = api_.ogg.sync_pageout(sync_.get(), page_.get());
    if (result > 0) return true;
    // -1: bytes skipped to find the next page; read on.
    if (result < 0) continue;
    if (!read_more()) return false;
  }
}

bool OggPacketFile::take_page() {
  const bool begins = api_.ogg.page_bos(page_.get()) != 0;
  // A beginning-of-stream page after one that is not begins the next link, whatever its serial: files
  // joined end to end share theirs. (The beginning pages of streams multiplexed into one link all come
  // first in it, one after the other.)
  if (begins && (link_ended_ || after_plain_page_)) {
    serial_ = api_.ogg.page_serialno(page_.get());
    api_.ogg.stream_reset_serialno(stream_.get(), serial_);
    ++link_;
    link_ended_ = false;
  }
  after_plain_page_ = !begins;
  if (api_.ogg.stream_pagein(stream_.get(), page_.get()) != 0) return false;
  link_ended_ = api_.ogg.page_eos(page_.get()) != 0;
  return true;
}

void OggPacketFile::count_packets() {
  bool first = true;
  while (next_page()) {
    if (first) {
      first_serial_ = serial_ = api_.ogg.page_serialno(page_.get());
      api_.ogg.stream_reset_serialno(stream_.get(), serial_);
      first = false;
    }
    if (!take_page()) throw std::runtime_error("ogg_stream_pagein failed.");
    ogg_packet packet{};
    while (api_.ogg.stream_packetout(stream_.get(), &packet) != 0) ++length_;
  }
  links_ = link_ + 1;
  rewind();
}

void OggPacketFile::rewind() {
  ::lseek(fd_, 0, SEEK_SET);
  api_.ogg.sync_reset(sync_.get());
  serial_ = first_serial_;
  api_.ogg.stream_reset_serialno(stream_.get(), serial_);
  link_ = 0;
  link_ended_ = false;
  after_plain_page_ = false;
}

OggPacketFile::Next OggPacketFile::next(ogg_packet& packet) {
  for (;;) {
    const int result = api_.ogg.stream_packetout(stream_.get(), &packet);
    if (result > 0) return Next::Packet;
    if (result < 0) return Next::Gap;
    if (!next_page()) return Next::End;
    if (!take_page()) return Next::Refused;
  }
}

}  // namespace sorvin

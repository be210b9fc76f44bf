// ogg_page_writer.h: one ".ogg" file being written from Vorbis packets, the engine inside TSigOggLogger.
// The constructor creates the file (an existing one is replaced) and one logical stream with the given
// serial number; add_packet() feeds libogg and writes every page it completes, header before body. The page
// that ends the third header packet is flushed, so audio starts on a fresh page and the header pages carry
// granule position 0. Audio pages are written once they hold half a second (kMaxPageMs of the stream's
// rate), so a killed recording keeps all but its last half second. finish() forces out the remaining
// pages, puts the file on the disk and closes it.
// Errors (std::runtime_error with the user's text): "Cannot create %s." with the reason (the missing folder
// named) from the constructor; "Can't write file : %s ." with the reason from a page write, the sync or the
// close. After an error the writer only closes.
// Thread: one caller at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/chain/vorbis_chain_library.h"

namespace sorvin {

class OggPageWriter {
 public:
  // An empty file_name makes pages without writing them.
  OggPageWriter(const VorbisChainApi& api, const std::string& file_name, int serial);
  ~OggPageWriter();  // closes without flushing when finish() was not called
  OggPageWriter(const OggPageWriter&) = delete;
  OggPageWriter& operator=(const OggPageWriter&) = delete;

  void add_packet(ogg_packet& packet);
  void finish();  // once; later packets are ignored
  // Asks the system to put the written pages on disk (no effect without a file).
  void sync();

  std::int32_t packets() const { return packets_; }
  const std::string& file_name() const { return file_name_; }
  int serial() const { return serial_; }

 private:
  void write_page(const ogg_page& page);
  void write_bytes(const unsigned char* data, long size);
  void close_file();

  VorbisChainApi api_;
  std::string file_name_;
  int serial_;
  int fd_ = -1;
  ChainRecord<ogg_stream_state> stream_;
  ChainRecord<ogg_page> page_;
  bool stream_ready_ = false;
  bool failed_ = false;
  bool finished_ = false;
  std::int32_t packets_ = 0;
  std::uint32_t sample_rate_ = 0;     // from the identification header; 0: pages only as libogg fills them
  std::int64_t written_granule_ = 0;  // granule position of the last page written
};

// The longest stretch of audio an Ogg recording holds back from its file, in ms.
inline constexpr std::int64_t kMaxPageMs = 500;

// The sample rate a Vorbis identification header packet of `size` bytes gives; 0 for any other packet.
std::uint32_t vorbis_identification_rate(const unsigned char* packet, std::size_t size);

// A serial number from 0 to 999,999 from the one process-wide generator.
int next_ogg_serial();

}  // namespace sorvin

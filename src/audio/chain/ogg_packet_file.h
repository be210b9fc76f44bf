// ogg_packet_file.h: an ".ogg" file read packet by packet with libogg, the engine inside TSigOggPlayer.
// open() counts the packets of the file's logical stream once (a gap counts as one), then rewinds;
// next() gives the following packet. One logical stream is played at a time: the links of a chained file
// (a stream that begins after the one before has ended, or whose beginning page follows pages that are
// not beginning pages, whatever its serial number) one after the other; a page of another stream
// while one runs (streams multiplexed side by side) makes open() fail with "ogg_stream_pagein failed.";
// met while playing, such a page ends the step with Next::Refused. Damaged bytes are skipped as libogg
// resynchronises.
// Errors: "Can't open file : %s ." (std::runtime_error) when the file cannot be opened; the binding's error
// when the library is missing. Thread: one caller at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "audio/chain/vorbis_chain_library.h"

namespace sorvin {

class OggPacketFile {
 public:
  enum class Next {
    Packet,   // `packet` holds the next packet (its memory lives until the next call)
    Gap,      // libogg found packets missing: one position step, nothing to send
    Refused,  // a page libogg refused (another logical stream): nothing this step
    End,      // the end of the file
  };

  // read_size: bytes read from the file per read (at least 1).
  static std::unique_ptr<OggPacketFile> open(const VorbisChainApi& api, const std::string& file_name,
                                             int read_size);
  ~OggPacketFile();
  OggPacketFile(const OggPacketFile&) = delete;
  OggPacketFile& operator=(const OggPacketFile&) = delete;

  Next next(ogg_packet& packet);
  // Back to the file's first packet.
  void rewind();

  std::int64_t length() const { return length_; }  // packets, gaps included
  int serial() const { return serial_; }        // of the link being played
  // The link being played is the file's last (its end-of-stream packet ends the file).
  bool in_last_link() const { return link_ + 1 >= links_; }

 private:
  OggPacketFile(const VorbisChainApi& api, int fd, int read_size);
  // Reads more bytes into the sync state: false at the end of the file (or a read error).
  bool read_more();
  // The next complete page into page_: false at the end of the file.
  bool next_page();
  // Puts page_ into the stream state, moving on to the next link at the first page of a stream that
  // begins after the current one has ended; false when libogg refuses the page.
  bool take_page();
  void count_packets();

  VorbisChainApi api_;
  int fd_;
  int read_size_;
  ChainRecord<ogg_sync_state> sync_;
  ChainRecord<ogg_stream_state> stream_;
  ChainRecord<ogg_page> page_;
  bool sync_ready_ = false;
  bool stream_ready_ = false;
  std::int64_t length_ = 0;
  int serial_ = -1;
  int first_serial_ = -1;
  int links_ = 1;
  int link_ = 0;
  bool link_ended_ = false;  // the current link's last page has been taken
  bool after_plain_page_ = false;  // the page taken last did not begin a stream
};

}  // namespace sorvin

// asf_header.h: our own reader of an ASF (Windows Media) file's header object: the file properties
// (play duration, preroll), the audio streams' wave formats, the Content Description and Extended Content
// Description attributes, and whether the file carries a Content Encryption or Extended Content
// Encryption object (protected content).
//
// Attributes are named as the Windows Media attribute names: "Title", "Author", "Copyright",
// "Description", "Rating" from the Content Description; every Extended Content Description item by its own
// name ("WM/AlbumTitle", "WM/Genre", "WM/Track", "WM/Year", "IsVBR", ...); "Duration" (100-ns units, the
// play duration minus the preroll) and "Bitrate" (bits per second) from the file's properties and streams.
// Empty texts are not listed.
//
// Failure: read_asf_header returns false for bytes that are not an ASF header; every object size, count
// and length is checked against the bytes that remain, so a lying header never reads out of bounds.
// Threads: plain data; no shared state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/media/media_source.h"

namespace sorvin::media {

struct AsfAttribute {
  bool is_text = false;
  std::string text;         // UTF-8, for text attributes
  std::int64_t number = 0;  // for BOOL, DWORD, QWORD and WORD attributes
};

struct AsfAudioStream {
  int number = 0;  // the ASF stream number (1..127)
  std::uint16_t format_tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t bytes_per_second = 0;
  std::uint16_t bits_per_sample = 0;
};

struct AsfHeader {
  std::int64_t play_duration = 0;  // 100-ns units
  std::int64_t preroll_ms = 0;
  std::uint32_t max_bitrate = 0;
  // Where the data object says its packets end (header and data object together), -1 when the file
  // does not say (a data object of size 0, as a live stream writes it).
  std::int64_t data_end = -1;
  bool is_protected = false;
  std::vector<AsfAudioStream> audio_streams;
  std::map<std::string, AsfAttribute> attributes;

  // "Duration", "Bitrate" and the texts as attributes; false when the file has none of that name.
  bool attribute(const std::string& name, AsfAttribute& value) const;
};

// True when the bytes start with the ASF header object's identifier.
bool is_asf(const std::uint8_t* data, std::size_t size);

// Parses a whole header object (the bytes from the file's start, at least the header's own size).
bool parse_asf_header(const std::uint8_t* data, std::size_t size, AsfHeader& header);

// Reads the header object from the source's start (at most 16 MiB), parses it and reads the size of the
// data object behind it; the source is left at an unspecified position.
bool read_asf_header(MediaSource& source, AsfHeader& header);

}  // namespace sorvin::media

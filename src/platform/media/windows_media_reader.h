// windows_media_reader.h: the reading functions of the Windows Media stand-in (`lwma_reader_*`), over a
// reader record. A record reads one file: ASF (WMA) through FFmpeg, or MP3 through libmpg123; the outputs,
// formats and attributes are those the Windows Media runtime would offer (detail/runtime_reader.h), and
// the output and format are chosen by the runtime selection rules in lwma_reader_init.
//
// Ownership: the record borrows the stream for as long as it holds a reader; lwma_reader_free releases
// everything. Data handed out by lwma_reader_get_data stays valid until the next call.
// Threads: one thread at a time per record.
// Failure: a file that cannot be read leaves the record without a reader (`reader` null), a file with no
// acceptable format without `has_audio`; a header field outside what the format allows raises
// std::runtime_error naming it (lwma_reader_init); a read error of the stream is raised (the stream's
// exception) by lwma_reader_init, lwma_reader_get_data and the seeks. Damaged data is read past where
// the decoder can; the record's `damage` says where it lies.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/detail/runtime_reader.h"
#include "platform/media/media_source.h"

namespace sorvin::media {

struct wma_sync_reader {
  MediaSource* AudioStream = nullptr;
  std::unique_ptr<detail::RuntimeReader> reader;
  const std::uint8_t* buffer = nullptr;  // the current decoded block; null when none is held
  std::size_t buffer_length = 0;
  std::uint32_t offset = 0;  // bytes of buffer already handed out
  std::uint16_t stream = 0;
  std::uint32_t output = 0;
  bool has_audio = false;
  bool is_protected = false;
  std::int32_t channels = 0;
  std::uint32_t SampleRate = 0;
  std::int32_t BitsPerSample = 0;
  std::int64_t duration = 0;  // "Duration" in 100-ns units, 0 when absent
  // The sample frames a decode of the chosen format delivers, else -1, and the first damage that decode
  // met (where the file holds less than it should).
  std::int64_t total_samples = -1;
  StreamDamage damage;
  // The frames the file's own header announces, beside "Duration" (an MP3 file's Info tag); -1 none.
  std::int64_t announced_samples = -1;
};

// Speakers: 0 for the stream's own layout at most stereo, 6 or 8 for that many channels, -1 for the most
// the file offers.
void lwma_reader_init(wma_sync_reader& reader, MediaSource& Stream, bool Discrete, std::int8_t Speakers);
// Hundredths of a second: Round(duration / 100,000).
std::uint32_t lwma_reader_get_duration(const wma_sync_reader& reader);
void lwma_reader_get_audio_properties(const wma_sync_reader& reader, std::uint32_t& Channels,
                                      std::uint16_t& BitsPerSample, std::uint32_t& SampleRate);
std::string lwma_reader_get_author(wma_sync_reader& reader);
std::string lwma_reader_get_title(wma_sync_reader& reader);
std::string lwma_reader_get_album(wma_sync_reader& reader);
std::string lwma_reader_get_genre(wma_sync_reader& reader);
// The number attribute "WM/GenreID" (an MP3 file's ID3v1 genre byte, 0 to 254); -1 when absent.
int lwma_reader_get_genre_id(wma_sync_reader& reader);
std::string lwma_reader_get_track(wma_sync_reader& reader);
std::string lwma_reader_get_year(wma_sync_reader& reader);
std::string lwma_reader_get_copyright(wma_sync_reader& reader);
std::uint32_t lwma_reader_get_bitrate(wma_sync_reader& reader);
bool lwma_reader_get_is_vbr(wma_sync_reader& reader);
std::uint32_t lwma_reader_get_format_count(wma_sync_reader& reader, bool Discrete);
// Zeros for an index the output does not offer.
WaveFormat lwma_reader_get_format(wma_sync_reader& reader, bool Discrete, std::uint32_t Index);
void lwma_reader_set_format(wma_sync_reader& reader, bool Discrete, std::uint32_t Index);
// Moves to t hundredths of a second; false when the reader cannot seek.
bool lwma_reader_seek(wma_sync_reader& reader, std::uint32_t Hundredths);
// Moves to the exact sample frame; false when the reader cannot seek.
bool lwma_reader_seek_sample(wma_sync_reader& reader, std::int64_t Frame);
// At most Bytes bytes of decoded PCM; a null Buffer and 0 Bytes at the end.
void lwma_reader_get_data(wma_sync_reader& reader, std::uint8_t*& Buffer, std::uint32_t& Bytes);
void lwma_reader_free(wma_sync_reader& reader);

}  // namespace sorvin::media

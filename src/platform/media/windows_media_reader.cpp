/*
 * Implements the lwma_reader_* calls over a wma_sync_reader record. lwma_reader_init looks at the
 * first 16 bytes to open an ASF or an MPEG runtime reader, picks one audio output and format by
 * the Speakers rule, and stores the chosen channels, rate, width and sample counts in the record.
 * The attribute getters ask the held runtime reader by name and fall back to empty text, 0 or -1
 * when there is no reader or the value has the other type. Format changes and seeks drop the held
 * decoded block; lwma_reader_get_data hands that block out piece by piece and pulls the next one
 * only when it is used up. lwma_reader_free comes last, and init calls it first, so a record can
 * be reused.
 */
#include "platform/media/windows_media_reader.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/media/asf_header.h"

namespace sorvin::media {
namespace {

// Empty when there is no reader, when the attribute is absent, or when it holds a number rather
// than text.
std::string text_attribute(wma_sync_reader& reader, const char* name) {
  if (!reader.reader) return {};
  AsfAttribute value;
  if (!reader.reader->attribute(name, value) || !value.is_text) return {};
  return value.text;
}

// 0 when there is no reader or when the attribute is absent or holds text, so a caller cannot tell
// an absent attribute from a stored 0.
std::int64_t number_attribute(wma_sync_reader& reader, const char* name) {
  if (!reader.reader) return 0;
  AsfAttribute value;
  if (!reader.reader->attribute(name, value) || value.is_text) return 0;
  return value.number;
}

// Reads the first 16 bytes to test for the ASF signature, then seeks back to 0 whether or not the
// read worked, so the chosen runtime reader starts at the file's beginning. A stream shorter than
// 16 bytes counts as not ASF.
bool is_asf_stream(MediaSource& stream) {
  std::uint8_t head[16];
  const bool asf = stream.seek(0) && stream.read(head, sizeof head) == sizeof head && is_asf(head, sizeof head);
  stream.seek(0);
  return asf;
}

}  // namespace

void lwma_reader_init(wma_sync_reader& reader, MediaSource& Stream, bool Discrete, std::int8_t Speakers) {
  // Releases anything held and resets every field, so a reused record keeps nothing from its last
  // file.
  lwma_reader_free(reader);
  reader = wma_sync_reader{};
  reader.AudioStream = &Stream;
  reader.reader = is_asf_stream(Stream) ? detail::open_asf_runtime_reader(Stream) : detail::open_mpeg_runtime_reader(Stream);
  // With no reader, AudioStream is cleared too: a record holds the stream only while it holds a
  // reader.
  if (!reader.reader) {
    reader.AudioStream = nullptr;
    return;
  }
  detail::RuntimeReader& runtime = *reader.reader;
  // Every audio output is walked. When several have a qualifying format, the last one met
  // overrides the earlier choice of output, channels, rate and width.
  for (int i = 0; i < runtime.output_count(); ++i) {
    const WaveFormat type = runtime.output_media_type(i);
    if (type.channels == 0) continue;  // not an audio output
    runtime.set_discrete(i, Discrete);
    // With Speakers 6 or 8, the output is asked for that layout before its formats are listed; 1,
    // 2 and -1 list the formats as they are.
    if (Speakers != 0) {
      if (Speakers > 2) runtime.set_speakers(i, Speakers);
      for (const WaveFormat& w : runtime.output_formats(i)) {
        bool qualifies;
        // With -1, a format qualifies when it is at least the present pick in channels, rate and
        // width, starting from zeros, so the walk keeps climbing. Formats 2ch/44100/16 then
        // 6ch/48000/24 end on the latter, and a later 2ch/48000/24 is skipped.
        if (Speakers < 0) {
          qualifies = static_cast<std::int32_t>(w.channels) >= reader.channels && w.sample_rate >= reader.SampleRate &&
                      static_cast<std::int32_t>(w.bits) >= reader.BitsPerSample;
        } else {
          qualifies = static_cast<std::int32_t>(w.channels) == Speakers;
        }
        if (!qualifies) continue;
        reader.has_audio = true;
        reader.output = static_cast<std::uint32_t>(i);
        reader.channels = static_cast<std::int32_t>(w.channels);
        reader.SampleRate = w.sample_rate;
        reader.BitsPerSample = static_cast<std::int32_t>(w.bits);
        runtime.set_output_format(i, w);
      }
    } else {
      // Speakers 0: rate and channels are fixed to the output's own type and only the width
      // varies. BitsPerSample starts at 0, so the first match qualifies, and each later one at
      // least as wide replaces it.
      const WaveFormat own = runtime.output_media_type(i);
      reader.SampleRate = own.sample_rate;
      reader.channels = static_cast<std::int32_t>(own.channels);
      for (const WaveFormat& w : runtime.output_formats(i)) {
        if (static_cast<std::int32_t>(w.bits) < reader.BitsPerSample || w.sample_rate != reader.SampleRate ||
            static_cast<std::int32_t>(w.channels) != reader.channels)
          continue;
        reader.has_audio = true;
        reader.output = static_cast<std::uint32_t>(i);
        reader.BitsPerSample = static_cast<std::int32_t>(w.bits);
        runtime.set_output_format(i, w);
      }
    }
  }
  // Without a qualifying format, the record keeps its reader but has no has_audio, and the totals
  // below keep their defaults.
  if (!reader.has_audio) return;
  reader.stream = static_cast<std::uint16_t>(reader.output + 1);
  // A failed selection marks the record protected but leaves its reader in place for the attribute
  // calls.
  if (!runtime.select_output(static_cast<int>(reader.output))) reader.is_protected = true;
  reader.duration = number_attribute(reader, "Duration");
  reader.total_samples = runtime.exact_samples();
  reader.damage = runtime.counted_damage();
  reader.announced_samples = runtime.announced_samples();
}

std::uint32_t lwma_reader_get_duration(const wma_sync_reader& reader) {
  // Hundredths of a second from 100 ns units; a duration past what 32 bits hold reads as the most they hold.
  const double hundredths = std::nearbyint(static_cast<double>(reader.duration) / 100000.0);
  return hundredths >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(hundredths);
}

void lwma_reader_get_audio_properties(const wma_sync_reader& reader, std::uint32_t& Channels,
                                      std::uint16_t& BitsPerSample, std::uint32_t& SampleRate) {
  Channels = static_cast<std::uint32_t>(reader.channels);
  BitsPerSample = static_cast<std::uint16_t>(reader.BitsPerSample);
  SampleRate = reader.SampleRate;
}

std::string lwma_reader_get_author(wma_sync_reader& reader) { return text_attribute(reader, "Author"); }
std::string lwma_reader_get_title(wma_sync_reader& reader) { return text_attribute(reader, "Title"); }
std::string lwma_reader_get_album(wma_sync_reader& reader) { return text_attribute(reader, "WM/AlbumTitle"); }
std::string lwma_reader_get_genre(wma_sync_reader& reader) { return text_attribute(reader, "WM/Genre"); }
int lwma_reader_get_genre_id(wma_sync_reader& reader) {
  if (!reader.reader) return -1;
  AsfAttribute value;
  // A number outside 0 to 254, a text value and an absent attribute all give -1.
  if (!reader.reader->attribute("WM/GenreID", value) || value.is_text || value.number < 0 || value.number > 254) return -1;
  return static_cast<int>(value.number);
}
std::string lwma_reader_get_track(wma_sync_reader& reader) {
  // "WM/TrackNumber" (as other programs, FFmpeg among them, write it) when "WM/Track" is absent; a
  // number-typed attribute (DWORD) reads as its decimal text.
  for (const char* name : {"WM/Track", "WM/TrackNumber"}) {
    // Text wins; only an empty or missing text value falls back to the number form, so a stored 7
    // reads as "7".
    std::string text = text_attribute(reader, name);
    if (text.empty() && reader.reader) {
      AsfAttribute value;
      if (reader.reader->attribute(name, value) && !value.is_text) text = std::to_string(value.number);
    }
    if (!text.empty()) return text;
  }
  return {};
}
std::string lwma_reader_get_year(wma_sync_reader& reader) {
  std::string year = text_attribute(reader, "WM/Year");
  if (!year.empty()) return year;
  // The names other programs write the year or the date under (FFmpeg: "date" or "year"); of a date,
  // its year.
  for (const char* name : {"WM/OriginalReleaseYear", "year", "date", "WM/OriginalReleaseTime"}) {
    year = text_attribute(reader, name);
    // Only a value longer than 4 characters whose first 4 are digits is cut: "2004-05-01" gives
    // "2004", while "May 2004" comes back whole. The first non-empty name in the list wins.
    if (year.size() > 4 && std::all_of(year.begin(), year.begin() + 4, [](unsigned char c) { return std::isdigit(c) != 0; }))
      year.resize(4);
    if (!year.empty()) return year;
  }
  return {};
}
std::string lwma_reader_get_copyright(wma_sync_reader& reader) { return text_attribute(reader, "Copyright"); }
std::uint32_t lwma_reader_get_bitrate(wma_sync_reader& reader) {
  return static_cast<std::uint32_t>(number_attribute(reader, "Bitrate"));
}
bool lwma_reader_get_is_vbr(wma_sync_reader& reader) { return number_attribute(reader, "IsVBR") != 0; }

std::uint32_t lwma_reader_get_format_count(wma_sync_reader& reader, bool Discrete) {
  if (!reader.reader) return 0;
  const int output = static_cast<int>(reader.output);
  // The format list depends on the discrete setting, so the setting is applied to the chosen
  // output before counting, and it stays applied afterwards.
  reader.reader->set_discrete(output, Discrete);
  return static_cast<std::uint32_t>(reader.reader->output_formats(output).size());
}

WaveFormat lwma_reader_get_format(wma_sync_reader& reader, bool Discrete, std::uint32_t Index) {
  if (!reader.reader) return {};
  const int output = static_cast<int>(reader.output);
  reader.reader->set_discrete(output, Discrete);
  const std::vector<WaveFormat> formats = reader.reader->output_formats(output);
  return Index < formats.size() ? formats[Index] : WaveFormat{};
}

void lwma_reader_set_format(wma_sync_reader& reader, bool Discrete, std::uint32_t Index) {
  if (!reader.reader) return;
  const int output = static_cast<int>(reader.output);
  reader.reader->set_discrete(output, Discrete);
  const std::vector<WaveFormat> formats = reader.reader->output_formats(output);
  // An index past the list changes nothing more, though the discrete setting above is already
  // applied.
  if (Index >= formats.size()) return;
  const WaveFormat& w = formats[Index];
  reader.channels = static_cast<std::int32_t>(w.channels);
  reader.SampleRate = w.sample_rate;
  reader.BitsPerSample = static_cast<std::int32_t>(w.bits);
  reader.reader->set_output_format(output, w);
  // The held block was decoded in the old format, so it is dropped before the new format is
  // selected.
  reader.buffer = nullptr;
  reader.buffer_length = 0;
  reader.offset = 0;
  if (!reader.reader->select_output(output)) reader.is_protected = true;
  reader.total_samples = reader.reader->exact_samples();
  reader.damage = reader.reader->counted_damage();
}

bool lwma_reader_seek(wma_sync_reader& reader, std::uint32_t Hundredths) {
  if (!reader.reader || reader.SampleRate == 0) return false;
  // The conversion runs in 64 bits: 150 hundredths at 44,100 Hz is 66,150 frames. A record with no
  // rate yet cannot seek.
  return lwma_reader_seek_sample(reader, static_cast<std::int64_t>(Hundredths) * reader.SampleRate / 100);
}

bool lwma_reader_seek_sample(wma_sync_reader& reader, std::int64_t Frame) {
  if (!reader.reader || !reader.has_audio) return false;
  // Decoded data still held belongs to the old position and is discarded, so the next
  // lwma_reader_get_data starts at the new one.
  reader.buffer = nullptr;
  reader.buffer_length = 0;
  reader.offset = 0;
  return reader.reader->seek_sample(Frame);
}

void lwma_reader_get_data(wma_sync_reader& reader, std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  for (;;) {
    // Bytes comes in as the most the caller wants and goes out as the count handed out. The
    // pointer aims into the runtime reader's block, so it lasts only until the next call.
    if (reader.buffer != nullptr && reader.offset < reader.buffer_length) {
      const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(Bytes, reader.buffer_length - reader.offset));
      Buffer = const_cast<std::uint8_t*>(reader.buffer) + reader.offset;
      Bytes = n;
      reader.offset += n;
      return;
    }
    reader.buffer = nullptr;
    reader.buffer_length = 0;
    reader.offset = 0;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // A request for 0 bytes ends reading just as the end of the stream does. An empty block from
    // the runtime reader makes the loop fetch again.
    if (!reader.reader || !reader.has_audio || Bytes == 0 || !reader.reader->next_sample(data, size)) {
      Buffer = nullptr;
      Bytes = 0;
      return;
    }
    reader.buffer = data;
    reader.buffer_length = size;
  }
}

void lwma_reader_free(wma_sync_reader& reader) {
  reader.buffer = nullptr;
  reader.buffer_length = 0;
  reader.offset = 0;
  // The runtime reader is destroyed before the stream pointer is cleared, so nothing is left that
  // reads the borrowed stream.
  reader.reader.reset();
  reader.AudioStream = nullptr;
}

}  // namespace sorvin::media

// runtime_reader.h: what the reading functions of windows_media_reader.h call in place of the Windows
// Media runtime's synchronous reader: outputs (one per audio stream), their offered PCM formats, the
// chosen format, attributes by name and the decoded samples. Two kinds: ASF over FFmpeg, MP3 over
// libmpg123. Used by one thread at a time; the source is borrowed for the reader's life.
// Errors: a read error of the source is raised again (its own exception) from next_sample and seek_sample;
// a file the reader cannot understand gives no reader (nullptr); a header field outside what the format
// allows raises std::runtime_error naming the field. Damaged data is decoded past where the library finds
// its way back into it (as the format's own player does); the count made when an output is chosen says
// where (counted_damage).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/asf_header.h"
#include "platform/media/media_source.h"

namespace sorvin::media {

struct WaveFormat {
  std::uint32_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t bits = 0;
};

// What a decode met that an intact file does not hold.
struct StreamDamage {
  enum class Kind : std::uint8_t { None, Damaged, EndsEarly };
  Kind kind = Kind::None;
  // The sample frame of the output where it was met; for EndsEarly, where the data ended.
  std::int64_t frame = 0;
};

namespace detail {

class RuntimeReader {
 public:
  virtual ~RuntimeReader() = default;
  virtual int output_count() = 0;
  // The output's own media type under its present discrete-output setting.
  virtual WaveFormat output_media_type(int output) = 0;
  virtual void set_discrete(int output, bool on) = 0;
  virtual void set_speakers(int output, int speakers) = 0;
  virtual std::vector<WaveFormat> output_formats(int output) = 0;
  virtual void set_output_format(int output, const WaveFormat& format) = 0;
  // Readies decoding of the output's stream; false when the content is protected.
  virtual bool select_output(int output) = 0;
  virtual bool attribute(const std::string& name, AsfAttribute& value) = 0;
  // The sample frames a decode from the start delivers, counted when the output was chosen; -1 unknown.
  virtual std::int64_t exact_samples() { return -1; }
  // The first damage that count met (its frame in the same output).
  virtual StreamDamage counted_damage() { return {}; }
  // The sample frames the file's own header announces (an MP3 file's Info tag); -1 when it has none of
  // its own (the "Duration" attribute is read by the caller).
  virtual std::int64_t announced_samples() { return -1; }
  // The next block of PCM in the chosen format; false at the end.
  virtual bool next_sample(const std::uint8_t*& data, std::size_t& size) = 0;
  // Moves so that the next block starts at sample frame `frame`; false when it cannot.
  virtual bool seek_sample(std::int64_t frame) = 0;
};

std::unique_ptr<RuntimeReader> open_asf_runtime_reader(MediaSource& source);
std::unique_ptr<RuntimeReader> open_mpeg_runtime_reader(MediaSource& source);

}  // namespace detail
}  // namespace sorvin::media

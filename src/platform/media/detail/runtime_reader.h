// runtime_reader.h: what the reading functions of windows_media_reader.h call in place of the Windows
// Media runtime's synchronous reader: outputs (one per audio stream), their offered PCM formats, the
// chosen format, attributes by name and the decoded samples. Two kinds: ASF over FFmpeg, MP3 over
// libmpg123. Used by one thread at a time; the source is borrowed for the reader's life.
// Errors: a read error of the source is raised again (its own exception) from next_sample and seek_sample;
// a file the reader cannot understand gives no reader (nullptr), damaged data ends the samples.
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
  // The exact count of sample frames when the format knows it (MP3); -1 otherwise.
  virtual std::int64_t exact_samples() { return -1; }
  // The next block of PCM in the chosen format; false at the end.
  virtual bool next_sample(const std::uint8_t*& data, std::size_t& size) = 0;
  // Moves so that the next block starts at sample frame `frame`; false when it cannot.
  virtual bool seek_sample(std::int64_t frame) = 0;
};

std::unique_ptr<RuntimeReader> open_asf_runtime_reader(MediaSource& source);
std::unique_ptr<RuntimeReader> open_mpeg_runtime_reader(MediaSource& source);

}  // namespace detail
}  // namespace sorvin::media

// The ASF side of the Windows Media stand-in: our own header reader for the attributes and the protection
// flag, FFmpeg's ASF demuxer and WMA decoders for the samples. Emulated outputs and formats: one output per
// audio stream; without discrete output it offers the stream's rate with at most two channels at 16 bits;
// with it, the stream's channels at 16 bits and, for a wider stream, 24 bits. A speaker configuration
// does not add channels: 6 or 8 channels are offered only by a stream that has them.
#include <algorithm>

#include "platform/media/detail/runtime_reader.h"
#include "platform/media/ffmpeg_audio_file.h"

namespace sorvin::media::detail {
namespace {

class AsfRuntimeReader final : public RuntimeReader {
 public:
  AsfRuntimeReader(AsfHeader header, std::unique_ptr<FfmpegAudioFile> file)
      : header_(std::move(header)), file_(std::move(file)), outputs_(file_->streams().size()) {}

  int output_count() override { return static_cast<int>(outputs_.size()); }

  WaveFormat output_media_type(int output) override {
    if (!valid(output)) return {};
    const FfmpegAudioStream& stream = file_->streams()[static_cast<std::size_t>(output)];
    if (!outputs_[static_cast<std::size_t>(output)].discrete) return {std::min<std::uint32_t>(stream.channels, 2), stream.sample_rate, 16};
    return {stream.channels, stream.sample_rate, stream.bits > 16 ? 24u : 16u};
  }

  void set_discrete(int output, bool on) override {
    if (valid(output)) outputs_[static_cast<std::size_t>(output)].discrete = on;
  }
  void set_speakers(int, int) override {}

  std::vector<WaveFormat> output_formats(int output) override {
    if (!valid(output)) return {};
    const FfmpegAudioStream& stream = file_->streams()[static_cast<std::size_t>(output)];
    if (!outputs_[static_cast<std::size_t>(output)].discrete) return {{std::min<std::uint32_t>(stream.channels, 2), stream.sample_rate, 16}};
    std::vector<WaveFormat> formats = {{stream.channels, stream.sample_rate, 16}};
    if (stream.bits > 16) formats.push_back({stream.channels, stream.sample_rate, 24});
    return formats;
  }

  void set_output_format(int output, const WaveFormat& format) override {
    if (valid(output)) outputs_[static_cast<std::size_t>(output)].format = format;
  }

  bool select_output(int output) override {
    if (header_.is_protected) return false;
    if (!valid(output)) return true;
    const WaveFormat& format = outputs_[static_cast<std::size_t>(output)].format;
    selected_ = file_->select(output, format.channels, format.bits) ? output : -1;
    return true;
  }

  bool attribute(const std::string& name, AsfAttribute& value) override { return header_.attribute(name, value); }

  bool next_sample(const std::uint8_t*& data, std::size_t& size) override {
    if (selected_ < 0) return false;
    return file_->decode(data, size);
  }

  bool seek_sample(std::int64_t frame) override {
    if (selected_ < 0) return false;
    return file_->seek_frame(frame);
  }

 private:
  struct Output {
    bool discrete = false;
    WaveFormat format;
  };
  bool valid(int output) const { return output >= 0 && output < static_cast<int>(outputs_.size()); }

  AsfHeader header_;
  std::unique_ptr<FfmpegAudioFile> file_;
  std::vector<Output> outputs_;
  int selected_ = -1;
};

}  // namespace

std::unique_ptr<RuntimeReader> open_asf_runtime_reader(MediaSource& source) {
  AsfHeader header;
  if (!read_asf_header(source, header)) return nullptr;
  std::unique_ptr<FfmpegAudioFile> file = FfmpegAudioFile::open(source, "asf", false);
  if (!file) return nullptr;
  return std::make_unique<AsfRuntimeReader>(std::move(header), std::move(file));
}

}  // namespace sorvin::media::detail

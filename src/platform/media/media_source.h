// media_source.h: the byte stream the Windows Media stand-in, the TrueAudio codec and the Monkey's Audio
// reader read from and write to: the pipeline's file stream (through a small adapter in audio/codecs), or
// memory in tests and fuzz targets.
// One thread at a time per source. Errors: an implementation may throw from read/write/seek; the codec
// layers here catch such an exception where it would cross a C library and raise it again after the call,
// so the caller sees the stream's own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvin::media {

class MediaSource {
 public:
  virtual ~MediaSource() = default;
  // Bytes read into buffer; fewer than count only at the end.
  virtual std::size_t read(void* buffer, std::size_t count) = 0;
  // Writes all bytes (throws when it cannot); sources that are only read keep the default, which throws.
  virtual void write(const void* buffer, std::size_t count);
  // Moves to the absolute byte position; false when it cannot.
  virtual bool seek(std::int64_t position) = 0;
  virtual std::int64_t position() = 0;
  // Total bytes of the source; -1 when unknown.
  virtual std::int64_t size() = 0;
  // Cuts or extends the source; the default throws (sources that are only read).
  virtual void set_size(std::int64_t size);
};

// A source over bytes it owns; writes overwrite and extend them.
class MemoryMediaSource final : public MediaSource {
 public:
  MemoryMediaSource() = default;
  explicit MemoryMediaSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  MemoryMediaSource(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

  std::size_t read(void* buffer, std::size_t count) override;
  void write(const void* buffer, std::size_t count) override;
  bool seek(std::int64_t position) override;
  std::int64_t position() override { return position_; }
  std::int64_t size() override { return static_cast<std::int64_t>(bytes_.size()); }
  void set_size(std::int64_t size) override { bytes_.resize(static_cast<std::size_t>(size)); }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

}  // namespace sorvin::media

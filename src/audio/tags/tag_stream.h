// tag_stream.h: the seekable byte file the tag containers read from and write to, with two kinds:
// FdTagStream over an open POSIX descriptor (the platform's file handle; borrowed, never closed here) and
// MemoryTagStream over bytes it owns (tests, fuzzing, images held in memory).
// One thread at a time per stream. Nothing here throws on I/O: results say how much was done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace sorvin {

class TagStream {
 public:
  virtual ~TagStream() = default;
  // Bytes read at the position, which moves past them; fewer than count only at the end or on an error.
  virtual std::size_t read(void* buffer, std::size_t count) = 0;
  // Bytes written at the position; fewer than count on an error.
  virtual std::size_t write(const void* buffer, std::size_t count) = 0;
  // Moves to an absolute byte offset (past the end is allowed); false for a negative offset or an error.
  virtual bool seek(std::int64_t offset) = 0;
  virtual std::int64_t position() = 0;  // bytes; -1 on an error
  virtual std::int64_t size() = 0;      // bytes; -1 on an error
  // Cuts or extends (with zeros) the stream; the position is kept.
  virtual bool set_size(std::int64_t size) = 0;
  // Puts `head` before the whole present content. On failure the content is exactly as it was before.
  // On success the position is at the new end.
  virtual bool insert_at_start(std::span<const std::uint8_t> head) = 0;

  // read() until count bytes arrived; false when fewer did.
  bool read_exact(void* buffer, std::size_t count) { return read(buffer, count) == count; }
};

class MemoryTagStream final : public TagStream {
 public:
  MemoryTagStream() = default;
  explicit MemoryTagStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  MemoryTagStream(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

  std::size_t read(void* buffer, std::size_t count) override;
  std::size_t write(const void* buffer, std::size_t count) override;
  bool seek(std::int64_t offset) override;
  std::int64_t position() override { return position_; }
  std::int64_t size() override { return static_cast<std::int64_t>(bytes_.size()); }
  bool set_size(std::int64_t size) override;
  bool insert_at_start(std::span<const std::uint8_t> head) override;

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

// Where a file insertion can be made to fail on purpose (tests of the all-or-nothing rule).
enum class InsertStage { TempCreated, HeadWritten, ContentCopied, BeforeRename };

class FdTagStream final : public TagStream {
 public:
  // Borrows `fd` (a regular file for writing; any readable file for reading). The position is the
  // descriptor's own, so reads and writes move it as the callers of the tag containers expect.
  explicit FdTagStream(int fd) : fd_(fd) {}

  std::size_t read(void* buffer, std::size_t count) override;
  std::size_t write(const void* buffer, std::size_t count) override;
  bool seek(std::int64_t offset) override;
  std::int64_t position() override;
  std::int64_t size() override;
  bool set_size(std::int64_t size) override;
  // All or nothing: the new file (head, then the old content) is written beside the old one in the same
  // folder, synced, given the old one's permissions and renamed over it; on any failure the temporary file
  // is removed and the old file is untouched. The descriptor must be open for writing; it is then moved to
  // the new file (same number, same access and append flags, positioned at the end). Advisory locks held
  // through the descriptor stay with the old file.
  bool insert_at_start(std::span<const std::uint8_t> head) override;

  // Test seam: called at each stage of insert_at_start; returning false makes the insertion fail there.
  void set_insert_fault_for_tests(std::function<bool(InsertStage)> fault) { fault_ = std::move(fault); }

 private:
  int fd_;
  std::function<bool(InsertStage)> fault_;
};

}  // namespace sorvin

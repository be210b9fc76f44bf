#pragma once
// source_file.h: a source file of a write, open for reading: the owner of its file descriptor.
//
// Reads name their offset (pread), so the cache thread and the write thread may read one file at the same
// time (an image build copies a file's whole sectors on the write thread while the cache thread reads the
// rest of its last sector).
// Ownership: owns the descriptor; the write path shares one between the threads (std::shared_ptr) while a
// packet refers to it. Threads: any, concurrently for reads. Failure: open failures leave is_open() false
// with errno set; reads answer false with errno set, or errno 0 for an early end of the file.

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace sorvin::burner {

class SourceFile {
 public:
  explicit SourceFile(const std::string& path);
  ~SourceFile();
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // The open file's status; false (errno set) when it cannot be taken.
  bool status(struct stat& st) const;
  // Bytes of a regular file; -1 for anything else or when the status cannot be taken.
  std::int64_t size() const;
  // Reads exactly `bytes` bytes from `offset`; false on an error (errno set) or an early end (errno 0).
  bool read_at(std::uint64_t offset, std::uint8_t* out, std::size_t bytes) const;

 private:
  int fd_;
};

// The system's words for the errno of a failed read; an early end of the file has none.
std::string source_read_failure(int error);

// Checked once a file has been read to the size the layout gave it: empty while it still has that size,
// else why it is not the file the layout described any more ("it grew beyond the size the layout has:
// 157286400 bytes now, 104857600 in the layout"; a file that shrank says so too).
std::string source_size_change(const SourceFile& source, std::uint64_t layout_bytes);

}  // namespace sorvin::burner

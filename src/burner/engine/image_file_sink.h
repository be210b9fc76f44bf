#pragma once
// image_file_sink.h: where an image build writes its bytes. The image is written into a part folder beside
// the target (fs/part_file.h: exclusive, never through a link, a name nobody can guess, recorded so that the
// next start removes it after a crash) and renamed over the target only when every byte was written and
// the target is a regular file or absent, so a failed or aborted build leaves what was there before
// untouched and no partial image behind.
//
// Ownership: the sink owns its file descriptor and part folder; an unfinished sink removes them when
// destroyed.
// Threads: created on the main thread, written by the write thread only.
// Failure: open() throws FileError with the reason in words; write() answers false with errno set; commit()
// answers the reason. copy_file_data() uses copy_file_range(2) and answers 0 on any of its errors (EXDEV between
// file systems, EINVAL, ENOSYS, EOPNOTSUPP where a file system has no such copy, and real errors alike).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/fs/part_file.h"

namespace sorvin::burner {

class ImageSink {
 public:
  virtual ~ImageSink() = default;
  // Writes every byte (retrying short writes); false on an error (disk full, I/O error).
  virtual bool write(const std::uint8_t* data, std::size_t bytes) = 0;
  // Whether the producer may hand large files over as runs of a file's data (copy_file_data below) rather
  // than through packets.
  virtual bool takes_file_data() const { return false; }
  // Appends up to `bytes` bytes of the open file `source_fd` from `offset` without passing them through
  // the caller (the kernel copies them); answers how many it appended. 0 when the system cannot copy them
  // this way here, or on any error: the caller then reads and writes them itself, which finds out and names
  // a real error of the source or of the image.
  virtual std::size_t copy_file_data(int /*source_fd*/, std::uint64_t /*offset*/, std::size_t /*bytes*/) { return 0; }
  // Makes the written image the target file; empty on success, else why it failed in words (the partial
  // file is then removed and the target left as it was).
  virtual std::string commit() = 0;
  // Removes what was written; the target stays as it was.
  virtual void discard() = 0;
};

class ImageFileSink final : public ImageSink {
 public:
  // Creates the part file of `target`, recorded in `record_folder` (none when empty). Throws FileError when
  // it cannot be created: the system's words for the target and its folder ("Not a directory"), and for
  // a record the temporary folder cannot take, the words that name that folder ("Cannot write into the
  // temporary folder "...": No space left on device").
  static std::unique_ptr<ImageFileSink> open(const std::string& target, const std::string& record_folder);
  ~ImageFileSink() override;

  bool write(const std::uint8_t* data, std::size_t bytes) override;
  bool takes_file_data() const override { return true; }
  std::size_t copy_file_data(int source_fd, std::uint64_t offset, std::size_t bytes) override;
  std::string commit() override;
  void discard() override;

  const std::string& part_path() const { return part_.path(); }

 private:
  ImageFileSink(PartFile part, int fd);
  bool close_fd();

  // The kernel's pipe between two files in copy_file_range within a file system (16 pages).
  static constexpr std::size_t kSpliceBytes = 65536;

  PartFile part_;
  int fd_;
  std::uint64_t position_ = 0;  // bytes written to the image so far
};

// Makes the sink of an image build; tests replace it to inject write failures.
using ImageSinkFactory = std::function<std::unique_ptr<ImageSink>(const std::string& target)>;

}  // namespace sorvin::burner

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
// answers the reason.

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
  std::string commit() override;
  void discard() override;

  const std::string& part_path() const { return part_.path(); }

 private:
  ImageFileSink(PartFile part, int fd);
  bool close_fd();

  PartFile part_;
  int fd_;
};

// Makes the sink of an image build; tests replace it to inject write failures.
using ImageSinkFactory = std::function<std::unique_ptr<ImageSink>(const std::string& target)>;

}  // namespace sorvin::burner

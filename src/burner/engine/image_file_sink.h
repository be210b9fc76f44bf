#pragma once
// image_file_sink.h: where an image build writes its bytes. The file is written beside the target (the target
// name with ".part" appended) and renamed over the target only when every byte was written, so a failed or
// aborted build leaves what was there before untouched and no partial image behind.
//
// Ownership: the sink owns its file descriptor; an unfinished sink removes its partial file when destroyed.
// Threads: created on the main thread, written by the write thread only.
// Failure: open() answers null with errno set; write() and commit() answer false with errno set.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sorvin::burner {

class ImageSink {
 public:
  virtual ~ImageSink() = default;
  // Writes every byte (retrying short writes); false on an error (disk full, I/O error).
  virtual bool write(const std::uint8_t* data, std::size_t bytes) = 0;
  // Makes the written image the target file; false when that fails (the partial file is removed).
  virtual bool commit() = 0;
  // Removes what was written; the target stays as it was.
  virtual void discard() = 0;
};

class ImageFileSink final : public ImageSink {
 public:
  // Creates target + ".part" for writing (replacing a stale one); null when it cannot be created.
  static std::unique_ptr<ImageFileSink> open(const std::string& target);
  ~ImageFileSink() override;

  bool write(const std::uint8_t* data, std::size_t bytes) override;
  bool commit() override;
  void discard() override;

  const std::string& part_path() const { return part_path_; }

 private:
  ImageFileSink(std::string target, std::string part_path, int fd);
  bool close_fd();

  std::string target_;
  std::string part_path_;
  int fd_;
  bool done_ = false;
};

// Makes the sink of an image build; tests replace it to inject write failures.
using ImageSinkFactory = std::function<std::unique_ptr<ImageSink>(const std::string& target)>;

}  // namespace sorvin::burner

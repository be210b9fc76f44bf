// audio_file_stream.h: the file stream every reader and writer of the pipeline uses.
// It is the platform FileStream with the pipeline's error class: every failure (open, read, write, seek)
// raises EAudioException whose message is the system's text ("No such file or directory", the "in use"
// text for a share conflict). Owns its file; move-only. One thread at a time per stream.
//
// Modes are the program's file-mode bits (fmXxx of fs/file_stream.h): with the create flag 0xFF00 the file
// is created or truncated with read and write access and no sharing; otherwise an existing file is opened
// with access mode & 3 and sharing (mode & 0xF0) >> 4. Readers open with mode 32 (read, share read);
// writers create with ShareMode | 0xFF00 and append with ShareMode | 2.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fs/file_stream.h"

namespace sorvin {

// The mode readers open their files with: fmOpenRead | fmShareDenyWrite.
inline constexpr std::uint16_t kReaderOpenMode = 32;

class TAudioFileStream {
 public:
  // Rights are accepted for the callers that pass them and have no effect.
  TAudioFileStream(const std::string& FileName, std::uint16_t Mode, std::uint32_t Rights = 0);

  TAudioFileStream(TAudioFileStream&&) noexcept = default;
  TAudioFileStream& operator=(TAudioFileStream&&) noexcept = default;

  // Bytes read; fewer than count only at the end of the file.
  std::size_t Read(void* buffer, std::size_t count);
  // Writes all bytes or throws.
  std::size_t Write(const void* buffer, std::size_t count);
  // Exactly count bytes or EAudioException "Stream read error".
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  // Returns the new position in bytes.
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin);
  std::int64_t Position() const;
  void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::soBeginning); }
  std::int64_t Size() const;
  void SetSize(std::int64_t size);
  void Flush();
  // The platform stream's in-system copy (fs/file_stream.h): the bytes copied, 0 when it cannot; never
  // raises.
  std::size_t CopyTo(TAudioFileStream& target, std::size_t count) noexcept { return stream_.CopyTo(target.stream_, count); }

  const std::string& FileName() const { return stream_.file_name(); }
  // The system's error number of the last call that failed (ENOSPC for a full disk); 0 while none has.
  // Codec libraries that turn a failed write into their own status leave the reason here.
  int last_error() const { return last_error_; }

 private:
  explicit TAudioFileStream(FileStream stream) : stream_(std::move(stream)) {}
  template <class Fn>
  auto translated(Fn&& fn) const -> decltype(fn());

  FileStream stream_;
  mutable int last_error_ = 0;
};

}  // namespace sorvin

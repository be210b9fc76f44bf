// audio_file_stream.h: the file stream every reader and writer of the pipeline uses.
// It is the platform FileStream with the pipeline's error class: every failure (open, read, write, seek)
// raises EAudioException whose message is the system's text ("No such file or directory", the "in use"
// text for a share conflict). A file to read that is not a regular one (a named pipe, a device, a link to
// one) is refused before it is opened, with what it is ("It is a named pipe (FIFO), not a regular file.").
// Owns its file; move-only. One thread at a time per stream.
//
// Modes are the program's file-mode bits (fmXxx of fs/file_stream.h): with the create flag 0xFF00 the file
// is created or truncated with read and write access and no sharing; otherwise an existing file is opened
// with access mode & 3 and sharing (mode & 0xF0) >> 4. Readers open with mode 32 (read, share read);
// writers create with ShareMode | 0xFF00 and append with ShareMode | 2.
//
// Gathering: a reader whose library reads a few hundred bytes at a time, and a writer that writes a block
// at a time, can have the stream gather them into large system calls (ReadAhead, WriteBehind); what the
// stream's calls return stays exactly what the file holds. Read-ahead serves small reads and seeks that
// land inside the bytes read ahead from memory. Written bytes gathered behind reach the file when the
// buffer is full and before any other call on the stream (so the file is up to date for every seek, size
// or copy); a failing write raises from the call that writes them out, and from every write and commit
// after it. A writer calls CommitWrites after its last write: bytes still gathered at destruction are
// written then, and an error there has no one to go to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/file_stream.h"

namespace sorvin {

// The mode readers open their files with: fmOpenRead | fmShareDenyWrite.
inline constexpr std::uint16_t kReaderOpenMode = 32;

// The gathering the readers of small pieces and the block writers ask for (ReadAhead, WriteBehind).
inline constexpr std::size_t kReadAheadBytes = 64 * 1024;
inline constexpr std::size_t kWriteBehindBytes = 256 * 1024;

class TAudioFileStream {
 public:
  // Rights are accepted for the callers that pass them and have no effect.
  TAudioFileStream(const std::string& FileName, std::uint16_t Mode, std::uint32_t Rights = 0);

  ~TAudioFileStream();
  TAudioFileStream(TAudioFileStream&&) noexcept = default;
  TAudioFileStream& operator=(TAudioFileStream&&) = delete;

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
  // raises. The first copy out of a stream tells the system it will be read to its end.
  std::size_t CopyTo(TAudioFileStream& target, std::size_t count) noexcept;
  // The bytes CopyTo has put into this stream: what reached the file without passing through memory.
  std::uint64_t BytesCopiedIn() const { return copied_in_; }

  // Reads of less than half of `bytes` are served from a buffer of that size, filled by one system read;
  // larger reads go to the file directly. 0 turns it off.
  void ReadAhead(std::size_t bytes);
  // Writes are gathered in a buffer of `bytes` (one larger goes to the file directly). 0 turns it off.
  void WriteBehind(std::size_t bytes);
  // Writes the gathered bytes to the file now; raises the write's error.
  void CommitWrites();
  // Commits the gathered writes and closes the file, raising what either reports (a disk that tells of
  // a failed write only at the close). A writer closes this way; the destructor closes without a word.
  void Close();

  const std::string& FileName() const { return stream_.file_name(); }
  // The system's error number of the last call that failed (ENOSPC for a full disk); 0 while none has.
  // Codec libraries that turn a failed write into their own status leave the reason here.
  int last_error() const { return last_error_; }

 private:
  explicit TAudioFileStream(FileStream stream) : stream_(std::move(stream)) {}
  // Commits the gathered writes and gives up the read-ahead, leaving the file's own offset at the
  // stream's position: before every call that the file serves directly.
  void settle();
  // Gives up the read-ahead without moving the file's offset (for a call that sets it anyway).
  void drop_read_ahead();
  std::size_t read_gathered(std::uint8_t* buffer, std::size_t count);

  template <class Fn>
  auto translated(Fn&& fn) const -> decltype(fn());

  FileStream stream_;
  mutable int last_error_ = 0;
  // Read-ahead: the buffer holds the file's bytes [ahead_start_, ahead_start_ + ahead_len_) when
  // ahead_valid_; the stream's position is then ahead_start_ + ahead_pos_ and the file's own offset sits
  // at the end of the buffer.
  std::size_t ahead_capacity_ = 0;
  std::unique_ptr<std::uint8_t[]> ahead_;  // allocated at the first fill
  std::size_t ahead_len_ = 0;
  std::size_t ahead_pos_ = 0;
  std::int64_t ahead_start_ = 0;
  bool ahead_valid_ = false;
  // Write-behind: bytes written, not yet in the file (they belong at the file's own offset), and the
  // error of a commit that failed (empty while none has).
  std::size_t behind_capacity_ = 0;
  std::vector<std::uint8_t> behind_;
  std::string behind_failure_;
  bool advised_sequential_ = false;  // CopyTo has told the system how this stream is read
  std::uint64_t copied_in_ = 0;      // BytesCopiedIn
};

}  // namespace sorvin

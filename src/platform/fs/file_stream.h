// file_stream.h: a byte stream over one open file, with the open modes and share modes of the program's
// file-mode bits (the fmXxx open-mode constants) and Windows share semantics.
// Ownership: FileStream owns its descriptor (move-only; the destructor closes it). One thread at a time may
// use one stream; distinct streams may be used on distinct threads.
// Failures throw FileError whose message is the system's text: strerror() ("No such file or directory"),
// or kFileInUseMessage when the open conflicts with the share mode of an existing open.
//
// Share semantics: an open asks for access (read, write) and grants sharing (read, write) to later opens.
// It fails as "in use" when its access is not shared by an existing open of the same file, or when an
// existing open has an access it does not share. This holds between opens of this process and between
// processes that use this class: in-process, a registry keyed by (device, inode) decides under one mutex;
// across processes, each open holds shared open-file-description locks (F_OFD_SETLK) on four marker bytes
// far past any real file size (access-read, access-write, deny-read, deny-write) and tests the markers
// it conflicts with (F_OFD_GETLK). Markers are taken before they are tested, so two processes racing for
// conflicting opens may both fail but never both succeed. Programs that do not take these locks are not
// excluded; a write-only open of a file the user may not read (no descriptor to hold read locks) and files on
// file systems without these locks are guarded within this process only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace sorvin {

inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

inline constexpr const char* kFileInUseMessage =
    "The process cannot access the file because it is being used by another process.";

class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, int error_code) : std::runtime_error(message), error_code_(error_code) {}
  // errno of the failure; 0 for a share conflict or a stream error of this class.
  int error_code() const { return error_code_; }
  bool in_use() const { return error_code_ == 0 && what() == std::string(kFileInUseMessage); }

 private:
  int error_code_;
};

enum class SeekOrigin { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class FileStream {
 public:
  // mode & 0xFF00 == 0xFF00: create or truncate, read and write access, no sharing (the conflict test runs
  // before the file is truncated, so a file in use is left as it was).
  // Otherwise open an existing file: access by mode & 3 (read, write, read and write; 3 is refused with
  // EINVAL's text), sharing by (mode & 0xF0) >> 4 from (none, none, read, write, read and write; higher
  // values: none).
  static FileStream open(const std::string& path, uint16_t mode);

  FileStream(FileStream&& other) noexcept;
  FileStream& operator=(FileStream&& other) noexcept;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream();

  // Returns the bytes read (fewer only at the end of the file).
  std::size_t Read(void* buffer, std::size_t count);
  // Returns the bytes written (all of them, or throws).
  std::size_t Write(const void* buffer, std::size_t count);
  // Read exactly `count` bytes or throw FileError "Stream read error".
  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  // Returns the new position. A position before the start throws (EINVAL's text).
  int64_t Seek(int64_t offset, SeekOrigin origin);
  int64_t Position() const;
  void SetPosition(int64_t position) { Seek(position, SeekOrigin::soBeginning); }
  int64_t Size() const;
  // Truncates or extends (zero-filled); the position is kept.
  void SetSize(int64_t size);
  // Writes are unbuffered (each reaches the system at once); Flush also forces them to the device.
  void Flush();
  // Closes the file now and throws FileError with the system's text when the close fails: some file
  // systems (NFS, quotas, some USB disks) report a write that did not reach the disk only there. The
  // descriptor is given up either way; later calls fail as on a closed file.
  void Close();
  // Copies up to `count` bytes from this stream's position to `target`'s position inside the system
  // (copy_file_range: the bytes never pass through this process), advancing both positions. Returns the
  // bytes copied: fewer than `count` at the end of this file, and 0 also when the system cannot copy
  // between these two files this way (another file system, overlapping ranges of one file) or the copy
  // fails. Never throws: a caller that gets less than it needs copies the rest through a buffer with
  // Read and Write, which report a real read or write error with their usual texts.
  std::size_t CopyTo(FileStream& target, std::size_t count) noexcept;
  // Tells the system that the file will be read from start to end (it then reads further ahead, as cp
  // has it read). Only a hint: never fails.
  void AdviseSequential() noexcept;

  const std::string& file_name() const { return path_; }
  int fd() const { return fd_; }

 private:
  FileStream(int fd, int lock_fd, std::string path, uint64_t share_token);
  void close() noexcept;
  // Closes the descriptors and leaves the share registry; returns the errno of the file's close (0: none).
  int release() noexcept;

  int fd_ = -1;
  int lock_fd_ = -1;  // holds the marker locks: fd_ itself, a read-only twin, or -1 when none could be taken
  std::string path_;
  uint64_t share_token_ = 0;  // this open's entry in the in-process share registry; 0 after a move
};

// True when the file exists and cannot be opened for reading and writing with no sharing (another open of
// it exists, or the user may not write it). A missing file is not in use.
bool is_file_in_use(const std::string& path);

}  // namespace sorvin

#include "audio/pipeline/audio_file_stream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "audio/pipeline/audio_exception.h"
#include "platform/text/file_kind.h"

namespace sorvin {
namespace {

FileStream open_stream(const std::string& file_name, std::uint16_t mode) {
  // A file is opened for reading only when it is a regular one: the open of a named pipe waits for a writer
  // and a device such as /dev/zero never ends, so either would hold the reader's thread for good.
  if ((mode & fmCreate) != fmCreate && (mode & 3) == fmOpenRead) {
    const std::string reason = not_regular_file_reason(file_name, MissingFile::Quiet);
    if (!reason.empty()) throw EAudioException(reason);
  }
  try {
    return FileStream::open(file_name, mode);
  } catch (const FileError& error) {
    throw EAudioException(error.what());
  }
}

}  // namespace

// Runs a platform stream call and turns its FileError into the pipeline's exception, same text; the
// system's error number is kept for last_error().
template <class Fn>
auto TAudioFileStream::translated(Fn&& fn) const -> decltype(fn()) {
  try {
    return fn();
  } catch (const FileError& error) {
    if (error.error_code() != 0) last_error_ = error.error_code();
    throw EAudioException(error.what());
  }
}

TAudioFileStream::TAudioFileStream(const std::string& FileName, std::uint16_t Mode, std::uint32_t /*Rights*/)
    : stream_(open_stream(FileName, Mode)) {}

TAudioFileStream::~TAudioFileStream() {
  try {
    CommitWrites();
  } catch (const EAudioException&) {
    // A writer commits before it closes (see the header); here the bytes had their last chance.
  }
}

void TAudioFileStream::ReadAhead(std::size_t bytes) {
  settle();
  ahead_capacity_ = bytes;
  ahead_.reset();
}

void TAudioFileStream::WriteBehind(std::size_t bytes) {
  CommitWrites();
  behind_capacity_ = bytes;
  behind_.clear();
  behind_.reserve(bytes);
}

void TAudioFileStream::CommitWrites() {
  if (!behind_failure_.empty()) throw EAudioException(behind_failure_);
  if (behind_.empty()) return;
  try {
    translated([&] { stream_.WriteBuffer(behind_.data(), behind_.size()); });
  } catch (const EAudioException& error) {
    // Written in part or not at all: the file lacks bytes the writer counts as written, so every later
    // write and commit fails the same way (also after a caller that could not report it, such as CopyTo).
    behind_failure_ = error.what();
    behind_.clear();
    throw;
  }
  behind_.clear();
}

void TAudioFileStream::Close() {
  CommitWrites();
  translated([&] { stream_.Close(); });
}

void TAudioFileStream::drop_read_ahead() {
  ahead_valid_ = false;
  ahead_pos_ = ahead_len_ = 0;
}

void TAudioFileStream::settle() {
  CommitWrites();
  if (!ahead_valid_) return;
  const std::int64_t position = ahead_start_ + static_cast<std::int64_t>(ahead_pos_);
  const bool at_offset = ahead_pos_ == ahead_len_;
  drop_read_ahead();
  if (!at_offset) translated([&] { return stream_.Seek(position, SeekOrigin::soBeginning); });
}

std::size_t TAudioFileStream::read_gathered(std::uint8_t* buffer, std::size_t count) {
  if (!ahead_valid_) {
    ahead_start_ = translated([&] { return stream_.Position(); });
    ahead_pos_ = ahead_len_ = 0;
    ahead_valid_ = true;
  }
  std::size_t done = 0;
  while (done < count) {
    if (ahead_pos_ < ahead_len_) {
      const std::size_t take = std::min(count - done, ahead_len_ - ahead_pos_);
      std::memcpy(buffer + done, ahead_.get() + ahead_pos_, take);
      ahead_pos_ += take;
      done += take;
      continue;
    }
    // The buffer is used up: the file's own offset is at its end, which is the stream's position.
    ahead_start_ += static_cast<std::int64_t>(ahead_len_);
    ahead_pos_ = ahead_len_ = 0;
    const std::size_t rest = count - done;
    try {
      if (rest >= ahead_capacity_ / 2) {
        const std::size_t got = translated([&] { return stream_.Read(buffer + done, rest); });
        ahead_start_ += static_cast<std::int64_t>(got);
        return done + got;
      }
      if (!ahead_) ahead_ = std::make_unique_for_overwrite<std::uint8_t[]>(ahead_capacity_);
      ahead_len_ = translated([&] { return stream_.Read(ahead_.get(), ahead_capacity_); });
    } catch (const EAudioException&) {
      // Where the file's offset stands after a failed read is the system's business: asked next time.
      drop_read_ahead();
      throw;
    }
    if (ahead_len_ == 0) break;  // the end of the file
  }
  return done;
}

std::size_t TAudioFileStream::Read(void* buffer, std::size_t count) {
  CommitWrites();
  if (ahead_capacity_ == 0) return translated([&] { return stream_.Read(buffer, count); });
  return read_gathered(static_cast<std::uint8_t*>(buffer), count);
}

std::size_t TAudioFileStream::Write(const void* buffer, std::size_t count) {
  if (ahead_valid_ || !behind_failure_.empty()) settle();
  if (behind_capacity_ == 0) return translated([&] { return stream_.Write(buffer, count); });
  if (behind_.size() + count > behind_capacity_) CommitWrites();
  if (count >= behind_capacity_) return translated([&] { return stream_.Write(buffer, count); });
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  behind_.insert(behind_.end(), bytes, bytes + count);
  return count;
}

void TAudioFileStream::ReadBuffer(void* buffer, std::size_t count) {
  if (Read(buffer, count) != count) throw EAudioException("Stream read error");
}

void TAudioFileStream::WriteBuffer(const void* buffer, std::size_t count) {
  if (Write(buffer, count) != count) throw EAudioException("Stream write error");
}

std::int64_t TAudioFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  CommitWrites();
  if (ahead_valid_) {
    if (origin == SeekOrigin::soCurrent) {
      // Relative to the stream's position, which the file's own offset does not show.
      offset += ahead_start_ + static_cast<std::int64_t>(ahead_pos_);
      origin = SeekOrigin::soBeginning;
    }
    if (origin == SeekOrigin::soBeginning && offset >= ahead_start_ &&
        offset <= ahead_start_ + static_cast<std::int64_t>(ahead_len_)) {
      ahead_pos_ = static_cast<std::size_t>(offset - ahead_start_);
      return offset;
    }
    drop_read_ahead();
  }
  return translated([&] { return stream_.Seek(offset, origin); });
}

std::int64_t TAudioFileStream::Position() const {
  if (ahead_valid_) return ahead_start_ + static_cast<std::int64_t>(ahead_pos_);
  // Gathered bytes belong at the file's own offset.
  return translated([&] { return stream_.Position(); }) + static_cast<std::int64_t>(behind_.size());
}

std::int64_t TAudioFileStream::Size() const {
  const std::int64_t size = translated([&] { return stream_.Size(); });
  if (behind_.empty()) return size;
  return std::max(size, Position());
}

void TAudioFileStream::SetSize(std::int64_t size) {
  settle();
  translated([&] { stream_.SetSize(size); });
}

void TAudioFileStream::Flush() {
  CommitWrites();
  translated([&] { stream_.Flush(); });
}

std::size_t TAudioFileStream::CopyTo(TAudioFileStream& target, std::size_t count) noexcept {
  try {
    settle();
    target.settle();
  } catch (const EAudioException&) {
    return 0;  // the caller goes the ordinary way, which reports the error
  }
  if (!advised_sequential_) {
    stream_.AdviseSequential();
    advised_sequential_ = true;
  }
  const std::size_t copied = stream_.CopyTo(target.stream_, count);
  target.copied_in_ += copied;
  return copied;
}

}  // namespace sorvin

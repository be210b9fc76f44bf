#include "audio/pipeline/audio_file_stream.h"

#include <utility>

#include "audio/pipeline/audio_exception.h"

namespace sorvin {
namespace {

FileStream open_stream(const std::string& file_name, std::uint16_t mode) {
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

std::size_t TAudioFileStream::Read(void* buffer, std::size_t count) {
  return translated([&] { return stream_.Read(buffer, count); });
}

std::size_t TAudioFileStream::Write(const void* buffer, std::size_t count) {
  return translated([&] { return stream_.Write(buffer, count); });
}

void TAudioFileStream::ReadBuffer(void* buffer, std::size_t count) {
  translated([&] { stream_.ReadBuffer(buffer, count); });
}

void TAudioFileStream::WriteBuffer(const void* buffer, std::size_t count) {
  translated([&] { stream_.WriteBuffer(buffer, count); });
}

std::int64_t TAudioFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  return translated([&] { return stream_.Seek(offset, origin); });
}

std::int64_t TAudioFileStream::Position() const {
  return translated([&] { return stream_.Position(); });
}

std::int64_t TAudioFileStream::Size() const {
  return translated([&] { return stream_.Size(); });
}

void TAudioFileStream::SetSize(std::int64_t size) {
  translated([&] { stream_.SetSize(size); });
}

void TAudioFileStream::Flush() {
  translated([&] { stream_.Flush(); });
}

}  // namespace sorvin

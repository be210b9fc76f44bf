/*
 * Every TagStream call is forwarded to the borrowed TAudioFileStream, and its EAudioException is
 * turned into the result the tag code checks: 0 bytes for read and write, false for seek and
 * set_size, and -1 for position and size. Exceptions of other types pass through.
 */
#include "audio/tags/audio_file_tag_stream.h"

#include "audio/pipeline/audio_exception.h"

namespace sorvin {

std::size_t AudioFileTagStream::read(void* buffer, std::size_t count) {
  try {
    return stream_.Read(buffer, count);
  } catch (const EAudioException&) {
    return 0;  // the tag reader stops here and reports false
  }
}

std::size_t AudioFileTagStream::write(const void* buffer, std::size_t count) {
  try {
    return stream_.Write(buffer, count);
  } catch (const EAudioException&) {
    return 0;
  }
}

bool AudioFileTagStream::seek(std::int64_t offset) {
  try {
    // Succeeds only when the stream lands exactly at the requested non-negative offset.
    return offset >= 0 && stream_.Seek(offset, SeekOrigin::soBeginning) == offset;
  } catch (const EAudioException&) {
    return false;
  }
}

std::int64_t AudioFileTagStream::position() {
  try {
    return stream_.Position();
  } catch (const EAudioException&) {
    return -1;
  }
}

std::int64_t AudioFileTagStream::size() {
  try {
    return stream_.Size();
  } catch (const EAudioException&) {
    return -1;
  }
}

bool AudioFileTagStream::set_size(std::int64_t size) {
  try {
    stream_.SetSize(size);
    return true;
  } catch (const EAudioException&) {
    return false;
  }
}

}  // namespace sorvin

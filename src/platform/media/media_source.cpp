/*
 * Throws from write and set_size by default for sources that are only read. MemoryMediaSource
 * reads stop at the end of its bytes, and its writes grow them.
 */
#include "platform/media/media_source.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace sorvin::media {

void MediaSource::write(const void*, std::size_t) { throw std::runtime_error("The stream cannot be written"); }
void MediaSource::set_size(std::int64_t) { throw std::runtime_error("The stream cannot be written"); }

// At or past the end it returns 0; seek may place the position there.
std::size_t MemoryMediaSource::read(void* buffer, std::size_t count) {
  const auto size = static_cast<std::int64_t>(bytes_.size());
  if (position_ >= size) return 0;
  const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size - position_));
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += static_cast<std::int64_t>(n);
  return n;
}

// A write past the end grows the bytes, and resize zero-fills the gap.
void MemoryMediaSource::write(const void* buffer, std::size_t count) {
  const std::size_t end = static_cast<std::size_t>(position_) + count;
  if (bytes_.size() < end) bytes_.resize(end);
  if (count > 0) std::memcpy(bytes_.data() + position_, buffer, count);
  position_ = static_cast<std::int64_t>(end);
}

// Any non-negative position is accepted, even one past the end.
bool MemoryMediaSource::seek(std::int64_t position) {
  if (position < 0) return false;
  position_ = position;
  return true;
}

}  // namespace sorvin::media

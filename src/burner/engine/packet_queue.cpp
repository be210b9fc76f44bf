#include "burner/engine/packet_queue.h"

#include <algorithm>

namespace sorvin::burner {

PacketQueue::PacketQueue(std::uint32_t cache_size_bytes)
    : max_packets_(std::min<std::int32_t>(
          static_cast<std::int32_t>(std::max(cache_size_bytes, kMinCacheBytes) / kPacketBytes), kMaxPacketSlots)) {}

bool PacketQueue::push(std::unique_ptr<Packet> packet) {
  std::unique_lock lock(mutex_);
  while (!stopped_ && static_cast<std::int32_t>(packets_.size()) >= max_packets_ - 1) {
    // Full: the consumer may start now (the first fill primes the queue).
    if (!can_start_.exchange(true)) changed_.notify_all();
    changed_.wait_for(lock, kRecheck);
  }
  if (stopped_) return false;
  bytes_available_ += packet->Size;
  packets_.push_back(std::move(packet));
  packet_count_ = static_cast<std::int32_t>(packets_.size());
  changed_.notify_all();
  return true;
}

void PacketQueue::finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  can_start_ = true;
  changed_.notify_all();
}

std::unique_ptr<Packet> PacketQueue::take() {
  std::unique_lock lock(mutex_);
  while (!stopped_ && packets_.empty() && !finished_) changed_.wait_for(lock, kRecheck);
  if (stopped_ || packets_.empty()) return nullptr;
  std::unique_ptr<Packet> packet = std::move(packets_.front());
  packets_.pop_front();
  packet_count_ = static_cast<std::int32_t>(packets_.size());
  bytes_available_ -= packet->Size;
  changed_.notify_all();
  return packet;
}

void PacketQueue::stop() {
  std::deque<std::unique_ptr<Packet>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(packets_);
    packet_count_ = 0;
    bytes_available_ = 0;
    changed_.notify_all();
  }
}

bool PacketQueue::wait_can_start(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [this] { return can_start_ || finished_ || stopped_; });
}

}  // namespace sorvin::burner

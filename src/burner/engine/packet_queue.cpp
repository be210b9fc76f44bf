/*
 * Runs a bounded hand-off between one producer and one consumer over a fixed pool of packets, each
 * backed by its own buffer in a single PacketMemory mapping. acquire() takes a packet from the
 * free list, push() appends it to the queued deque, take() removes the oldest, and dropping a
 * handle resets the packet and puts it back on the free list. Every change happens under mutex_,
 * while the atomics mirror the counts and flags for lock-free polling. Each wait loops with a 100
 * ms timeout, so a missed notification costs at most one recheck. stop() returns queued packets to
 * the pool and makes every later call answer at once.
 */
#include "burner/engine/packet_queue.h"

#include <algorithm>
#include <cassert>

namespace sorvin::burner {
namespace {

// The cache size is raised to at least 2 MiB, divided by 65536 and capped: 16 MiB gives 256
// packets, 1 MiB gives 32, 1 GiB gives 16384, capped to 10000.
std::int32_t capacity_of(std::uint32_t cache_size_bytes) {
  return std::min<std::int32_t>(static_cast<std::int32_t>(std::max(cache_size_bytes, kMinCacheBytes) / kPacketBytes),
                                kMaxPacketSlots);
}

}  // namespace

void PacketReturn::operator()(Packet* packet) const {
  if (packet) queue->give_back(packet);
}

// With 256 packets the resume level is 256 - 1 - 64 = 191, so a producer that found the queue full
// waits until 64 packets are written; since there are at least 32 packets, the quarter is at least
// 8 and the floor of 1 never binds.
PacketQueue::PacketQueue(std::uint32_t cache_size_bytes)
    : max_packets_(capacity_of(cache_size_bytes)),
      resume_level_(max_packets_ - 1 - std::max<std::int32_t>(1, max_packets_ / 4)),
      memory_(static_cast<std::size_t>(max_packets_) + 1, kPacketBytes),
      packets_(static_cast<std::size_t>(max_packets_) + 1) {
  free_.reserve(packets_.size());
  // The first buffers of the mapping go out first.
  for (std::size_t i = packets_.size(); i-- > 0;) {
    packets_[i].Buffer = memory_.buffer(i);
    free_.push_back(&packets_[i]);
  }
}

PacketQueue::~PacketQueue() {
  // A handle still out would give its packet back to a queue that is gone.
  assert(free_.size() + queued_.size() == packets_.size());
}

// A run packet counts its run's bytes, since its Size is 0.
std::int64_t PacketQueue::bytes_of(const Packet& packet) {
  return packet.Run ? static_cast<std::int64_t>(packet.Run->bytes) : static_cast<std::int64_t>(packet.Size);
}

void PacketQueue::set_counts_locked() { packet_count_ = static_cast<std::int32_t>(queued_.size()); }

// Resets the packet to the state acquire() promises.
void PacketQueue::give_back_locked(Packet* packet) {
  packet->Size = 0;
  packet->FileId = -1;
  packet->Run.reset();
  free_.push_back(packet);
}

// Runs on whichever thread drops a handle; the producer is signalled only when it has said it
// waits for a packet.
void PacketQueue::give_back(Packet* packet) {
  std::lock_guard lock(mutex_);
  give_back_locked(packet);
  if (producer_waits_for_packet_) producer_wake_.notify_one();
}

PacketHandle PacketQueue::acquire() {
  std::unique_lock lock(mutex_);
  while (!stopped_ && free_.empty()) {
    producer_waits_for_packet_ = true;
    producer_wake_.wait_for(lock, kRecheck);
    producer_waits_for_packet_ = false;
  }
  if (stopped_) return PacketHandle(nullptr, PacketReturn{this});
  // A null handle returned on stop still carries a deleter, which does nothing for null.
  Packet* packet = free_.back();
  free_.pop_back();
  return PacketHandle(packet, PacketReturn{this});
}

bool PacketQueue::push(PacketHandle packet) {
  if (!packet) return false;
  std::unique_lock lock(mutex_);
  // Full means max_packets_ - 1 queued (255 of 256). The exchange makes only the first full push
  // notify primed_; the producer then holds its packet until 191 or fewer remain.
  if (!stopped_ && static_cast<std::int32_t>(queued_.size()) >= max_packets_ - 1) {
    // Full: the consumer may start now (the first fill primes the queue).
    if (!can_start_.exchange(true)) primed_.notify_all();
    while (!stopped_ && static_cast<std::int32_t>(queued_.size()) > resume_level_) {
      producer_waits_for_room_ = true;
      producer_wake_.wait_for(lock, kRecheck);
      producer_waits_for_room_ = false;
    }
  }
  if (stopped_) {
    lock.unlock();  // the handle gives the packet back under the lock
    return false;
  }
  // Bytes are counted before the handle gives up the packet, while the lock is still held.
  bytes_available_ += bytes_of(*packet);
  queued_.push_back(packet.release());
  set_counts_locked();
  if (consumer_waits_) consumer_wake_.notify_one();
  return true;
}

void PacketQueue::finish() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  // Setting can_start_ also lets a consumer waiting for priming begin with a queue that never
  // filled.
  can_start_ = true;
  consumer_wake_.notify_all();
  primed_.notify_all();
}

PacketHandle PacketQueue::take() {
  std::unique_lock lock(mutex_);
  while (!stopped_ && queued_.empty() && !finished_) {
    consumer_waits_ = true;
    consumer_wake_.wait_for(lock, kRecheck);
    consumer_waits_ = false;
  }
  // A finished, drained queue answers null, which tells the consumer the write is over.
  if (stopped_ || queued_.empty()) return PacketHandle(nullptr, PacketReturn{this});
  Packet* packet = queued_.front();
  queued_.pop_front();
  set_counts_locked();
  bytes_available_ -= bytes_of(*packet);
  // The producer is woken only at the level its own wait loop checks.
  if (producer_waits_for_room_ && static_cast<std::int32_t>(queued_.size()) <= resume_level_) {
    producer_wake_.notify_one();
  }
  return PacketHandle(packet, PacketReturn{this});
}

void PacketQueue::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  // Only queued packets come back here; the ones held by handles return when those handles are
  // dropped.
  for (Packet* packet : queued_) give_back_locked(packet);
  queued_.clear();
  set_counts_locked();
  bytes_available_ = 0;
  producer_wake_.notify_all();
  consumer_wake_.notify_all();
  primed_.notify_all();
}

bool PacketQueue::wait_can_start(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is checked under the lock before any wait, so a state already reached answers
  // true at once; false means the timeout passed with none of the three holding.
  return primed_.wait_for(lock, timeout, [this] { return can_start_ || finished_ || stopped_; });
}

}  // namespace sorvin::burner

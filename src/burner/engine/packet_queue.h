#pragma once
// packet_queue.h: the queue of 64 KiB packets between the cache thread (producer) and the write thread
// (consumer) of one write.
//
// Ownership: the queue owns the packets it holds; push() takes one, take() hands one over.
// Threads: one producer thread calls push() and finish(), one consumer thread calls take(); stop() and the
// polling reads (PacketCount, CanStart, ...) may come from any thread. Every change happens under one mutex;
// every wait has a predicate, is woken by the other side or by stop(), and re-checks at least every 100 ms.
// Never throws (apart from allocation failure).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvin::burner {

inline constexpr std::uint32_t kPacketBytes = 65536;        // 32 sectors: one WRITE (10) or one file write
inline constexpr std::uint32_t kSectorsPerPacket = kPacketBytes / 2048;
inline constexpr std::int32_t kMaxPacketSlots = 10000;
inline constexpr std::uint32_t kMinCacheBytes = 2097152;    // 2 MiB

struct Packet {
  std::vector<std::uint8_t> Buffer = std::vector<std::uint8_t>(kPacketBytes);  // zero-filled
  std::uint32_t Size = 0;     // bytes to write
  std::int32_t FileId = -1;   // layout file whose data completed the packet; -1 for structures only
};

class PacketQueue {
 public:
  // Capacity: cache_size_bytes / 65536 packets (at least 2 MiB, at most kMaxPacketSlots packets). The producer
  // holds one of them while filling it, so at most MaxPackets() - 1 wait in the queue.
  explicit PacketQueue(std::uint32_t cache_size_bytes);

  std::int32_t MaxPackets() const { return max_packets_; }

  // Producer: queues the packet, first waiting while the queue is full (which sets CanStart). False when the
  // queue was stopped; the packet is then dropped.
  bool push(std::unique_ptr<Packet> packet);
  // Producer: everything is queued, or the producer gave up; sets Finished and CanStart.
  void finish();

  // Consumer: the oldest packet, waiting for one; null once the queue is finished and empty, or stopped.
  std::unique_ptr<Packet> take();

  // Abort: wakes both sides, frees every queued packet; push() and take() answer at once from now on.
  void stop();

  // Waits until CanStart, Finished or stopped, at most `timeout`; answers whether one of them holds.
  bool wait_can_start(std::chrono::milliseconds timeout);

  // Polled without the lock; a value may be one step old.
  bool CanStart() const { return can_start_.load(); }
  bool Finished() const { return finished_.load(); }
  bool Stopped() const { return stopped_.load(); }
  std::int32_t PacketCount() const { return packet_count_.load(); }
  std::int64_t BytesAvailable() const { return bytes_available_.load(); }

 private:
  static constexpr std::chrono::milliseconds kRecheck{100};

  const std::int32_t max_packets_;
  mutable std::mutex mutex_;  // guards packets_ and the flag changes below
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Packet>> packets_;
  std::atomic<std::int32_t> packet_count_{0};
  std::atomic<std::int64_t> bytes_available_{0};
  std::atomic<bool> can_start_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> stopped_{false};
};

}  // namespace sorvin::burner

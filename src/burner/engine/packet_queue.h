#pragma once
// packet_queue.h: the queue of 64 KiB packets between the cache thread (producer) and the write thread
// (consumer) of one write, and the pool its packets come from.
//
// A write's packets are made once and reused: the producer takes an empty one with acquire(), fills it and
// queues it with push(); the consumer takes the oldest with take() and lets go of the handle once the packet
// is written, which returns it to the pool. The pool holds MaxPackets() + 1 packets - at most
// MaxPackets() - 1 queued, one being filled, one being written - so the cache size bounds the memory as it
// always has. A buffer is not cleared between uses: the producer writes every byte it queues.
//
// Hand-off: the consumer never waits while a packet is queued; the push that ends its wait wakes it. A
// producer that finds the queue full waits until it has drained to ResumeLevel() (a quarter of it written),
// so the threads do not trade every packet in turn, each waking the other once per packet.
//
// Ownership: the queue owns the packets; a PacketHandle lends one and gives it back when dropped, so every
// handle must be dropped before the queue goes (the write job joins both threads first).
// Threads: one producer thread calls acquire(), push() and finish(), one consumer thread calls take() and
// drops its handles; stop() and the polling reads (PacketCount, CanStart, ...) may come from any thread.
// Every change happens under one mutex; every wait has a predicate, is woken by the other side or by
// stop(), and re-checks at least every 100 ms. Never throws (apart from allocation failure when made).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "burner/engine/packet_memory.h"
#include "burner/engine/source_file.h"

namespace sorvin::burner {

inline constexpr std::uint32_t kPacketBytes = 65536;        // 32 sectors: one WRITE (10) or one file write
inline constexpr std::uint32_t kSectorsPerPacket = kPacketBytes / 2048;
inline constexpr std::int32_t kMaxPacketSlots = 10000;
inline constexpr std::uint32_t kMinCacheBytes = 2097152;    // 2 MiB

// Whole sectors of a source file that an image build copies from the file into the image, not through a
// packet's buffer.
struct FileRun {
  std::shared_ptr<const SourceFile> source;  // shared with the cache thread, which reads the file's last sector
  std::string path;                          // for the error texts
  std::uint64_t offset = 0;                  // first byte in the file
  std::uint64_t bytes = 0;                   // a multiple of 2048
  std::uint64_t file_bytes = 0;              // the whole file's size in the layout (checked after the copy)
};

struct Packet {
  std::uint8_t* Buffer = nullptr;  // kPacketBytes bytes, the queue's
  std::uint32_t Size = 0;          // bytes of Buffer to write; 0 for a run
  std::int32_t FileId = -1;        // layout file whose data completed the packet; -1 for structures only
  std::optional<FileRun> Run;      // set: the packet stands for this run of a file instead of Buffer
};

class PacketQueue;

// Gives a packet back to its queue's pool.
struct PacketReturn {
  PacketQueue* queue = nullptr;
  void operator()(Packet* packet) const;
};
using PacketHandle = std::unique_ptr<Packet, PacketReturn>;

class PacketQueue {
 public:
  // Capacity: cache_size_bytes / 65536 packets (at least 2 MiB, at most kMaxPacketSlots packets). The producer
  // holds one of them while filling it, so at most MaxPackets() - 1 wait in the queue.
  explicit PacketQueue(std::uint32_t cache_size_bytes);
  ~PacketQueue();
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  std::int32_t MaxPackets() const { return max_packets_; }
  // Queued packets at which a producer that found the queue full goes on.
  std::int32_t ResumeLevel() const { return resume_level_; }

  // Producer: an empty packet (Size 0, FileId -1, no run), waiting while every packet of the pool is in
  // use; null once the queue is stopped.
  PacketHandle acquire();
  // Producer: queues the packet; when the queue is full (which sets CanStart) first waits until it has
  // drained to ResumeLevel(). False when the queue was stopped; the packet then goes back to the pool.
  bool push(PacketHandle packet);
  // Producer: everything is queued, or the producer gave up; sets Finished and CanStart.
  void finish();

  // Consumer: the oldest packet, waiting for one; null once the queue is finished and empty, or stopped.
  PacketHandle take();

  // Abort: wakes every side, returns every queued packet to the pool; acquire(), push() and take() answer at
  // once from now on.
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
  friend struct PacketReturn;
  static constexpr std::chrono::milliseconds kRecheck{100};

  void give_back(Packet* packet);
  void give_back_locked(Packet* packet);
  static std::int64_t bytes_of(const Packet& packet);
  void set_counts_locked();

  const std::int32_t max_packets_;
  const std::int32_t resume_level_;
  PacketMemory memory_;
  std::vector<Packet> packets_;  // the pool, MaxPackets() + 1; fixed once made

  std::mutex mutex_;  // guards everything below but the atomics, which it also orders
  std::condition_variable producer_wake_;  // room in the queue, or a packet back in the pool
  std::condition_variable consumer_wake_;  // a packet queued
  std::condition_variable primed_;         // CanStart, Finished or stopped
  std::deque<Packet*> queued_;
  std::vector<Packet*> free_;              // most recently returned last, so the same few are reused
  bool producer_waits_for_room_ = false;
  bool producer_waits_for_packet_ = false;
  bool consumer_waits_ = false;
  std::atomic<std::int32_t> packet_count_{0};
  std::atomic<std::int64_t> bytes_available_{0};
  std::atomic<bool> can_start_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> stopped_{false};
};

}  // namespace sorvin::burner

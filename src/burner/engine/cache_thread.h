#pragma once
// cache_thread.h: the producer of a write (TCacheThread). It streams the image in order - the image front,
// the boot image, the UDF file structures, every data file at its sector, zero padding and the last sector
// (the final UDF anchor) - cut into 64 KiB packets, into the packet queue.
//
// Ownership: borrows the job record, the prepared layout and the queue, which must outlive it; owns the image
// front bytes (until they are queued) and its thread. The destructor stops the queue and joins the thread.
// Threads: constructed and destroyed on the main thread; the work runs on its own thread ("sorvin-cache"),
// which starts below normal priority and, while it reads the data files, follows the queue's fill level
// (producer_priority), so that the reads catch up when the queue runs low and yield when it is full; until
// the queue is primed, which the write's start waits for, they run at the highest priority.
// An image build may pass the whole sectors of its large files as runs (FileRuns::ForLargeFiles): the write
// thread then copies them from the file into the image, and only the rest of each file's last sector goes
// through a packet's buffer.
// Failure: a source that cannot be opened or read in full (vanished, unreadable, changed size or replaced
// by another file since the layout was made) sets ErrorNumber beErrorOpeningFile naming the file (FileName)
// with the reason and Aborted, and ends the stream early; a stream that would not match the layout sets
// beDataNotPrepared with the reason. A user's abort noticed
// while a data file is read turns its beAbortedByUser into beDataNotPrepared; one noticed while the queue
// is full leaves it. The queue is always finished when the thread ends, so the consumer never waits for it
// in vain.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "burner/engine/cd_files.h"
#include "burner/engine/packet_queue.h"
#include "burner/engine/source_file.h"
#include "platform/exec/thread_priority.h"

namespace sorvin::burner {

// The producer's priority for `queued` packets of a queue of `max_packets`: highest below a quarter,
// normal below half, lowest above, idle once the queue is full (max_packets - 1 queued: the next packet
// waits). Until the queue is primed (full once: no write takes from it yet, and the write's start waits for
// it) the producer stays at the highest priority, as for an empty queue: yielding then only delays the start.
TThreadPriority producer_priority(std::int32_t queued, std::int32_t max_packets, bool primed);

// How the data of a layout's disk files reaches the queue: through packets only, or as runs of their whole
// sectors for files of at least kFileRunMinBytes (an image file target, which copies them straight from the
// file). Smaller files stay in packets, which gather many of them into one write.
enum class FileRuns : std::uint8_t { No, ForLargeFiles };
inline constexpr std::uint64_t kFileRunMinBytes = 256 * 1024;

class TCacheThread {
 public:
  TCacheThread(TCDFiles& files, const ImageLayout& layout, std::vector<std::uint8_t> header,
               const SessionPlacement& placement, PacketQueue& queue, FileRuns file_runs = FileRuns::No);
  // Streams an existing image file instead of a layout (an image burnt to a disc): packets of 65536 bytes,
  // the last one as long as what remains; TotalImageSize becomes the file's size in sectors (rounded up).
  TCacheThread(TCDFiles& files, std::string image_path, PacketQueue& queue);
  ~TCacheThread();
  TCacheThread(const TCacheThread&) = delete;
  TCacheThread& operator=(const TCacheThread&) = delete;

  // Waits for the thread to end (it ends by itself once everything is queued, or on abort).
  void join();

 private:
  void Execute();
  void stream_layout();
  void stream_image_file();
  bool put(const std::uint8_t* data, std::uint64_t bytes);
  bool pad_to(std::uint64_t stream_position);
  bool queue_current();
  bool queue_packet(PacketHandle packet);
  // The unfilled part of the current packet (a packet is taken from the pool when there is none); null once
  // the queue is stopped.
  std::uint8_t* room(std::uint32_t& free_bytes);
  bool advance(std::uint32_t bytes);              // marks bytes of the current packet as filled
  std::shared_ptr<const SourceFile> open_source(const TFileEntry& entry, const std::string& path, std::uint64_t bytes);
  bool stream_file(const TFileEntry& entry, const std::string& path, std::uint64_t bytes, bool memory_file);
  // Queues the first `bytes` of the file (whole sectors) as a run; file_bytes is the file's size in the layout.
  bool queue_run(const std::shared_ptr<const SourceFile>& source, const std::string& path, std::uint64_t bytes,
                 std::uint64_t file_bytes);
  bool stream_udf();
  bool stream_end();
  bool stopped() const;
  bool give_up(std::uint32_t error_number, std::string reason, FileStep step = FileStep::Unknown);
  void follow_fill_level();
  bool stopped_while_reading();

  TCDFiles& files_;
  const ImageLayout* layout_ = nullptr;  // null when an image file is streamed
  std::vector<std::uint8_t> header_;  // freed once streamed
  const SessionPlacement placement_;
  const std::string image_path_;
  PacketQueue& queue_;
  const FileRuns file_runs_ = FileRuns::No;
  PacketHandle current_{nullptr, PacketReturn{&queue_}};
  std::uint64_t position_ = 0;      // stream bytes produced so far
  std::uint64_t packet_start_ = 0;  // stream position of the current packet's first byte
  std::int32_t current_file_id_ = -1;
  TThreadPriority priority_ = tpLower;        // in effect on the thread
  TThreadPriority asked_priority_ = tpLower;  // the fill level's last one (vPriority)
  bool stopped_in_full_wait_ = false;   // the stop ended a wait for room in the queue
  std::jthread thread_;  // last: it uses everything above
};

}  // namespace sorvin::burner

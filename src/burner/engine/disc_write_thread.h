#pragma once
// disc_write_thread.h: the consumer of a write to a disc (the disc side of TWriteThread): it sets the drive
// up for the medium, writes the packets of the queue with WRITE (10) from the session's first sector on,
// closes the track, session or disc the way the medium needs, and reports the end once.
//
// Failure: a write the drive refuses for good (any sense but busy, or retries used up) stops the producer,
// sets ComponentStatus bsBurnError, still closes what was written (but for a DVD-R, whose track reserved
// for the whole image is left open then, as an interrupted burn leaves it), and leaves the failing command's sense
// and the block it names as the pending error (ErrorString: "Hardware Error 3072 (sense 0C/00: write error
// at block 40)"); a close step that fails fails the burn too.
// An abort ends the stream through the queue; the disc is closed and the report says failed. A test write
// whose write parameters the drive refuses writes and closes nothing (beTestWriteNotSupported).
// Ownership: borrows both records, the queue and the cache thread (owned by the WriteJob). Threads: made and
// joined on the main thread; the work runs on its own thread, which sends every drive command of the write.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "burner/engine/cache_thread.h"
#include "burner/engine/cd_files.h"
#include "burner/engine/packet_queue.h"
#include "burner/engine/scsi_device.h"

namespace sorvin::burner {

class TDiscWriteThread {
 public:
  using Report = std::function<void(void* worker, bool failed)>;

  TDiscWriteThread(TCDFiles& files, TSCSIDevice& device, PacketQueue& queue, TCacheThread& cache, Report report);
  ~TDiscWriteThread();
  TDiscWriteThread(const TDiscWriteThread&) = delete;
  TDiscWriteThread& operator=(const TDiscWriteThread&) = delete;

  void join();
  bool ErrorInBurn() const { return error_in_burn_.load(); }

 private:
  void Execute();
  // False when a test write cannot be set up (the drive refuses the test-write bit): nothing may be
  // written then, as the drive would write for real.
  bool set_up();
  bool write_packet(std::uint32_t sector, std::uint8_t* data, std::uint32_t sectors, bool format_on_first);
  void fail_write();
  // whole_image: every sector of the image was written (else a DVD-R's reserved track is left open).
  bool close_sequence(bool whole_image);
  bool locked(const std::function<bool()>& step);

  TCDFiles& files_;
  TSCSIDevice& device_;
  PacketQueue& queue_;
  TCacheThread& cache_;
  Report report_;
  TMedium medium_ = mtUNKNOWN;
  std::uint32_t address_ = 0;
  std::int32_t sessions_ = 0;
  std::uint8_t track_ = 1;           // the track this write fills
  bool read_buffer_ = true;
  std::uint32_t failed_sense_ = 0;   // sense of the command that failed the burn
  std::int64_t failed_block_ = -1;   // the block that command's sense names, -1 when none
  std::atomic<bool> error_in_burn_{false};
  std::jthread thread_;  // last: it uses everything above
};

}  // namespace sorvin::burner

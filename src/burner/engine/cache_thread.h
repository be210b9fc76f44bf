#pragma once
// cache_thread.h: the producer of a write (TCacheThread). It streams the image in order - the image front,
// the boot image, the UDF file structures, every data file at its sector, zero padding and the last sector
// (the final UDF anchor) - cut into 64 KiB packets, into the packet queue.
//
// Ownership: borrows the job record, the prepared layout and the queue, which must outlive it; owns the image
// front bytes (until they are queued) and its thread. The destructor stops the queue and joins the thread.
// Threads: constructed and destroyed on the main thread; the work runs on its own thread.
// Failure: a source that cannot be opened or read in full (vanished, unreadable, changed size since the
// layout was made) sets ErrorNumber beErrorOpeningFile naming the file (FileName) and Aborted, and ends the
// stream early; a stream that would not match the layout sets beDataNotPrepared. The queue is always
// finished when the thread ends, so the consumer never waits for it in vain.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "burner/engine/cd_files.h"
#include "burner/engine/packet_queue.h"

namespace sorvin::burner {

class TCacheThread {
 public:
  TCacheThread(TCDFiles& files, const ImageLayout& layout, std::vector<std::uint8_t> header,
               const SessionPlacement& placement, PacketQueue& queue);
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
  std::uint8_t* room(std::uint32_t& free_bytes);  // the unfilled part of the current packet
  bool advance(std::uint32_t bytes);              // marks bytes of the current packet as filled
  bool stream_file(const TFileEntry& entry, const std::string& path, std::uint64_t bytes, bool memory_file);
  bool stream_udf();
  bool stream_end();
  bool stopped() const;
  bool give_up(std::uint32_t error_number);

  TCDFiles& files_;
  const ImageLayout* layout_ = nullptr;  // null when an image file is streamed
  std::vector<std::uint8_t> header_;  // freed once streamed
  const SessionPlacement placement_;
  const std::string image_path_;
  PacketQueue& queue_;
  std::unique_ptr<Packet> current_;
  std::uint64_t position_ = 0;  // stream bytes produced so far
  std::int32_t current_file_id_ = -1;
  std::jthread thread_;  // last: it uses everything above
};

}  // namespace sorvin::burner

#pragma once
// write_thread.h: the consumer of a write (TWriteThread) for an image-file target, and the job that holds
// one write's queue and threads (WriteJob).
//
// The write thread takes the packets in order and writes each one to the image sink, checking every write;
// a run of a source file's data (large files, when the sink takes them) it has the sink copy from the file
// in pieces of kRunPieceBytes, reading and writing through its own buffer where the system cannot copy them
// so. A source that cannot be read in full there ends the job as it would on the cache thread:
// ErrorNumber beErrorOpeningFile naming the source, with the reason, and Aborted.
// A failed write ends the job: ErrorNumber beErrorCreatingFile naming the image, ComponentStatus bsBurnError,
// the producer stopped. At the end it waits for the cache thread, makes the image the target file only when
// every sector arrived and was written (else removes the partial file), sets ComponentStatus to bsReady and
// reports once through `report` (failed when ErrorNumber is set).
//
// Ownership: WriteJob owns the queue and both threads; its destructor stops the queue and joins the threads
// (bounded: both sides stop at their next step). Threads: WriteJob is made and destroyed on the main thread.

#include <functional>
#include <memory>
#include <thread>

#include "burner/engine/cache_thread.h"
#include "burner/engine/cd_files.h"
#include "burner/engine/disc_write_thread.h"
#include "burner/engine/image_file_sink.h"
#include "burner/engine/packet_queue.h"

namespace sorvin::burner {

class TWriteThread {
 public:
  static constexpr std::size_t kRunPieceBytes = 8u << 20;   // a run is copied and counted in such pieces
  static constexpr std::size_t kRunBufferBytes = 1u << 20;  // the buffer of a run the system does not copy

  using Report = std::function<void(void* worker, bool failed)>;

  TWriteThread(TCDFiles& files, PacketQueue& queue, TCacheThread& cache, std::unique_ptr<ImageSink> sink,
               Report report);
  ~TWriteThread();
  TWriteThread(const TWriteThread&) = delete;
  TWriteThread& operator=(const TWriteThread&) = delete;

  void join();
  bool ErrorInBurn() const { return error_in_burn_.load(); }

 private:
  enum class RunResult : std::uint8_t { Written, Stopped, SourceFailed, ImageFailed };

  void Execute();
  RunResult write_run(const FileRun& run);
  void fail_image_write(int error);
  void count_written(std::uint64_t bytes_before, std::uint64_t bytes_after);

  TCDFiles& files_;
  PacketQueue& queue_;
  TCacheThread& cache_;
  std::unique_ptr<ImageSink> sink_;
  Report report_;
  std::unique_ptr<std::uint8_t[]> run_buffer_;  // made at the first run the system does not copy
  std::atomic<bool> error_in_burn_{false};
  std::jthread thread_;  // last: it uses everything above
};

class WriteJob {
 public:
  explicit WriteJob(std::uint32_t cache_size_bytes) : queue(cache_size_bytes) {}
  ~WriteJob() {
    queue.stop();
    writer.reset();
    disc_writer.reset();
    cache.reset();
  }
  WriteJob(const WriteJob&) = delete;
  WriteJob& operator=(const WriteJob&) = delete;

  PacketQueue queue;
  std::unique_ptr<TCacheThread> cache;
  std::unique_ptr<TWriteThread> writer;            // image-file target
  std::unique_ptr<TDiscWriteThread> disc_writer;  // disc target
};

}  // namespace sorvin::burner

#include "burner/engine/write_thread.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/exec/thread_priority.h"

namespace sorvin::burner {

TWriteThread::TWriteThread(TCDFiles& files, PacketQueue& queue, TCacheThread& cache, std::unique_ptr<ImageSink> sink,
                           Report report)
    : files_(files), queue_(queue), cache_(cache), sink_(std::move(sink)), report_(std::move(report)) {
  thread_ = std::jthread([this] { Execute(); });
}

TWriteThread::~TWriteThread() { join(); }

void TWriteThread::join() {
  if (thread_.joinable()) thread_.join();
}

void TWriteThread::fail_image_write(int error) {
  files_.fail_file(files_.ISOFileName, beErrorCreatingFile, std::strerror(error), FileStep::Write);
  files_.ComponentStatus = bsBurnError;
  files_.Aborted = true;
  queue_.stop();
}

void TWriteThread::count_written(std::uint64_t bytes_before, std::uint64_t bytes_after) {
  files_.BlocksWritten += static_cast<std::uint32_t>(bytes_after / 2048 - bytes_before / 2048);
}

TWriteThread::RunResult TWriteThread::write_run(const FileRun& run) {
  std::uint64_t done = 0;
  while (done < run.bytes) {
    // A long run is copied in pieces, so an abort and the progress are seen as for packets.
    if (files_.Aborted.load() || queue_.Stopped()) return RunResult::Stopped;
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(run.bytes - done, kRunPieceBytes));
    std::size_t copied = sink_->copy_file_data(run.source->fd(), run.offset + done, piece);
    if (copied == 0) {
      // The system does not copy these files this way (or something failed): through a buffer, which also
      // tells a failed read of the source from a failed write of the image.
      if (!run_buffer_) run_buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kRunBufferBytes);
      copied = std::min<std::size_t>(piece, kRunBufferBytes);
      if (!run.source->read_at(run.offset + done, run_buffer_.get(), copied)) {
        files_.fail_file(run.path, beErrorOpeningFile, source_read_failure(errno), FileStep::Read);
        files_.Aborted = true;
        queue_.stop();
        return RunResult::SourceFailed;
      }
      if (!sink_->write(run_buffer_.get(), copied)) {
        fail_image_write(errno);
        return RunResult::ImageFailed;
      }
    }
    count_written(done, done + copied);
    done += copied;
  }
  // The file is to be what the layout describes once it is copied: one that grew meanwhile is not.
  if (const std::string change = source_size_change(*run.source, run.file_bytes); !change.empty()) {
    files_.fail_file(run.path, beErrorOpeningFile, change, FileStep::Read);
    files_.Aborted = true;
    queue_.stop();
    return RunResult::SourceFailed;
  }
  return RunResult::Written;
}

void TWriteThread::Execute() {
  pthread_setname_np(pthread_self(), "sorvin-write");
  set_current_thread_priority(tpLower);  // below normal: the producer reads ahead of it
  files_.ComponentStatus = bsWriting;
  files_.BlocksWritten = 0;
  bool write_failed = false;
  while (PacketHandle packet = queue_.take()) {
    files_.WritingFile = packet->FileId;
    if (packet->Run) {
      const RunResult result = write_run(*packet->Run);
      if (result == RunResult::Written) continue;
      write_failed = result == RunResult::ImageFailed;
      break;
    }
    if (!sink_->write(packet->Buffer, packet->Size)) {
      // Disk full, I/O error: the image cannot be completed.
      write_failed = true;
      fail_image_write(errno);
      break;
    }
    count_written(0, packet->Size);
  }
  if (!write_failed) files_.ComponentStatus = bsClosingDiscWait;

  cache_.join();  // the producer ends by itself once it sees the end or the stop
  // Every sector of the layout must have arrived; a stream that ended early without a reason is not an image.
  if (files_.ErrorNumber.load() == beNoError && files_.BlocksWritten.load() != files_.TotalImageSize.load()) {
    files_.fail(beDataNotPrepared, stream_shortfall(files_.BlocksWritten.load(), files_.TotalImageSize.load()));
  }
  // The abort flag counts too: the main thread may have consumed the error number already.
  const auto failed_so_far = [&] { return write_failed || files_.Aborted.load() || files_.ErrorNumber.load() != beNoError; };
  if (failed_so_far()) {
    sink_->discard();
  } else if (const std::string refusal = sink_->commit(); !refusal.empty()) {
    write_failed = true;
    files_.fail_file(files_.ISOFileName, beErrorCreatingFile, refusal, FileStep::Create);
  }
  sink_.reset();

  error_in_burn_ = failed_so_far();
  files_.ComponentStatus = bsReady;
  // Not under the record's lock: without a window the handler runs right here and may read ErrorString.
  if (report_) report_(this, error_in_burn_.load());
}

}  // namespace sorvin::burner

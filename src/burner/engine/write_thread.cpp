#include "burner/engine/write_thread.h"

#include <pthread.h>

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

void TWriteThread::Execute() {
  pthread_setname_np(pthread_self(), "sorvin-write");
  set_current_thread_priority(tpLower);  // below normal: the producer reads ahead of it
  files_.ComponentStatus = bsWriting;
  files_.BlocksWritten = 0;
  bool write_failed = false;
  while (std::unique_ptr<Packet> packet = queue_.take()) {
    files_.WritingFile = packet->FileId;
    if (!sink_->write(packet->Buffer.data(), packet->Size)) {
      // Disk full, I/O error: the image cannot be completed.
      const int error = errno;
      write_failed = true;
      files_.set_file_name(files_.ISOFileName);
      files_.fail(beErrorCreatingFile, std::strerror(error), FileStep::Write);
      files_.ComponentStatus = bsBurnError;
      files_.Aborted = true;
      queue_.stop();
      break;
    }
    files_.BlocksWritten += packet->Size / 2048;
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
    files_.set_file_name(files_.ISOFileName);
    files_.fail(beErrorCreatingFile, refusal, FileStep::Create);
  }
  sink_.reset();

  error_in_burn_ = failed_so_far();
  files_.ComponentStatus = bsReady;
  // Not under the record's lock: without a window the handler runs right here and may read ErrorString.
  if (report_) report_(this, error_in_burn_.load());
}

}  // namespace sorvin::burner

/*
 * Turns the input pin's notifications into a queue and runs a small state machine over it that
 * opens, switches and finishes Ogg files. SinkDispatch queues each start, stop or buffer under
 * both locks, first adding a NewFile entry when the stored name differs from the running file's.
 * It then drains the queue at once, or posts a main-thread pass for it. IntAudioDispatch routes
 * each entry; RenderAudio reassembles packets and sends them to the current writer, or to the
 * closing writer while fresh headers are awaited.
 */
#include "audio/chain/ogg_logger.h"

#include <exception>

#include "audio/chain/basic_compression.h"
#include "audio/chain/ogg_page_writer.h"
#include "audio/chain/vorbis_chain_library.h"
#include "platform/pack/pack_exceptions.h"

namespace sorvin {

TSigOggLogger::TSigOggLogger() {
  FInputPin.OnNotify = [this](TPinOperation& op) { return SinkDispatch(op); };
}

TSigOggLogger::~TSigOggLogger() {
  // Disconnecting first stops new notifications before Close finishes the files.
  FInputPin.Disconnect();
  Close();
}

void TSigOggLogger::Close() {
  auto lock = WriteLock();
  EndAudio();
}

void TSigOggLogger::Flush() {
  auto lock = WriteLock();
  if (FWriter) FWriter->sync();
}

std::string TSigOggLogger::CurrentFileName() const {
  auto lock = ReadLock();
  return FWriter ? FWriter->file_name() : std::string();
}

std::int32_t TSigOggLogger::PacketsWritten() const {
  auto lock = ReadLock();
  return FWriter ? FWriter->packets() : 0;
}

bool TSigOggLogger::SinkDispatch(TPinOperation& op) {
  QueuedOperation queued{QueuedOperation::Kind::Buffer};
  if (op.Is<TPinStartSampleRateOperation>()) {
    queued.kind = QueuedOperation::Kind::StartSampleRate;
  } else if (op.Is<TPinStopOperation>()) {
    queued.kind = QueuedOperation::Kind::Stop;
  } else if (auto* buffer = op.As<TPinSuppliedBufferOperation>()) {
    queued.buffer = buffer->Buffer;
  } else {
    return false;
  }
  {
    auto lock = WriteLock();
    std::lock_guard queue(FQueueMutex);
    // The name change is caught at queue time, so its NewFile entry lands ahead of this buffer;
    // updating FCurrentFileName here keeps later buffers from queueing it again.
    if (FAudioStarted && FCurrentFileName != FFileName) {
      FCurrentFileName = FFileName;
      FAudioSyncQueue.push_back(QueuedOperation{QueuedOperation::Kind::NewFile, FCurrentFileName});
    }
    FAudioSyncQueue.push_back(std::move(queued));
  }
  // While a main-thread pass is pending, the delivering thread only posts another pass; each pass
  // drains the whole queue in order.
  if (FInSyncMode) {
    post_to_main([this] { ProcessStreams(true); });
  } else {
    ProcessStreams(false);
  }
  return false;
}

void TSigOggLogger::ProcessStreams(bool main_pass) {
  auto lock = WriteLock();
  for (;;) {
    QueuedOperation op{QueuedOperation::Kind::Buffer};
    {
      std::lock_guard queue(FQueueMutex);
      if (FAudioSyncQueue.empty()) break;
      op = std::move(FAudioSyncQueue.front());
      FAudioSyncQueue.pop_front();
    }
    IntAudioDispatch(op, main_pass);
  }
  // Only a main-thread pass clears the pending flag.
  if (main_pass) FInSyncMode = false;
}

void TSigOggLogger::IntAudioDispatch(QueuedOperation& op, bool main_pass) {
  (void)main_pass;
  switch (op.kind) {
    case QueuedOperation::Kind::NewFile:
      // The file in progress ends with its own stream: it takes the old encoder's packets up to the last one
      // (the encoder is drained at the restart), and the new file begins at the next identification header.
      EndClosingFile();
      // A failed writer is not kept for its stream's last packets; EndCurrentFile finishes it.
      if (FWriter && !FFailed) FClosingWriter = std::move(FWriter);
      EndCurrentFile();
      FFailed = false;
      if (op.file_name != FActiveFileName) {
        FActiveFileName = op.file_name;
        if (FEnabled) BeginAndRequestHeaders();
      }
      // When no new file awaits headers (disabled, unchanged name or a failed begin), nothing
      // would hand the old stream's end over, so the previous file ends now.
      if (!FAwaitingHeaders) EndClosingFile();
      break;
    case QueuedOperation::Kind::StartSampleRate:
      // A new stream: its first record starts here.
      EndClosingFile();
      FAssembler.reset();
      FFailed = false;
      FAwaitingHeaders = false;
      if (FEnabled) {
        try {
          IntBeginAudio();
        } catch (const std::exception& error) {
          FFailed = true;
          post_thread_error(error.what());
        }
      }
      break;
    case QueuedOperation::Kind::Stop:
      IntEndAudio();
      break;
    case QueuedOperation::Kind::Buffer:
      // A late begin: the packets in flight belong to a stream whose headers this file never saw.
      if (FEnabled && !FAudioStarted && !FFailed) BeginAndRequestHeaders();
      if (FEnabled) RenderAudio(op.buffer);
      break;
  }
}

void TSigOggLogger::BeginAndRequestHeaders() {
  try {
    IntBeginAudio();
  } catch (const std::exception& error) {
    FFailed = true;
    post_thread_error(error.what());
    return;
  }
  FAwaitingHeaders = true;
  TSigOggRestartOperation restart;
  FInputPin.SendUpstream(restart);
}

void TSigOggLogger::IntBeginAudio() {
  FAudioStarted = true;
  BeginAudio();
}

void TSigOggLogger::IntEndAudio() {
  EndClosingFile();
  if (!FAudioStarted) return;
  EndAudio();
}

void TSigOggLogger::BeginAudio() {
  EndCurrentFile();
  FCurrentFileName = FFileName;
  FAudioStarted = true;
  try {
    const int serial = FForcedSerial >= 0 ? FForcedSerial : next_ogg_serial();
    // A failed creation resets FAudioStarted and rethrows; the callers set FFailed and report it.
    FWriter = std::make_unique<OggPageWriter>(vorbis_chain(), FCurrentFileName, serial);
  } catch (...) {
    FAudioStarted = false;
    throw;
  }
}

void TSigOggLogger::EndAudio() {
  EndClosingFile();
  EndCurrentFile();
}

void TSigOggLogger::EndCurrentFile() {
  FAudioStarted = false;
  Finish(FWriter);
}

void TSigOggLogger::EndClosingFile() { Finish(FClosingWriter); }

void TSigOggLogger::Finish(std::unique_ptr<OggPageWriter>& file) {
  if (!file) return;
  // Moved out first, so the pointer is empty even when finish throws; the writer is destroyed on
  // return.
  std::unique_ptr<OggPageWriter> writer = std::move(file);
  try {
    writer->finish();
  } catch (const std::exception& error) {
    post_thread_error(error.what());
  }
}

void TSigOggLogger::RenderAudio(const TSigAudioBuffer& buffer) {
  try {
    FAssembler.feed(buffer.Data(), buffer.ByteSize(), [this](ogg_packet& packet) {
      // Until the new identification header, packets that do not begin a stream still belong to
      // the old stream and go to the previous file; its end-of-stream packet closes it.
      if (FAwaitingHeaders && FClosingWriter && packet.b_o_s == 0) {
        FClosingWriter->add_packet(packet);
        if (packet.e_o_s != 0) EndClosingFile();
        return;
      }
      if (!FAudioStarted || !FWriter) return;
      if (FAwaitingHeaders) {
        // Packets before the new identification header are kept out of the new file.
        if (packet.b_o_s == 0) return;
        FAwaitingHeaders = false;
        EndClosingFile();
      }
      FWriter->add_packet(packet);
    });
  } catch (const std::exception& error) {
    FFailed = true;
    post_thread_error(error.what());
    // Both files end, so an error leaves neither open.
    EndAudio();
  }
}

}  // namespace sorvin

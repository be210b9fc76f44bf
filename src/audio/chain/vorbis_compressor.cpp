#include "audio/chain/vorbis_compressor.h"

#include <cfenv>
#include <exception>

#include "audio/chain/framed_ogg_packet.h"
#include "audio/chain/vorbis_encoder.h"
#include "platform/exec/main_executor.h"
#include "platform/pack/pack_exceptions.h"

namespace sorvin {

std::string TSigOggCommentItem::Name() const {
  auto lock = WriteLock();
  return FName;
}

std::string TSigOggCommentItem::Text() const {
  auto lock = WriteLock();
  return FText;
}

void TSigOggCommentItem::Assign(const TLockCollectionItem& source) {
  const auto& other = dynamic_cast<const TSigOggCommentItem&>(source);
  Name(other.Name());
  Text(other.Text());
}

void TSigOggCommentItems::NewItemCreated(TLockCollectionItem& item) {
  static_cast<TSigOggCommentItem&>(item).Name("Comment" + std::to_string(Count()));
}

TSigVorbisCompressor::TSigVorbisCompressor() {
  // The encoder's float work must not trap: every floating-point exception of this thread is masked.
  fedisableexcept(FE_ALL_EXCEPT);
}

TSigVorbisCompressor::~TSigVorbisCompressor() {
  Threaded(false);
  std::lock_guard output(FOutputLock);
  FEncoder.reset();
}

bool TSigVorbisCompressor::Encoding() const {
  std::lock_guard output(const_cast<std::recursive_mutex&>(FOutputLock));
  return FEncoder != nullptr;
}

bool TSigVorbisCompressor::SinkDispatch(TPinOperation& op) {
  QueuedOperation queued{QueuedOperation::Kind::Buffer};
  if (auto* start = op.As<TPinStartWaveOperation>()) {
    queued.kind = QueuedOperation::Kind::Start;
    queued.format = start->Format;
  } else if (auto* stop = op.As<TPinStopOperation>()) {
    queued.kind = QueuedOperation::Kind::Stop;
    queued.end_stop = stop->EndStop;
  } else if (auto* buffer = op.As<TPinSuppliedBufferOperation>()) {
    queued.buffer = buffer->Buffer;
  } else if (op.Is<TSigOggRestartOperation>()) {
    queued.kind = QueuedOperation::Kind::OggRestart;
  } else if (op.Is<TSigVorbisRestartOperation>()) {
    queued.kind = QueuedOperation::Kind::VorbisRestart;
  } else {
    return false;
  }
  {
    std::lock_guard lock(FQueueMutex);
    FAudioSyncQueue.push_back(std::move(queued));
  }
  if (FInSyncMode) {
    MainThreadDataProcess();
  } else {
    ProcessStreams(false);
  }
  return false;
}

bool TSigVorbisCompressor::SourceDispatch(TPinOperation& op) {
  if (op.Is<TSigOggRestartOperation>()) {
    SinkDispatch(op);
    return false;
  }
  return TSigBasicAudioCompressor::SourceDispatch(op);
}

void TSigVorbisCompressor::MainThreadDataProcess() {
  post_to_main([this] { ProcessStreams(true); });
}

void TSigVorbisCompressor::ProcessStreams(bool main_pass) {
  std::lock_guard input(FInputLock);
  // Re-entered from inside an operation (the writer asks for headers while a packet of ours is on its way):
  // the running pass takes what was queued once the operation has ended, never in the middle of encoding.
  if (FProcessing) return;
  FProcessing = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{FProcessing};
  for (;;) {
    QueuedOperation op{QueuedOperation::Kind::Buffer};
    {
      std::lock_guard lock(FQueueMutex);
      if (FAudioSyncQueue.empty()) break;
      // While a main-thread pass is pending, only that pass takes operations: they keep their order.
      if (FInSyncMode && !main_pass) return;
      op = std::move(FAudioSyncQueue.front());
      FAudioSyncQueue.pop_front();
    }
    IntAudioDispatch(op, main_pass);
  }
  if (main_pass) FInSyncMode = false;
}

void TSigVorbisCompressor::IntAudioDispatch(QueuedOperation& op, bool main_pass) {
  if (FDrainPending.exchange(false)) DecompressStop(true);
  switch (op.kind) {
    case QueuedOperation::Kind::Start:
      FOutputPin.StartSampleRate(0);
      AudioStreamStart(&op.format);
      FStarted = true;
      break;
    case QueuedOperation::Kind::Stop:
      StreamStop();
      FOutputPin.Stop(op.end_stop);
      break;
    case QueuedOperation::Kind::Buffer:
      if (FStarted) SingleOperation(std::move(op.buffer));
      break;
    case QueuedOperation::Kind::VorbisRestart:
      Restart();
      break;
    case QueuedOperation::Kind::OggRestart:
      if (main_pass) {
        Restart();
      } else {
        {
          std::lock_guard lock(FQueueMutex);
          FAudioSyncQueue.push_front(QueuedOperation{QueuedOperation::Kind::VorbisRestart});
        }
        // The restart runs on the main thread when there is one (the pass takes the queue from here on);
        // a tool without one restarts in this loop, next.
        if (has_main_executor()) {
          FInSyncMode = true;
          MainThreadDataProcess();
        }
      }
      break;
  }
}

void TSigVorbisCompressor::Restart() {
  // The old stream ends like any other: drained, its last packet marked, before the new headers go out.
  DecompressStop(true);
  AudioStreamStart(nullptr);
}

void TSigVorbisCompressor::AudioStreamStart(const TSigWaveFormatExtensible* format) {
  if (format != nullptr) FFormat = *format;
  if (!Enabled()) return;
  VorbisEncoderFormat encoder_format;
  encoder_format.channels = FFormat.nChannels;
  encoder_format.sample_rate = static_cast<int>(FFormat.nSamplesPerSec);
  encoder_format.bits = FFormat.wBitsPerSample;
  encoder_format.valid_bits = FFormat.wValidBitsPerSample != 0 ? FFormat.wValidBitsPerSample : FFormat.wBitsPerSample;
  encoder_format.channel_mask = FFormat.wFormatTag == kSigFormatExtensible ? FFormat.dwChannelMask : 0;
  const double quality = Quality();
  std::vector<VorbisCommentItem> comments;
  {
    auto lock = WriteLock();
    for (std::size_t i = 0; i < FComments.Count(); ++i) {
      const TSigOggCommentItem& item = FComments.Items(i);
      comments.emplace_back(item.Name(), PopulateComent(item.Text(), encoder_format, quality));
    }
  }
  std::lock_guard output(FOutputLock);
  try {
    FEncoder = std::make_unique<VorbisEncoder>(vorbis_chain(), encoder_format, static_cast<float>(quality), comments,
                                               [this](const ogg_packet& packet) { SendOggPacket(packet); });
  } catch (const std::exception& error) {
    Fail(error.what());
  }
}

void TSigVorbisCompressor::RenderAudio(const TSigAudioBuffer& buffer) {
  std::lock_guard output(FOutputLock);
  if (!FOutputPin.IsConnected() || !FEncoder) return;
  try {
    if (buffer.ByteSize() == 0) {
      FEncoder->finish();  // the end-of-stream signal: the last packets follow, the last flagged
    } else {
      FEncoder->encode(buffer.Data(), buffer.ByteSize());
    }
  } catch (const std::exception& error) {
    Fail(error.what());
  }
}

void TSigVorbisCompressor::SendOggPacket(const ogg_packet& packet) {
  const std::vector<std::uint8_t> record = frame_ogg_packet(packet);
  FOutputPin.SendData(TSigAudioBuffer(TSigBufferFormat{}, record.data(), record.size()));
}

void TSigVorbisCompressor::StreamStop() { DecompressStop(true); }

void TSigVorbisCompressor::DecompressStop(bool drain) {
  std::lock_guard output(FOutputLock);
  if (!FEncoder) return;
  std::unique_ptr<VorbisEncoder> encoder = std::move(FEncoder);
  if (!drain || !FOutputPin.IsConnected()) return;
  try {
    encoder->finish();
  } catch (const std::exception& error) {
    post_thread_error(error.what());
  }
}

void TSigVorbisCompressor::Fail(const std::string& text) {
  post_thread_error(text);
  FEncoder.reset();
  FOutputPin.Stop(false);
}

void TSigVorbisCompressor::EnabledChanged() {
  // Under the change lock, so the drain itself waits for the stream's next operation (the delivering thread
  // takes its locks in the other order).
  FDrainPending = !Enabled();
}

}  // namespace sorvin

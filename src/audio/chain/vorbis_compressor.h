// vorbis_compressor.h: TSigVorbisCompressor, the recording chain's Ogg Vorbis encoder. PCM arrives on the
// audio input pin; every Vorbis packet leaves as one framed Ogg packet on the binary output pin (to the Ogg
// writer). A stream start sends a sample-rate start down (the writer opens its file) and, while Enabled,
// sets up an encoder that sends the three header packets; buffers are encoded; a stop drains the encoder
// (its last packets, the last flagged end of stream) before the stop goes on. Disabling while encoding
// drains it at the stream's next operation (buffer or stop); later buffers are ignored until a stream start.
// A restart (the writer began a new file) drains the encoder into the old file and builds a fresh one with
// the kept format.
// Errors (missing library, a format libvorbis refuses, a failure while encoding) reach the user through the
// pack's thread rule (post_thread_error); the encoder is released and a stop goes down, so the writer ends
// its file cleanly.
// Threads: operations arrive on the thread delivering the recording mixer's buffers and are processed
// there in order (FInputLock), or on the main thread after a restart request until that pass ends.
// Setters: any thread.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include <ogg/ogg.h>

#include "audio/chain/basic_compression.h"
#include "platform/pack/lock_component.h"
#include "platform/pack/sig_formats.h"

namespace sorvin {

class VorbisEncoder;

class TSigOggCommentItem : public TLockCollectionItem {
 public:
  using TLockCollectionItem::TLockCollectionItem;
  std::string Name() const;
  void Name(const std::string& value) { Change(FName, value); }
  std::string Text() const;
  void Text(const std::string& value) { Change(FText, value); }
  void Assign(const TLockCollectionItem& source) override;
  std::string DisplayName() const override { return Name(); }

 private:
  std::string FName;
  std::string FText;
};

// New items are named "Comment" + the item count (the new item included).
class TSigOggCommentItems : public TTypedLockCollection<TSigOggCommentItem> {
 public:
  using TTypedLockCollection::TTypedLockCollection;

 protected:
  void NewItemCreated(TLockCollectionItem& item) override;
};

class TSigVorbisCompressor : public TSigBasicAudioCompressor {
 public:
  TSigVorbisCompressor();
  ~TSigVorbisCompressor() override;

  double Quality() const { return Read(FQuality); }
  // Used at the next encoder set-up.
  void Quality(double value) { Change(FQuality, value); }
  TSigOggCommentItems& Comments() { return FComments; }
  // Writing copies the items.
  void Comments(const TSigOggCommentItems& value) { FComments.Assign(value); }
  // Whether an encoder exists (tests, the window's state).
  bool Encoding() const;

 protected:
  bool SinkDispatch(TPinOperation& op) override;
  // A restart request of the writer is taken by this encoder; everything then goes on through the base.
  bool SourceDispatch(TPinOperation& op) override;
  void RenderAudio(const TSigAudioBuffer& buffer) override;
  void StreamStop() override;
  void EnabledChanged() override;

 private:
  struct QueuedOperation {
    enum class Kind { Start, Stop, Buffer, VorbisRestart, OggRestart };
    explicit QueuedOperation(Kind k = Kind::Buffer) : kind(k) {}
    Kind kind;
    TSigWaveFormatExtensible format{};
    TSigAudioBuffer buffer;
    bool end_stop = false;
  };
  void ProcessStreams(bool main_pass);
  void MainThreadDataProcess();
  void IntAudioDispatch(QueuedOperation& op, bool main_pass);
  void AudioStreamStart(const TSigWaveFormatExtensible* format);
  void Restart();
  // Drains (when asked) and releases the encoder; the drained packets go down the output pin.
  void DecompressStop(bool drain);
  void SendOggPacket(const ogg_packet& packet);
  // Reports an error through the thread rule, releases the encoder and stops the stream downstream.
  void Fail(const std::string& text);

  double FQuality = 0.1;  // under the change lock
  TSigOggCommentItems FComments{*this};
  TSigWaveFormatExtensible FFormat{};  // under FInputLock
  bool FStarted = false;               // under FInputLock
  bool FProcessing = false;            // under FInputLock: a pass over the queue is running on this thread
  std::atomic<bool> FInSyncMode{false};
  std::atomic<bool> FDrainPending{false};  // disabled while encoding: drain at the next operation
  std::mutex FQueueMutex;                  // guards FAudioSyncQueue
  std::deque<QueuedOperation> FAudioSyncQueue;
  std::unique_ptr<VorbisEncoder> FEncoder;  // under FOutputLock
};

}  // namespace sorvin

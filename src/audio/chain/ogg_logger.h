// ogg_logger.h: TSigOggLogger, the recording chain's Ogg writer. Framed Ogg packets arrive on the binary
// input pin (from TSigVorbisCompressor), are reassembled across buffers and written as the pages of one
// logical stream with a serial number from 0 to 999,999 (one process-wide generator; ForcedSerial for
// tests and tools). The file begins at the encoder's stream start (while Enabled), or late at the first
// buffer; a late begin, and a FileName change while a file is open, begin a file under the new name and
// ask the encoder upstream for fresh header packets; that file takes packets from the next identification
// header on. After a FileName change the previous file takes the old stream's packets up to its last one
// (the encoder drains at the restart), so it ends like any other file, with an EOS page. Records are reassembled across the whole stream, files or not. The file ends at a stop, at Close or
// on an error. FileName and Enabled are only stored by their setters; the next notification acts on them.
// Errors ("Cannot create %s.", "Can't write file : %s .", a damaged record) reach the user through the
// pack's thread rule (post_thread_error) and end the file cleanly; later buffers are ignored until the next
// begin.
// Threads: notifications are processed on the delivering thread under the change lock, or in a posted
// main-thread pass while one is pending. Setters, Close and Flush: any thread.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "audio/chain/framed_ogg_packet.h"
#include "platform/pack/lock_component.h"
#include "platform/pack/pins.h"
#include "platform/pack/sig_formats.h"

namespace sorvin {

class OggPageWriter;

class TSigOggLogger : public TLockComponent {
 public:
  TSigOggLogger();
  ~TSigOggLogger() override;

  TBinarySinkPin& InputPin() { return FInputPin; }
  std::string FileName() const { return Read(FFileName); }
  void FileName(const std::string& value) { Change(FFileName, value); }
  bool Enabled() const { return Read(FEnabled); }
  void Enabled(bool value) { Change(FEnabled, value); }
  // Ends the open file (its last pages flushed). Nothing when none is open.
  void Close();
  // Puts the open file's pages on disk.
  void Flush();

  // The serial number of the next files: -1 (default) draws one at random; 0 .. 999,999 forces it.
  void ForcedSerial(int value) { Change(FForcedSerial, value); }
  // The name of the file being written ("" when none), and packets written into it.
  std::string CurrentFileName() const;
  std::int32_t PacketsWritten() const;

 private:
  struct QueuedOperation {
    enum class Kind { NewFile, StartSampleRate, Stop, Buffer };
    explicit QueuedOperation(Kind k = Kind::Buffer, std::string name = {}) : kind(k), file_name(std::move(name)) {}
    Kind kind;
    std::string file_name;
    TSigAudioBuffer buffer;
  };
  bool SinkDispatch(TPinOperation& op);
  void ProcessStreams(bool main_pass);
  void IntAudioDispatch(QueuedOperation& op, bool main_pass);
  void IntBeginAudio();
  void IntEndAudio();
  void BeginAudio();
  // Ends both files (the one being written and one still taking its stream's last packets).
  void EndAudio();
  void EndCurrentFile();
  void EndClosingFile();
  void Finish(std::unique_ptr<OggPageWriter>& file);
  void RenderAudio(const TSigAudioBuffer& buffer);
  // Begins a file (reporting a failure) and asks the encoder for its headers.
  void BeginAndRequestHeaders();

  TBinarySinkPin FInputPin{this};
  bool FEnabled = true;            // under the change lock
  std::string FFileName;           // under the change lock
  int FForcedSerial = -1;          // under the change lock
  std::atomic<bool> FInSyncMode{false};
  std::mutex FQueueMutex;  // guards FAudioSyncQueue
  std::deque<QueuedOperation> FAudioSyncQueue;
  // The rest: under the change lock.
  std::string FCurrentFileName;
  std::string FActiveFileName;
  bool FAudioStarted = false;
  bool FAwaitingHeaders = false;  // a file begun mid-stream takes packets from the next identification header on
  bool FFailed = false;           // an error ended the file: nothing begins until the next stream or name
  std::unique_ptr<OggPageWriter> FWriter;
  // After a FileName change: the previous file, until its stream's last packet (or the new stream's first).
  std::unique_ptr<OggPageWriter> FClosingWriter;
  FramedPacketAssembler FAssembler;
};

}  // namespace sorvin

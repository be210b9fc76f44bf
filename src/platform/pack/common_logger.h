// common_logger.h: TSigCommonLogger, the base of the file loggers (the WAV recorder).
//
// Usage (a derived logger):
//   bool BeginAudio(const TSigWaveFormatExtensible& f) override { open...; LoggerStreamStart(); return true; }
//   bool RenderAudio(const TSigAudioBuffer& b) override { write...; return true; }
//   void EndAudio() override { LoggerStreamStop(); close...; }
// The base owns FileName, Enabled, Close and the audio input pin, and decides when the file begins, gets
// buffers and ends:
//   - it begins (BeginAudio with the stream's format) when a stream starts while enabled, or when it is
//     enabled with a file name during a running stream (run on the main thread: at once when the setter
//     runs there, else posted);
//   - it passes buffers to RenderAudio only while enabled (and begun);
//   - it ends (EndAudio) at a stream stop, at Close, at once when FileName is changed while disabled, and
//     at the next buffer when FileName differs from the open file's name (then a file with the new name
//     begins, when enabled);
//   - disabling alone stops the writing but keeps the file open.
// "Begun" is what the derived logger marks with LoggerStreamStart()/LoggerStreamStop(). BeginAudio and
// EndAudio run under the change lock, RenderAudio under FOutputLock; an exception of theirs passes to the
// caller (the thread delivering the buffers, whose top reports it).
#pragma once

#include <optional>
#include <string>

#include "platform/pack/lock_component.h"
#include "platform/pack/pins.h"
#include "platform/pack/sig_formats.h"

namespace sorvin {

class TSigCommonLogger : public TLockComponent {
 public:
  TSigCommonLogger();
  ~TSigCommonLogger() override;

  TAudioSinkPin& InputPin() { return FInputPin; }
  std::string FileName() const { return Read(FFileName); }
  void FileName(const std::string& value);
  bool Enabled() const { return Read(FEnabled); }
  void Enabled(bool value);
  // Ends the open file, if any.
  void Close();
  // The name of the file that is open ("" when none).
  std::string CurrentFileName() const { return Read(FCurrentFileName); }
  bool Begun() const { return Read(FBegun); }

 protected:
  // Derived classes call Close() in their destructor (the base cannot reach EndAudio then).
  virtual bool BeginAudio(const TSigWaveFormatExtensible& format) = 0;
  virtual bool RenderAudio(const TSigAudioBuffer& buffer) = 0;
  virtual void EndAudio() = 0;

  // The base's stream start / stop: the file is begun under the current FileName / ended.
  void LoggerStreamStart();
  void LoggerStreamStop();
  // The running stream's format (nullopt between streams).
  std::optional<TSigWaveFormatExtensible> StreamFormat() const;

  virtual bool SinkDispatch(TPinOperation& op);
  std::recursive_mutex FOutputLock;

 private:
  void TryBegin();
  TAudioSinkPin FInputPin{this};
  bool FEnabled = true;
  std::string FFileName;
  std::string FCurrentFileName;
  bool FBegun = false;
  std::optional<TSigWaveFormatExtensible> FStreamFormat;
};

}  // namespace sorvin

// ogg_player.h: TSigOggPlayer, the Ogg route's file source. It reads an ".ogg" file with libogg and sends
// one framed Ogg packet per step on its binary output pin (to TSigVorbisDecompressor). Its position unit is
// the packet: Open counts the packets once; progress reports packet indexes. In the Ogg chain the decoder
// claims the pump, so the player is a slave answering the decoder's pulls; alone it is the pump, on its own
// clock of Round(9999999 / (Rate / BufferSize)) 100-ns units, or on the ticks of the clock connected to
// ClockPin (ClockSource csExternal, or csAuto with that pin connected); a clock query down ClockPin is
// answered with whether it wants ticks (enabled and not paused). Each packet's position also goes out on
// ProgressPin, with the range as times (index x the own clock's period). It loops, stops at the end of a
// packet range (PlaySegment), restarts on a new FileName, pauses (no packet while paused; pulls made while
// starting are replayed at Resume) and stops through the main thread (OnStop, a stop downstream, the file
// closed, Enabled false after an end stop).
// Errors: "Can't open file : %s ." through OnError (else EDspException "%s - %u - %x"); a second logical
// stream beside the one played (not the next link of a chained file, which plays after it) fails Open with
// EDspException "ogg_stream_pagein failed."; a missing library raises the binding's EDspDLLLoadError from
// Open.
// Threads: setters, Open, Close, stops and events on the main thread; pulls on the puller's thread (the
// decoder's pump-notify thread) and ticks on the clock's thread, under the change lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/pack/lock_component.h"
#include "platform/pack/pack_events.h"
#include "platform/pack/pack_threads.h"
#include "platform/pack/pins.h"
#include "platform/pack/sig_formats.h"

namespace sorvin {

class OggPacketFile;

enum TDspClockSource : std::uint8_t { csAuto, csInternal, csExternal };

class TSigOggPlayer : public TLockComponent {
 public:
  TSigOggPlayer();
  ~TSigOggPlayer() override;

  TBinarySourcePin& OutputPin() { return FOutputPin; }
  TTimeRangedInt64SourcePin& ProgressPin() { return FProgressPin; }
  TClockSinkPin& ClockPin() { return FClockPin; }

  std::string FileName() const { return Read(FFileName); }
  void FileName(const std::string& value);
  bool RestartOnNewFile() const { return Read(FRestartOnNewFile); }
  void RestartOnNewFile(bool value) { Change(FRestartOnNewFile, value); }
  std::uint32_t PumpPriority() const { return Read(FPumpPriority); }
  void PumpPriority(std::uint32_t value) { Change(FPumpPriority, value); }
  bool Enabled() const { return Read(FEnabled); }
  void Enabled(bool value);
  bool Paused() const { return Read(FPaused); }
  void Paused(bool value);
  bool Loop() const { return Read(FLoop); }
  void Loop(bool value) { Change(FLoop, value); }
  // csAuto: the clock of ClockPin when that pin is connected at the start, else the player's own.
  TDspClockSource ClockSource() const { return Read(FClockSource); }
  void ClockSource(TDspClockSource value) { Change(FClockSource, value); }
  TSigAudioPlayerSegment PlaySegment() const { return Read(FPlaySegment); }
  void PlaySegment(const TSigAudioPlayerSegment& value) { Change(FPlaySegment, value); }
  std::int32_t Rate() const { return Read(FRate); }
  void Rate(std::int32_t value) { Change(FRate, value); }
  std::int32_t BufferSize() const { return Read(FBufferSize); }
  void BufferSize(std::int32_t value) { Change(FBufferSize, value); }
  bool Streaming() const { return Read(FStreaming); }
  void Streaming(bool value) { Change(FStreaming, value); }

  TPackProgressEvent OnProgress;
  TNotifyEvent OnStop;
  TDspErrorEvent OnError;

  bool Opened() const { return Read(FOpened); }
  void Opened(bool value);
  bool Open();
  void Close();
  void Start() { Enabled(true); }
  void Stop() { Enabled(false); }
  void Pause();
  void Resume();
  // One step from outside: pumps when the clock is external or the player paused.
  void Pump();
  // Main thread. Waits (at most timeout_ms) until the open file's last packet has gone out, then runs at
  // once the stop its end handed to the main thread (the handed-over one then finds the file closed), so
  // the end stop follows the last packet down the chain while the main thread waits for it. False when
  // the end did not come in time (nothing is stopped then).
  bool RunEndStop(std::uint32_t timeout_ms);

  // Packets in the file, the range and the packets sent (counted from the range start).
  std::int64_t Length() const { return Read(FLength); }
  std::int64_t StartSample() const { return Read(FStartSample); }
  std::int64_t StopSample() const { return Read(FStopSample); }
  std::int64_t Sample() const { return Read(FSample); }
  bool IsPump() const { return Read(FIsPump); }

 private:
  // Work posted to the main thread holds a weak reference to this: the player may be destroyed (on the main
  // thread) before that work runs, which then does nothing. The token goes with the members, after the
  // destructor has stopped the timer and the pulls.
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
  template <typename Fn>
  auto while_alive(Fn fn) {
    return [alive = std::weak_ptr<char>(alive_), fn = std::move(fn)] {
      if (!alive.expired()) fn();
    };
  }
  bool AudioDispatchOperation(TPinOperation& op);
  // What comes down the clock pin other than ticks: answered up the pin with whether ticks are wanted.
  bool ClockDispatchOperation(TPinOperation& op);
  // A tick of the connected clock (on the clock's thread).
  void OnClockEvent();
  void Error(const std::string& message, std::uint32_t code);
  void TryStart();
  void IntStart(bool force_restart);
  void CreateTimer();
  void DropTimer();
  bool MasterPump(TLockComponent* sender, std::uint32_t id);
  // One step; whether a packet was sent.
  bool IntPump();
  // The next packet's record, or an empty buffer; `stream_ended` when it was the end of the stream.
  TSigAudioBuffer GenerateSoundFrame(bool& stream_ended);
  void ResetPosition();
  void IntStop(bool send_stop, bool drop_timer, bool end_stop);
  // DoStop for the file open now, to run on the main thread.
  std::function<void()> stop_of_this_file();
  // The open file's end has gone out (under the change lock): wakes RunEndStop.
  void mark_end_sent();
  void DoStop();
  void MainIntStop(bool send_stop, bool drop_timer, bool end_stop);
  bool ExternalClock() const {
    return FClockSource == csExternal || (FClockSource == csAuto && FClockPin.IsConnected());
  }

  TBinarySourcePin FOutputPin{this};
  TTimeRangedInt64SourcePin FProgressPin{this};
  TClockSinkPin FClockPin{this};
  // Everything below: under the change lock.
  bool FEnabled = true;
  std::string FFileName;
  TDspClockSource FClockSource = csAuto;
  std::uint32_t FPumpPriority = 0;
  bool FRestartOnNewFile = true;
  bool FPaused = false;
  bool FLoop = false;
  TSigAudioPlayerSegment FPlaySegment{};
  std::int64_t FFrameDelay = 0;  // 100-ns units
  std::int32_t FRate = 10000;
  bool FStreaming = false;
  std::int64_t FStartSample = 0;
  std::int64_t FStopSample = -1;
  std::int64_t FSample = 0;
  std::int64_t FLength = 0;
  bool FOpened = false;
  // Counts the opens: work handed to the main thread names the file it was made for.
  std::uint64_t FSession = 0;
  bool FEndPosted = false;  // the end of the stream's stop is on its way to the main thread
  bool FRequestSendStop = false, FRequestDestroyTimer = false, FIsEndStop = false;
  bool FIsPump = false;
  TLockComponent* FMasterPump = nullptr;
  bool FFirstRequest = true;
  bool FFirstBuffer = false, FRunning = false;
  std::uint32_t FLastOperationID = 0;
  bool FInStartPump = false;
  std::int32_t FPumpCounter = 0;
  std::int32_t FBufferSize = 1024;
  bool FClosing = false;
  bool FStopping = false;
  std::unique_ptr<OggPacketFile> FFile;
  std::mutex FEndMutex;  // guards FEndOf; taken after the change lock, never before it
  std::condition_variable FEndChanged;
  std::uint64_t FEndOf = 0;  // the session whose last packet has gone out
  std::unique_ptr<TPackClockGenerator> FClockGen;  // last
};

}  // namespace sorvin

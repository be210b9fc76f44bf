/*
 * Implements TSigOggPlayer, which reads one Ogg packet per step from an OggPacketFile and sends it
 * framed down the output pin. A step comes from one of three sources: the player's own clock
 * generator when it is the pump, the ticks of a connected clock, or a master's pulls when it is a
 * slave. A start runs through TryStart, IntStart and Open, and each step runs IntPump, which calls
 * GenerateSoundFrame. A stop is handed to the main thread by IntStop as stop_of_this_file, and
 * runs DoStop, then MainIntStop, then Close. FSession names the opened file, so that posted work
 * and RunEndStop act only on the file they were made for.
 */
#include "audio/chain/ogg_player.h"

#include <chrono>
#include <stdexcept>

#include "audio/chain/framed_ogg_packet.h"
#include "audio/chain/ogg_packet_file.h"
#include "audio/chain/vorbis_chain_library.h"
#include "platform/pack/pack_exceptions.h"
#include "platform/text/number_rules.h"

namespace sorvin {

TSigOggPlayer::TSigOggPlayer() {
  // Ticks on the clock pin become steps through OnClockEvent; any other clock operation is
  // answered by ClockDispatchOperation.
  FOutputPin.OnNotify = [this](TPinOperation& op) { return AudioDispatchOperation(op); };
  FClockPin.OnNotify = [this](TPinOperation& op) {
    if (!op.Is<TPinClockTickOperation>()) return ClockDispatchOperation(op);
    OnClockEvent();
    return true;
  };
  FOutputPin.FunctionSource = &FClockPin;
  FProgressPin.FunctionSource = &FClockPin;
}

TSigOggPlayer::~TSigOggPlayer() {
  // The clock pin is disconnected first so that no further ticks arrive; the stop then runs under
  // the change lock before the output pins go, and the timer is dropped before the file it reads
  // is released.
  FClockPin.Disconnect();
  {
    auto lock = WriteLock();
    MainIntStop(true, true, false);
  }
  FOutputPin.DisconnectAll();
  auto lock = WriteLock();
  DropTimer();
  FFile.reset();
}

void TSigOggPlayer::FileName(const std::string& value) {
  auto lock = WriteLock();
  if (FFileName == value) return;
  FFileName = value;
  if (!FEnabled) return;
  // RestartOnNewFile does a full disable and enable cycle, which stops downstream and negotiates
  // the pump again; otherwise a stop is asked for without sending it downstream, and the start
  // follows at once.
  if (FRestartOnNewFile) {
    Enabled(false);
    Enabled(true);
  } else {
    IntStop(false, true, false);
    TryStart();
  }
}

void TSigOggPlayer::Enabled(bool value) {
  auto lock = WriteLock();
  if (FEnabled == value) return;
  FEnabled = value;
  if (value) {
    TryStart();
  } else {
    MainIntStop(true, true, false);
  }
}

void TSigOggPlayer::Paused(bool value) {
  auto lock = WriteLock();
  if (value == FPaused) return;
  if (value) {
    Pause();
  } else {
    Resume();
  }
}

void TSigOggPlayer::Opened(bool value) {
  auto lock = WriteLock();
  if (value == FOpened) return;
  if (value) {
    Open();
  } else {
    Close();
  }
}

void TSigOggPlayer::Error(const std::string& message, std::uint32_t code) {
  bool handled = false;
  // OnError may set handled to keep the error from being thrown.
  if (OnError) OnError(this, message, code, handled);
  if (!handled) throw EDspException(FormatDspError(message, code));
}

bool TSigOggPlayer::Open() {
  auto lock = WriteLock();
  if (FOpened) return true;
  // The first pull after this open is accepted even when its operation id equals the last one
  // seen.
  FFirstRequest = true;
  if (FFileName.empty()) return false;
  const VorbisChainApi api = vorbis_chain();
  try {
    FFile = OggPacketFile::open(api, FFileName, FBufferSize);
  } catch (const std::runtime_error& error) {
    const std::string text = error.what();
    // Only an error whose text begins with "Can't open file" goes through OnError and makes Open
    // return false; any other runtime_error is thrown again as EDspException.
    if (text.rfind("Can't open file", 0) == 0) {
      Error(text, 0);
      return false;
    }
    throw EDspException(text);
  }
  FLength = FFile->length();
  // A segment's bounds are clamped to the last packet index: with FLength 100 and StartSample 150,
  // FStartSample becomes 99. In streaming mode FStopSample is -1, and IntPump then never checks
  // for a range end.
  if (FPlaySegment.Enabled) {
    FStartSample = std::min(FPlaySegment.StartSample, FLength - 1);
    FStopSample = std::min(FPlaySegment.StopSample, FLength - 1);
  } else {
    FStartSample = 0;
    FStopSample = FStreaming ? -1 : FLength - 1;
  }
  ResetPosition();
  // The period of one buffer in 100-ns units: rate 10000 with buffer size 1024 gives 9999999 /
  // 9.765625 = 1023999.9, rounded to 1024000 (102.4 ms). A rate or buffer size of 0 gives 0.
  FFrameDelay = FRate > 0 && FBufferSize > 0 ? Round(9999999.0 / (static_cast<double>(FRate) / FBufferSize)) : 0;
  FSample = FStartSample;
  // A new session makes stops and progress posted for the previous file do nothing.
  ++FSession;
  FEndPosted = false;
  FOpened = true;
  return true;
}

void TSigOggPlayer::Close() {
  auto lock = WriteLock();
  // Stop calls Enabled(false), which reaches MainIntStop and Close again; this flag makes that
  // nested Close return at once.
  if (FClosing) return;
  FClosing = true;
  Stop();
  DropTimer();
  FFile.reset();
  FOpened = false;
  FClosing = false;
}

bool TSigOggPlayer::AudioDispatchOperation(TPinOperation& op) {
  auto lock = WriteLock();
  if (op.Is<TPinStartSampleRateOperation>()) {
    IntStart(false);
  } else if (op.Is<TPinStopOperation>()) {
    IntStop(true, true, false);
  } else if (auto* pull = op.As<TPinMasterPumpOperation>()) {
    return MasterPump(pull->Pump, pull->OperationID);
  } else if (op.Is<TPinQueryStreamOperation>() && (!FEnabled || FFileName.empty())) {
    TPinIgnoreStreamOperation ignore;
    FOutputPin.Send(ignore);
  }
  return false;
}

bool TSigOggPlayer::ClockDispatchOperation(TPinOperation&) {
  bool needed = false;
  {
    auto lock = WriteLock();
    // The answer is sent after the change lock is released.
    needed = FEnabled && !FPaused;
  }
  TPinClockNeededOperation answer(this, needed);
  FClockPin.SendUpstream(answer);
  return true;
}

void TSigOggPlayer::OnClockEvent() {
  auto lock = WriteLock();
  if (FPaused || (FIsPump && ExternalClock())) IntPump();
}

void TSigOggPlayer::TryStart() {
  auto lock = WriteLock();
  // An external clock makes the player the pump without negotiation; otherwise the pump request
  // decides whether this player or another component pumps.
  if (ExternalClock()) {
    FIsPump = true;
    IntStart(false);
    return;
  }
  TPinPumpRequestOperation request(this, FPumpPriority, ptSlave);
  FOutputPin.Send(request);
  if (request.Pump == this) {
    FIsPump = true;
    IntStart(false);
  } else {
    FIsPump = false;
    FMasterPump = request.Pump;
    // The flag marks pulls that arrive during the start, so that IntPump can count them for replay
    // at Resume.
    FInStartPump = true;
    IntStart(false);
    FInStartPump = false;
  }
}

void TSigOggPlayer::IntStart(bool force_restart) {
  auto lock = WriteLock();
  // Open does nothing when the file is already open; the start is skipped when opening fails, or
  // when the player is already running and no restart is forced.
  if (!Open() || !(force_restart || !FRunning)) return;
  FFirstBuffer = true;
  FRunning = true;
  FOutputPin.StartSampleRate(FRate);
  // A period of 0 is replaced by 10 units (1 µs).
  if (FFrameDelay == 0) FFrameDelay = 10;
  if (!ExternalClock() && !FIsPump) {
    TPinStartPumpOperation start(FMasterPump);
    FOutputPin.Send(start);
  }
  if (FOpened && !FPaused) CreateTimer();
}

void TSigOggPlayer::CreateTimer() {
  // A timer is made only for a pump on its own clock, and never a second one.
  if (!FIsPump || ExternalClock() || FClockGen) return;
  FClockGen = std::make_unique<TPackClockGenerator>(FFrameDelay, [this] {
    // A tick that finds the player busy (a stop dropping this clock holds the lock) is skipped.
    std::unique_lock lock(ChangeMutex(), std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (FOpened && !FPaused) IntPump();
  });
}

void TSigOggPlayer::DropTimer() { FClockGen.reset(); }

bool TSigOggPlayer::MasterPump(TLockComponent* sender, std::uint32_t id) {
  // Pulls from anyone other than the recorded master are ignored, and so is a repeated operation
  // id, except for the first request after an open or stop.
  if (FIsPump || sender != FMasterPump) return false;
  if (id == FLastOperationID && !FFirstRequest) return false;
  FFirstRequest = false;
  FLastOperationID = id;
  return IntPump();
}

void TSigOggPlayer::Pump() {
  auto lock = WriteLock();
  if (ExternalClock() || FPaused) IntPump();
}

bool TSigOggPlayer::IntPump() {
  auto lock = WriteLock();
  if (!FEnabled) return false;
  if (FPaused) {
    // A pull taken while paused during the start sets the replay count to 2, which Resume then
    // runs.
    if (FInStartPump) FPumpCounter = 2;
    return false;
  }
  bool sent = false;
  bool stream_ended = false;
  if (FOpened) {
    TSigAudioBuffer frame = GenerateSoundFrame(stream_ended);
    if (frame.ByteSize() > 0) {
      FOutputPin.SendData(std::move(frame));
      sent = true;
    }
  }
  // The stop of an ended stream is handed to the main thread after its last packet went out (once: the
  // pulls that find nothing more must not flood the main thread).
  if (stream_ended && !FEndPosted) {
    FEndPosted = true;
    post_to_main(stop_of_this_file());
  }
  // Passing the stop sample either rewinds for a loop or clamps the position and asks for an end
  // stop, which also wakes RunEndStop.
  if (FOpened && FStopSample >= 0 && FSample > FStopSample) {
    if (FLoop) {
      FSample = FStartSample;
      ResetPosition();
    } else {
      FSample = FStopSample;
      IntStop(FRestartOnNewFile, true, true);
      mark_end_sent();
    }
  } else if (stream_ended) {
    mark_end_sent();
  }
  return sent;
}

void TSigOggPlayer::mark_end_sent() {
  {
    // FEndOf is written under FEndMutex and waiters are notified after it is released; FEndMutex
    // is taken inside the change lock here, never the other way round.
    std::lock_guard lock(FEndMutex);
    FEndOf = FSession;
  }
  FEndChanged.notify_all();
}

bool TSigOggPlayer::RunEndStop(std::uint32_t timeout_ms) {
  // The session is read before the wait, so the end of a later file cannot satisfy this one; the
  // wait holds only FEndMutex, leaving the pump thread free to send the last packet meanwhile.
  const std::uint64_t session = Read(FSession);
  {
    std::unique_lock lock(FEndMutex);
    if (!FEndChanged.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return FEndOf == session; }))
      return false;
  }
  auto lock = WriteLock();
  if (FSession == session) DoStop();
  return true;
}

TSigAudioBuffer TSigOggPlayer::GenerateSoundFrame(bool& stream_ended) {
  stream_ended = false;
  // Without a connected output or an open file, the step sends nothing and the position stays
  // where it is.
  if (!FOutputPin.IsConnected() || !FFile) return {};
  if (!FEnabled) return {};
  ogg_packet packet{};
  for (;;) {
    const OggPacketFile::Next next = FFile->next(packet);
    if (next == OggPacketFile::Next::Gap) {
      // Packets lost in the file: a position step, as the counting pass counted it; nothing is sent.
      ++FSample;
      continue;
    }
    if (next == OggPacketFile::Next::Refused) continue;  // a page of another stream: read on
    if (next == OggPacketFile::Next::End) {
      // A file that ends without its end-of-stream packet ends the stream all the same.
      if (FLoop) {
        // At the end of the file the step sends nothing, even when looping; the next step reads
        // from the rewound file.
        ResetPosition();
      } else {
        stream_ended = true;
      }
      return {};
    }
    break;
  }
  const std::vector<std::uint8_t> record = frame_ogg_packet(packet);
  // The end of a link of a chained file is not the end: the next link follows.
  if (packet.e_o_s > 0 && FFile->in_last_link()) {
    if (FLoop) {
      ResetPosition();
    } else {
      stream_ended = true;
    }
  }
  ++FSample;
  if (FProgressPin.IsConnected()) {
    // The range as times on the player's clock: index x the clock's period, in days.
    const double day = static_cast<double>(FFrameDelay) / 10'000'000.0 / 86'400.0;
    FProgressPin.SendValue(static_cast<double>(FStartSample) * day, static_cast<double>(FStopSample) * day, FSample);
  }
  if (OnProgress) {
    const std::int64_t start = FStartSample, stop = FStopSample, current = FSample;
    // The values are copied, and the event fires on the main thread only while the player lives
    // and the same file is open.
    post_to_main(while_alive([this, start, stop, current, session = FSession] {
      if (OnProgress && Read(FSession) == session) OnProgress(this, start, stop, current);
    }));
  }
  return TSigAudioBuffer(TSigBufferFormat{}, record.data(), record.size());
}

void TSigOggPlayer::ResetPosition() {
  if (FFile) FFile->rewind();
}

void TSigOggPlayer::IntStop(bool send_stop, bool drop_timer, bool end_stop) {
  auto lock = WriteLock();
  if (!FOpened) return;
  // The request is kept in members for DoStop, so a second IntStop before it runs replaces the
  // first one's flags.
  FRequestSendStop = send_stop;
  FRequestDestroyTimer = drop_timer;
  FIsEndStop = end_stop;
  run_on_main(stop_of_this_file());
}

std::function<void()> TSigOggPlayer::stop_of_this_file() {
  // Handed to the main thread, a stop may run after the window has closed this file and opened another:
  // it belongs to the file it was made for and does nothing to a later one.
  return while_alive([this, session = FSession] {
    auto stop_lock = WriteLock();
    if (FSession == session) DoStop();
  });
}

void TSigOggPlayer::DoStop() {
  const bool end_stop = FIsEndStop;
  MainIntStop(FRequestSendStop, FRequestDestroyTimer, FIsEndStop);
  if (end_stop) FEnabled = false;
}

void TSigOggPlayer::MainIntStop(bool send_stop, bool drop_timer, bool end_stop) {
  // FStopping stops re-entry: Close calls Stop, which calls Enabled(false), and that call reaches
  // this method and returns here.
  if (!FOpened || FStopping) return;
  FStopping = true;
  FFirstRequest = true;
  if (OnStop) OnStop(this);
  if (drop_timer) DropTimer();
  // Clearing FRunning lets the next IntStart start again without a forced restart.
  if (send_stop) {
    FOutputPin.Stop(end_stop);
    FRunning = false;
  }
  Close();
  FOpened = false;
  FStopping = false;
}

void TSigOggPlayer::Pause() {
  auto lock = WriteLock();
  if (FPaused) return;
  FPaused = true;
  if (FEnabled) {
    TPinPauseOperation pause;
    FOutputPin.Send(pause);
  }
  // Only the player's own clock is dropped; ticks from an external clock still reach OnClockEvent,
  // which steps while paused, and IntPump then sends nothing.
  DropTimer();
}

void TSigOggPlayer::Resume() {
  auto lock = WriteLock();
  if (!FPaused) return;
  FPaused = false;
  if (!FEnabled) return;
  TPinResumeOperation resume;
  FOutputPin.Send(resume);
  // CreateTimer makes a timer only for a pump on its own clock; the pulls counted while paused are
  // then replayed one step each.
  CreateTimer();
  while (FPumpCounter > 0) {
    --FPumpCounter;
    IntPump();
  }
}

}  // namespace sorvin

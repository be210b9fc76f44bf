// pin_operations.h: the stream operations that travel between components over pins.
//
// Downstream (source pin -> sink pins): stream starts (wave format or sample rate), supplied buffers,
// stops (plain or end of stream), pump requests and pump starts, pause and resume, stream queries; on a
// clock pin the ticks and the clock queries; on a value pin the values.
// Upstream (sink pin -> its source pin): master pulls, restarts, stream-query answers, anything a
// component defines. Components tell operations apart with dynamic_cast (or the As<> helper) and may
// derive their own (a restart, a start that carries a file name). Operations are plain values created by
// the sender for one send; a receiver may change fields the sender reads back (a pump request comes back
// naming the pump). Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/pack/audio_buffer.h"
#include "platform/pack/sig_formats.h"

namespace sorvin {

class TLockComponent;

class TPinOperation {
 public:
  virtual ~TPinOperation() = default;
  template <class Op>
  Op* As() {
    return dynamic_cast<Op*>(this);
  }
  template <class Op>
  bool Is() const {
    return dynamic_cast<const Op*>(this) != nullptr;
  }
};

// A stream begins with this PCM format.
class TPinStartWaveOperation : public TPinOperation {
 public:
  explicit TPinStartWaveOperation(const TSigWaveFormatExtensible& format) : Format(format) {}
  TSigWaveFormatExtensible Format;
};

// A stream begins at this rate (binary streams: packets, framed data).
class TPinStartSampleRateOperation : public TPinOperation {
 public:
  explicit TPinStartSampleRateOperation(double rate) : Rate(rate) {}
  double Rate;
};

// One buffer of the stream. Audio pins carry a format; binary pins leave it empty.
class TPinSuppliedBufferOperation : public TPinOperation {
 public:
  explicit TPinSuppliedBufferOperation(TSigAudioBuffer buffer) : Buffer(std::move(buffer)) {}
  TSigAudioBuffer Buffer;
};

// The stream ends: a plain stop, or the end of the stream (EndStop: the source has delivered everything).
class TPinStopOperation : public TPinOperation {
 public:
  explicit TPinStopOperation(bool end_stop = false) : EndStop(end_stop) {}
  bool EndStop;
};

// An internal stop of a component (its own queue), not sent on pins by the pack.
class TDspInternalStopOperation : public TPinOperation {};

enum TPackPumpType : std::uint8_t { ptSlave, ptMaster, ptHardware };

// Sent downstream by a source that can be pulled: a component further down may claim the pump by
// rewriting Pump, Priority and Type. When it comes back naming the sender, the sender is the pump.
class TPinPumpRequestOperation : public TPinOperation {
 public:
  TPinPumpRequestOperation(TLockComponent* pump, std::uint32_t priority, TPackPumpType type)
      : Pump(pump), Priority(priority), Type(type) {}
  TLockComponent* Pump;
  std::uint32_t Priority;
  TPackPumpType Type;
};

// Sent downstream by a slave source when it starts: the pump named may begin pulling.
class TPinStartPumpOperation : public TPinOperation {
 public:
  explicit TPinStartPumpOperation(TLockComponent* pump) : Pump(pump) {}
  TLockComponent* Pump;
};

// A pull, sent upstream: the source answers by sending (at least) one buffer downstream. Each pull gets a
// fresh OperationID unless the sender repeats one on purpose.
class TPinMasterPumpOperation : public TPinOperation {
 public:
  explicit TPinMasterPumpOperation(TLockComponent* pump) : Pump(pump), OperationID(NextID()) {}
  TPinMasterPumpOperation(TLockComponent* pump, std::uint32_t id) : Pump(pump), OperationID(id) {}
  TLockComponent* Pump;
  std::uint32_t OperationID;
  static std::uint32_t NextID() {
    static std::atomic<std::uint32_t> next{1};
    return next.fetch_add(1);
  }
};

class TPinPauseOperation : public TPinOperation {};
class TPinResumeOperation : public TPinOperation {};

// Asks whether a stream runs; a component without one answers with TPinIgnoreStreamOperation.
class TPinQueryStreamOperation : public TPinOperation {};
class TPinIgnoreStreamOperation : public TPinOperation {};

// One tick of a clock, down a clock pin.
class TPinClockTickOperation : public TPinOperation {};

// Asks the components on a clock pin whether they want ticks; each answers up the pin with a
// TPinClockNeededOperation.
class TPinClockQueryOperation : public TPinOperation {};

class TPinClockNeededOperation : public TPinOperation {
 public:
  TPinClockNeededOperation(TLockComponent* sender, bool needed) : Sender(sender), Needed(needed) {}
  TLockComponent* Sender;
  bool Needed;
};

// A value and the time range it belongs to (a position within a range), down a value pin. The times are
// in days, as the program's date-times are.
class TPinTimeRangedInt64Operation : public TPinOperation {
 public:
  TPinTimeRangedInt64Operation(double start_time, double stop_time, std::int64_t value)
      : StartTime(start_time), StopTime(stop_time), Value(value) {}
  double StartTime;
  double StopTime;
  std::int64_t Value;
};

}  // namespace sorvin

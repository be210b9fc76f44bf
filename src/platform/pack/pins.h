// pins.h: the connection points of the components.
//
// Usage:
//   TAudioSourcePin out(this);  TAudioSinkPin in(this);
//   in.OnNotify = [this](TPinOperation& op) { return SinkDispatch(op); };   // from upstream
//   out.OnNotify = [this](TPinOperation& op) { return SourceDispatch(op); }; // from downstream
//   Connect(upstream.OutputPin(), in);
//   out.Send(op);            // to every connected sink (fan-out), in connection order
//   in.SendUpstream(op);     // to the one source this sink is connected to
// A source pin may feed many sinks; a sink takes one source (connecting again replaces it). Audio pins
// connect only to audio pins, binary only to binary (EDspException otherwise). Send returns true when any
// receiver answered true; with nothing connected it returns false. A pin without OnNotify forwards what it
// receives through its function source (a source pin's is the component's input pin), or answers false.
// Clock pins carry a clock's ticks (TPinClockTickOperation) and the queries of who needs them; value pins
// carry time-ranged values (a player's position).
// Connections are changed on the main thread while no stream runs; sends may come from any thread and
// are not serialised by the pin (components lock). A pin disconnects itself when destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/pack/pin_operations.h"

namespace sorvin {

class TLockComponent;
class TSinkPin;

enum class TPinKind { Audio, Binary, Clock, Value };

class TPin {
 public:
  TPin(TLockComponent* owner, TPinKind kind) : FOwner(owner), FKind(kind) {}
  virtual ~TPin() = default;
  TPin(const TPin&) = delete;
  TPin& operator=(const TPin&) = delete;

  TLockComponent* Owner() const { return FOwner; }
  TPinKind Kind() const { return FKind; }
  // Handler of what arrives on this pin; runs on the sender's thread.
  std::function<bool(TPinOperation&)> OnNotify;
  // Where unhandled notifications go on (upstream for a source pin's function source).
  TPin* FunctionSource = nullptr;

  // Delivers op to this pin's handler (or its function source's way on); used by the connected pin.
  bool Notify(TPinOperation& op);
  // Passes op on in this pin's own direction (downstream for a source, upstream for a sink).
  virtual bool Pass(TPinOperation& op) = 0;

 private:
  TLockComponent* FOwner;
  TPinKind FKind;
};

class TSourcePin : public TPin {
 public:
  using TPin::TPin;
  ~TSourcePin() override;

  bool IsConnected() const;
  std::size_t ConnectedCount() const;
  bool Send(TPinOperation& op) const;
  bool Pass(TPinOperation& op) override { return Send(op); }

  // Shorthands of the usual sends.
  bool StartWave(const TSigWaveFormatExtensible& format) const;
  bool StartSampleRate(double rate) const;
  bool SendData(TSigAudioBuffer buffer) const;
  bool Stop(bool end_stop = false) const;

  void DisconnectAll();

 private:
  friend void Connect(TSourcePin&, TSinkPin&);
  friend void Disconnect(TSourcePin&, TSinkPin&);
  friend class TSinkPin;
  mutable std::mutex FMutex;  // guards FSinks
  std::vector<TSinkPin*> FSinks;
};

class TSinkPin : public TPin {
 public:
  using TPin::TPin;
  ~TSinkPin() override;

  bool IsConnected() const;
  TSourcePin* Source() const;
  // To the connected source's handler; false when not connected.
  bool SendUpstream(TPinOperation& op) const;
  bool Pass(TPinOperation& op) override { return SendUpstream(op); }
  void Disconnect();

 private:
  friend void Connect(TSourcePin&, TSinkPin&);
  friend void Disconnect(TSourcePin&, TSinkPin&);
  friend class TSourcePin;
  mutable std::mutex FMutex;  // guards FSource
  TSourcePin* FSource = nullptr;
};

class TAudioSourcePin : public TSourcePin {
 public:
  explicit TAudioSourcePin(TLockComponent* owner) : TSourcePin(owner, TPinKind::Audio) {}
};
class TAudioSinkPin : public TSinkPin {
 public:
  explicit TAudioSinkPin(TLockComponent* owner) : TSinkPin(owner, TPinKind::Audio) {}
};
class TBinarySourcePin : public TSourcePin {
 public:
  explicit TBinarySourcePin(TLockComponent* owner) : TSourcePin(owner, TPinKind::Binary) {}
};
class TBinarySinkPin : public TSinkPin {
 public:
  explicit TBinarySinkPin(TLockComponent* owner) : TSinkPin(owner, TPinKind::Binary) {}
};

class TClockSourcePin : public TSourcePin {
 public:
  explicit TClockSourcePin(TLockComponent* owner) : TSourcePin(owner, TPinKind::Clock) {}
  // One tick to every connected sink.
  void Tick() const;
  // Asks the connected sinks whether they want ticks; their answers come back to OnNotify.
  void Query() const;
};
class TClockSinkPin : public TSinkPin {
 public:
  explicit TClockSinkPin(TLockComponent* owner) : TSinkPin(owner, TPinKind::Clock) {}
};
class TTimeRangedInt64SourcePin : public TSourcePin {
 public:
  explicit TTimeRangedInt64SourcePin(TLockComponent* owner) : TSourcePin(owner, TPinKind::Value) {}
  bool SendValue(double start_time, double stop_time, std::int64_t value) const;
};
class TTimeRangedInt64SinkPin : public TSinkPin {
 public:
  explicit TTimeRangedInt64SinkPin(TLockComponent* owner) : TSinkPin(owner, TPinKind::Value) {}
};

// Connects source to sink (a sink's earlier source is disconnected first). Throws EDspException
// "Pins of different kinds can't be connected." for an audio and a binary pin.
void Connect(TSourcePin& source, TSinkPin& sink);
void Disconnect(TSourcePin& source, TSinkPin& sink);

}  // namespace sorvin

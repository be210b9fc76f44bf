/*
 * Implements the links between pins: a source pin keeps a list of sink pointers, and each sink
 * keeps one source pointer. Each side's list or pointer is guarded by that pin's own mutex.
 * Connect and Disconnect update both sides, holding one mutex at a time and never both together.
 * Send copies the sink list under the lock and notifies outside it, so a handler may change
 * connections without meeting a held source mutex. Destroying either pin unlinks it from its
 * peers.
 */
#include "platform/pack/pins.h"

#include <algorithm>

#include "platform/pack/pack_exceptions.h"

namespace sorvin {

// A handler set on the pin wins. Otherwise the operation goes to FunctionSource's Pass, which
// sends it on in that pin's own direction. A pin with neither answers false.
bool TPin::Notify(TPinOperation& op) {
  if (OnNotify) return OnNotify(op);
  if (FunctionSource != nullptr) return FunctionSource->Pass(op);
  return false;
}

TSourcePin::~TSourcePin() { DisconnectAll(); }

bool TSourcePin::IsConnected() const {
  std::lock_guard lock(FMutex);
  return !FSinks.empty();
}

std::size_t TSourcePin::ConnectedCount() const {
  std::lock_guard lock(FMutex);
  return FSinks.size();
}

bool TSourcePin::Send(TPinOperation& op) const {
  std::vector<TSinkPin*> sinks;
  {
    std::lock_guard lock(FMutex);
    sinks = FSinks;
  }
  bool result = false;
  // Every sink is notified even after one answered true, because sink->Notify is evaluated before
  // the || and short-circuiting never skips it. With no sinks the result stays false.
  for (TSinkPin* sink : sinks) result = sink->Notify(op) || result;
  return result;
}

bool TSourcePin::StartWave(const TSigWaveFormatExtensible& format) const {
  TPinStartWaveOperation op(format);
  return Send(op);
}

bool TSourcePin::StartSampleRate(double rate) const {
  TPinStartSampleRateOperation op(rate);
  return Send(op);
}

bool TSourcePin::SendData(TSigAudioBuffer buffer) const {
  TPinSuppliedBufferOperation op(std::move(buffer));
  return Send(op);
}

bool TSourcePin::Stop(bool end_stop) const {
  TPinStopOperation op(end_stop);
  return Send(op);
}

void TClockSourcePin::Tick() const {
  TPinClockTickOperation op;
  Send(op);
}

void TClockSourcePin::Query() const {
  TPinClockQueryOperation op;
  Send(op);
}

bool TTimeRangedInt64SourcePin::SendValue(double start_time, double stop_time, std::int64_t value) const {
  TPinTimeRangedInt64Operation op(start_time, stop_time, value);
  return Send(op);
}

// The list is swapped out empty under the lock first, so the source reads as unconnected at once.
// Each former sink's pointer is then cleared only if it still names this source, so a sink
// reconnected elsewhere meanwhile keeps its new link.
void TSourcePin::DisconnectAll() {
  std::vector<TSinkPin*> sinks;
  {
    std::lock_guard lock(FMutex);
    sinks.swap(FSinks);
  }
  for (TSinkPin* sink : sinks) {
    std::lock_guard lock(sink->FMutex);
    if (sink->FSource == this) sink->FSource = nullptr;
  }
}

TSinkPin::~TSinkPin() { Disconnect(); }

bool TSinkPin::IsConnected() const {
  std::lock_guard lock(FMutex);
  return FSource != nullptr;
}

TSourcePin* TSinkPin::Source() const {
  std::lock_guard lock(FMutex);
  return FSource;
}

bool TSinkPin::SendUpstream(TPinOperation& op) const {
  TSourcePin* source = Source();
  return source != nullptr && source->Notify(op);
}

void TSinkPin::Disconnect() {
  // The source is read under the sink's lock, which is released before the free Disconnect takes
  // the source's mutex and then the sink's again.
  TSourcePin* source = Source();
  if (source != nullptr) sorvin::Disconnect(*source, *this);
}

void Connect(TSourcePin& source, TSinkPin& sink) {
  // A mismatch of any kind throws before anything changes. Detaching the sink from its previous
  // source first also removes an earlier entry of this same pair, so a sink is never listed twice
  // on one source.
  if (source.Kind() != sink.Kind()) throw EDspException("Pins of different kinds can't be connected.");
  sink.Disconnect();
  {
    std::lock_guard lock(source.FMutex);
    source.FSinks.push_back(&sink);
  }
  std::lock_guard lock(sink.FMutex);
  sink.FSource = &source;
}

void Disconnect(TSourcePin& source, TSinkPin& sink) {
  {
    std::lock_guard lock(source.FMutex);
    // Erase-remove drops every entry for this sink. The sink's pointer is cleared only when it
    // names this source, so disconnecting a pair that is not linked leaves the sink's own link
    // alone.
    source.FSinks.erase(std::remove(source.FSinks.begin(), source.FSinks.end(), &sink), source.FSinks.end());
  }
  std::lock_guard lock(sink.FMutex);
  if (sink.FSource == &source) sink.FSource = nullptr;
}

}  // namespace sorvin

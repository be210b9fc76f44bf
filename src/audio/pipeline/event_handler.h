// event_handler.h: the process-wide dispatcher that carries the outputs' events to the main thread.
//
// Workers never wait for the main thread: they queue events here (PostOnProgress, PostOnDone,
// PostGenericEvent at the tail, PostNonGuiEvent at the head) and the one dispatcher thread, TEventHandler,
// takes them in order. etNonGUI handlers run on the dispatcher thread; the others are handed to the
// MainExecutor in the same order and run there inside the handler boundary (run_handler), so a handler
// that throws shows its text and the dispatcher goes on. The dispatcher does not wait for the main thread
// to run them; the executor keeps their order.
//
// Before a done event is delivered the dispatcher waits until the sender's worker sleeps, then drops the
// sender's later queued events; the output then delivers OnDone (see TAudioOutput).
//
// Lifetime: CreateEventHandler / ReleaseEventHandler count the outputs that use the dispatcher (RCount);
// the first creates it, the last stops and joins it (queued events are dropped). Every sender is an
// EventSender: its destructor neutralises its events, those queued, the one being processed and those
// already handed to the main thread (a shared liveness token checked on the main thread), so no handler
// runs for a destroyed sender. Senders are destroyed on the main thread (or when no main-thread work of
// theirs can run concurrently). All functions here may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace sorvin {

class EventSender;
class TAudioOutput;
class TAudioThread;

enum class TEventType : std::uint8_t { etOnProgress, etOnDone, etGeneric, etNonGUI };

// A handler of a queued event; called with the event's sender.
using TGenericEvent = std::function<void(EventSender& Sender)>;

// Shared between a sender and its events in flight; the sender clears it when it goes.
struct SenderLink {
  explicit SenderLink(EventSender* owner) : sender(owner) {}
  std::atomic<EventSender*> sender;  // null once the sender is being destroyed
  // Bumped by ClearEvents: an event posted under an older value is dropped wherever it is.
  std::atomic<std::uint64_t> clear_epoch{0};
};

// Base of every component that posts events (the outputs).
class EventSender {
 public:
  EventSender();
  virtual ~EventSender();
  EventSender(const EventSender&) = delete;
  EventSender& operator=(const EventSender&) = delete;

  const std::shared_ptr<SenderLink>& event_link() const { return link_; }

 protected:
  // Drops every event of this sender and keeps new ones from running; waits for a non-GUI handler of it
  // that the dispatcher is running. Idempotent; derived destructors call it before they tear down.
  void neutralise_events();

 private:
  std::shared_ptr<SenderLink> link_;
};

// Dispatcher reference counting (RCount). Each output's constructor creates, its destructor releases.
void CreateEventHandler();
void ReleaseEventHandler();

// Queuing. Without a dispatcher, or for a blocked sender, the event is discarded.
void PostOnProgress(EventSender& Sender, TGenericEvent Handler);
// The done event of the job `run_id` of an output; `Thread` is its worker.
void PostOnDone(TAudioOutput& Sender, TAudioThread& Thread, std::uint64_t run_id);
void PostGenericEvent(EventSender& Sender, TGenericEvent Handler);
void PostNonGuiEvent(EventSender& Sender, TGenericEvent Handler);

// Removes every queued event of Sender and neutralises those in flight.
void ClearEvents(EventSender& Sender);
// While a sender is blocked its new events are discarded. Blocks nest per sender (a synchronous stop of
// one output never lifts the block of another).
void BlockEvents(EventSender& Sender);
void UnblockEvents(EventSender& Sender);

// True while a dispatcher exists (tests).
bool event_handler_running();

}  // namespace sorvin

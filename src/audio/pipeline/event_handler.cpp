#include "audio/pipeline/event_handler.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_set>
#include <utility>

#include "audio/pipeline/audio_output.h"
#include "audio/pipeline/audio_thread.h"
#include "platform/exec/handler_boundary.h"
#include "platform/exec/main_executor.h"

namespace sorvin {
namespace {

// One queued event; released after it has run or been dropped.
struct TEventRecord {
  TEventType _type = TEventType::etGeneric;
  const EventSender* Sender = nullptr;
  std::shared_ptr<SenderLink> link;
  std::uint64_t epoch = 0;  // the sender's clear epoch when posted
  TGenericEvent handler;    // for etOnDone: the output's done delivery
  std::shared_ptr<TAudioThread::State> thread_state;  // etOnDone: the sender's worker
};

// How often a dispatcher waiting for a worker to fall asleep looks at its own stop request.
constexpr std::chrono::milliseconds kDoneWaitSlice{100};

class TEventHandler {
 public:
  TEventHandler() : thread_([this](std::stop_token stop) { Execute(stop); }) {}

  ~TEventHandler() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }

  void queue(std::unique_ptr<TEventRecord> record, bool at_head) {
    {
      std::lock_guard lock(CS);
      if (blocked_.count(record->Sender) != 0) return;  // discarded, not queued
      if (at_head) {
        Events.push_front(std::move(record));
      } else {
        Events.push_back(std::move(record));
      }
    }
    _Evt.notify_all();
  }

  void clear(const EventSender* sender) {
    std::lock_guard lock(CS);
    std::erase_if(Events, [sender](const auto& record) { return record->Sender == sender; });
  }

  void clear(const EventSender* sender, TEventType type) {
    std::lock_guard lock(CS);
    std::erase_if(Events, [&](const auto& record) { return record->Sender == sender && record->_type == type; });
  }

  void block(const EventSender* sender) {
    std::lock_guard lock(CS);
    blocked_.insert(sender);
  }

  void unblock(const EventSender* sender) {
    std::lock_guard lock(CS);
    const auto at = blocked_.find(sender);
    if (at != blocked_.end()) blocked_.erase(at);
  }

  // Returns once no non-GUI handler of `sender` runs on the dispatcher (at once on the dispatcher itself).
  void wait_not_running(const EventSender* sender) {
    if (std::this_thread::get_id() == thread_.get_id()) return;
    std::unique_lock lock(CS);
    handler_finished_.wait(lock, [&] { return running_sender_ != sender; });
  }

 private:
  void Execute(std::stop_token stop) {
    std::unique_lock lock(CS);
    while (!stop.stop_requested()) {
      if (!_Evt.wait(lock, stop, [this] { return !Events.empty(); })) break;
      std::unique_ptr<TEventRecord> record = std::move(Events.front());
      Events.pop_front();
      CurrentEvent = record.get();
      lock.unlock();
      process(*record, stop);
      record.reset();
      lock.lock();
      CurrentEvent = nullptr;
    }
  }

  static bool dropped(const TEventRecord& record) {
    return record.link->sender.load() == nullptr || record.link->clear_epoch.load() != record.epoch;
  }

  void process(TEventRecord& record, const std::stop_token& stop) {
    if (dropped(record)) return;
    switch (record._type) {
      case TEventType::etOnDone:
        // OnDone comes after the worker has gone to sleep (after a run started from OnSyncDone: after that
        // run too). The state outlives the output, and its destruction counts as asleep.
        while (!stop.stop_requested() && !record.thread_state->wait_sleeping_for(kDoneWaitSlice)) {
        }
        if (stop.stop_requested()) return;
        // Late progress events of this sender go; a later done event (of a run started from OnSyncDone)
        // stays, so no run loses its OnDone.
        clear(record.Sender, TEventType::etOnProgress);
        to_main_thread(record);
        return;
      case TEventType::etNonGUI:
        run_non_gui(record);
        return;
      case TEventType::etOnProgress:
      case TEventType::etGeneric:
        to_main_thread(record);
        return;
    }
  }

  void run_non_gui(TEventRecord& record) {
    {
      std::lock_guard lock(CS);
      if (dropped(record)) return;
      running_sender_ = record.Sender;
    }
    EventSender* sender = record.link->sender.load();
    if (sender != nullptr) run_handler([&] { record.handler(*sender); });
    {
      std::lock_guard lock(CS);
      running_sender_ = nullptr;
    }
    handler_finished_.notify_all();
  }

  // Hands the handler to the main thread. It runs there only if its sender still exists and its events
  // have not been cleared since it was posted.
  static void to_main_thread(TEventRecord& record) {
    run_handler([&] {
      main_executor().post([link = record.link, epoch = record.epoch, handler = std::move(record.handler)] {
        run_handler([&] {
          EventSender* sender = link->sender.load();
          if (sender == nullptr || link->clear_epoch.load() != epoch) return;
          handler(*sender);
        });
      });
    });
  }

  std::mutex CS;  // guards Events, blocked_, running_sender_
  std::condition_variable_any _Evt;
  std::condition_variable_any handler_finished_;
  std::deque<std::unique_ptr<TEventRecord>> Events;
  TEventRecord* CurrentEvent = nullptr;
  std::unordered_multiset<const EventSender*> blocked_;
  const EventSender* running_sender_ = nullptr;
  std::jthread thread_;  // last: stopped and joined before the members above go
};

std::mutex& handler_mutex() {  // guards EventHandler and RCount
  static std::mutex mutex;
  return mutex;
}
std::unique_ptr<TEventHandler> EventHandler;
int RCount = 0;

void post_record(EventSender& sender, TEventType type, TGenericEvent handler, bool at_head,
                 std::shared_ptr<TAudioThread::State> thread_state = nullptr) {
  auto record = std::make_unique<TEventRecord>();
  record->_type = type;
  record->Sender = &sender;
  record->link = sender.event_link();
  record->epoch = record->link->clear_epoch.load();
  record->handler = std::move(handler);
  record->thread_state = std::move(thread_state);
  std::lock_guard lock(handler_mutex());
  if (EventHandler) EventHandler->queue(std::move(record), at_head);
}

// The dispatcher while `sender` holds a reference on it (so it cannot go away during the call).
TEventHandler* handler_of_sender() {
  std::lock_guard lock(handler_mutex());
  return EventHandler.get();
}

}  // namespace

EventSender::EventSender() : link_(std::make_shared<SenderLink>(this)) { CreateEventHandler(); }

EventSender::~EventSender() {
  neutralise_events();
  ReleaseEventHandler();
}

void EventSender::neutralise_events() {
  link_->sender = nullptr;
  ++link_->clear_epoch;
  if (TEventHandler* handler = handler_of_sender()) {
    handler->clear(this);
    handler->wait_not_running(this);
  }
}

void CreateEventHandler() {
  std::lock_guard lock(handler_mutex());
  if (RCount == 0) EventHandler = std::make_unique<TEventHandler>();
  ++RCount;
}

void ReleaseEventHandler() {
  std::unique_ptr<TEventHandler> ending;
  {
    std::lock_guard lock(handler_mutex());
    if (RCount == 0) return;
    if (--RCount == 0) ending = std::move(EventHandler);
  }
  ending.reset();  // joined outside the lock: a handler on the dispatcher may still post
}

void PostOnProgress(EventSender& Sender, TGenericEvent Handler) {
  post_record(Sender, TEventType::etOnProgress, std::move(Handler), false);
}

void PostOnDone(TAudioOutput& Sender, TAudioThread& Thread, std::uint64_t run_id) {
  post_record(
      Sender, TEventType::etOnDone,
      [run_id](EventSender& sender) { static_cast<TAudioOutput&>(sender).deliver_done(run_id); }, false,
      Thread.state());
}

void PostGenericEvent(EventSender& Sender, TGenericEvent Handler) {
  post_record(Sender, TEventType::etGeneric, std::move(Handler), false);
}

void PostNonGuiEvent(EventSender& Sender, TGenericEvent Handler) {
  post_record(Sender, TEventType::etNonGUI, std::move(Handler), true);
}

void ClearEvents(EventSender& Sender) {
  ++Sender.event_link()->clear_epoch;
  if (TEventHandler* handler = handler_of_sender()) handler->clear(&Sender);
}

void BlockEvents(EventSender& Sender) {
  if (TEventHandler* handler = handler_of_sender()) handler->block(&Sender);
}

void UnblockEvents(EventSender& Sender) {
  if (TEventHandler* handler = handler_of_sender()) handler->unblock(&Sender);
}

bool event_handler_running() {
  std::lock_guard lock(handler_mutex());
  return EventHandler != nullptr;
}

}  // namespace sorvin

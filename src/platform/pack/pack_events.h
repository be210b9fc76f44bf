// pack_events.h: the event types of the pack's components and of the signal chain.
// Events that components deliver on the main thread are posted there (run_on_main / post_to_main);
// the sender is the component that raised them, borrowed for the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sorvin {

class TLockComponent;

using TNotifyEvent = std::function<void(TLockComponent* Sender)>;
// A file player's progress, 64-bit positions in frames (or packets for the Ogg player).
using TPackProgressEvent =
    std::function<void(TLockComponent* Sender, std::int64_t StartSample, std::int64_t EndSample, std::int64_t CurrentSample)>;
// A component's error; setting Handled keeps the component from raising it.
using TDspErrorEvent =
    std::function<void(TLockComponent* Sender, const std::string& ErrorText, std::uint32_t ErrorCode, bool& Handled)>;
// A recorder's progress: the recorded length and the write position, in stream samples.
using TDspSignalProgressEvent =
    std::function<void(TLockComponent* Sender, std::int64_t CountSamples, std::int64_t CurrentSample)>;
// A level meter's value of one channel.
using TPackValueChangeEvent =
    std::function<void(TLockComponent* Sender, int Channel, double Value, double Minimum, double Maximum)>;

}  // namespace sorvin

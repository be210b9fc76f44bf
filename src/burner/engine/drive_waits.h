#pragma once
// drive_waits.h: how the engine's workers wait for a drive that is still working, and the error a failed
// drive command leaves for ErrorString.
//
// A drive is busy only when it says so: target status BUSY, or NOT READY with 04/01 (becoming ready), 04/04
// (format in progress), 04/07 (operation in progress) or 04/08 (long write in progress). Every other failure
// (04/02, 04/03, no medium, a transport error, ...) ends a wait at once as a failure. Every wait runs on the
// tick clock and has a time limit, so a drive that stays busy ends the job in bounded time.
// Threads: the worker that runs the one engine operation; `stop` may be set from any thread.

#include <atomic>
#include <cstdint>
#include <functional>

#include "burner/engine/scsi_device.h"

namespace sorvin::burner {

inline constexpr std::uint32_t kBusyPollMs = 5000;           // wait after each busy answer of a poll
inline constexpr std::uint32_t kPollLimitMs = 3'600'000;     // a background format or blank may take an hour
inline constexpr std::uint32_t kRetryLimitMs = 1'200'000;    // a write retried while the drive is busy

// Whether the last command's answer says the drive is still working (see above).
bool drive_busy(const TSCSIDevice& Device);
// ASC * 256 + ASCQ of the last command's sense (0 when it gave none).
std::uint32_t last_sense_code(const TSCSIDevice& Device);

enum class PollResult { Ready, Failed, TimedOut };

// Sends `command` until it succeeds: after every busy answer it waits kBusyPollMs; any other failure ends the
// poll with Failed; after limit_ms of waiting (or when *stop is set) with TimedOut. Each try holds the drive's
// command lock; the waits do not.
PollResult poll_while_busy(TSCSIDevice& Device, const std::function<bool()>& command,
                           std::uint32_t limit_ms = kPollLimitMs, const std::atomic<bool>* stop = nullptr);

// READ DISC INFORMATION (42 bytes) polled as above: the wait the write, format and erase sequences end with.
PollResult poll_disc_information(TSCSIDevice& Device, const std::atomic<bool>* stop = nullptr);

// The failure of a drive step as it is kept for ErrorString: the failing command's sense, or
// beDriveCommandFailed when the drive gave none (transport error, a wait that timed out without sense).
std::uint32_t failure_code(std::uint32_t sense_code);

}  // namespace sorvin::burner

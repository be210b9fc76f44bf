/*
 * Decides from the drive record whether the drive's last answer means it is still working, and
 * repeats a command under the drive's command lock until it succeeds, fails for another reason, or
 * a time limit or stop flag ends the wait. failure_code turns the sense code left by a failed step
 * into the number kept for ErrorString.
 */
#include "burner/engine/drive_waits.h"

#include <mutex>

#include "burner/engine/drive_commands.h"
#include "burner/engine/engine_errors.h"
#include "platform/exec/tick_clock.h"

namespace sorvin::burner {

bool drive_busy(const TSCSIDevice& Device) {
  if (Device.TargetBusy) return true;
  const TSENSE& s = Device.LastSenseInfo;
  // Only the low nibble of the sense key is compared, so NOT READY is key 02 with ASC 04; any
  // other key or ASC is not busy.
  if ((s.SenseKey & 0x0F) != 0x02 || s.AddSenseCode != 0x04) return false;
  switch (s.AddSenQual) {
    case 0x01:
    case 0x04:
    case 0x07:
    case 0x08:
      return true;
    default:
      return false;
  }
}

std::uint32_t last_sense_code(const TSCSIDevice& Device) {
  return static_cast<std::uint32_t>(Device.LastSenseInfo.AddSenseCode) * 256 + Device.LastSenseInfo.AddSenQual;
}

PollResult poll_while_busy(TSCSIDevice& Device, const std::function<bool()>& command, std::uint32_t limit_ms,
                           const std::atomic<bool>* stop) {
  std::uint64_t waited = 0;
  for (;;) {
    {
      // The lock covers one try and the busy check on that try's sense, and is released before the
      // sleep.
      std::lock_guard lock(Device.CommandLock);
      if (command()) return PollResult::Ready;
      if (!drive_busy(Device)) return PollResult::Failed;
    }
    // waited grows in kBusyPollMs steps, so with the one-hour kPollLimitMs the command is tried
    // 721 times: at 0, 5000, up to 3,600,000 ms.
    if (waited >= limit_ms || (stop && stop->load())) return PollResult::TimedOut;
    tick_clock().sleep_ms(kBusyPollMs);
    waited += kBusyPollMs;
  }
}

PollResult poll_disc_information(TSCSIDevice& Device, const std::atomic<bool>* stop) {
  return poll_while_busy(
      Device,
      [&] {
        std::uint8_t reply[42] = {};
        return ReadDiscInformation(Device, reply, sizeof reply);
      },
      kPollLimitMs, stop);
}

std::uint32_t failure_code(std::uint32_t sense_code) {
  // Any code not above beAbortedByUser, zero included, becomes beDriveCommandFailed.
  return sense_code != 0 && sense_code > beAbortedByUser ? sense_code : beDriveCommandFailed;
}

}  // namespace sorvin::burner

/*
 * Erases a rewritable disc on a worker thread and reports the outcome once. The constructor starts
 * the thread at once. Execute detects the medium, sets the speeds and write parameters, then runs
 * erase(), which chooses the command sequence for that medium. Every step passes through keep(),
 * which stores the sense and block of the first step that fails. At the end Execute sets the
 * pending error, resets the status and marks the worker finished, and only then calls the report.
 * Each drive command takes CommandLock on its own, so other threads' commands can run between the
 * steps.
 */
#include "burner/engine/erase_thread.h"

#include <algorithm>
#include <mutex>

#include "burner/engine/drive_commands.h"
#include "burner/engine/drive_waits.h"
#include "burner/engine/engine_errors.h"

namespace sorvin::burner {
namespace {

// FORMAT UNIT parameter lists (format code 1 with FmtData, immediate).
constexpr std::uint8_t kDvdRamFull[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x22, 0x21, 0x20, 0x00, 0x00, 0x08, 0x00};
constexpr std::uint8_t kDvdPlusRwFull[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x98, 0x00, 0x00, 0x00};
constexpr std::uint8_t kBdRe[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x00, 0x02, 0x80, 0xC0, 0x00, 0x10, 0x00};

// 32 sectors of 2048 bytes make 65536 bytes, which is the size of zeros_ and the byte count that
// each Write10 sends.
constexpr std::uint32_t kSectorsPerZeroPacket = 32;

}  // namespace

TEraseThread::TEraseThread(TCDFiles& files, TSCSIDevice& device, bool quick, const std::atomic<bool>& stop,
                           Report report)
    : files_(files), device_(device), quick_(quick), stop_(stop), report_(std::move(report)) {
  // thread_ is declared last, so every other member is set up before Execute starts on the new
  // thread.
  thread_ = std::jthread([this] { Execute(); });
}

// Joining here stops the thread from outliving the borrowed files_ and device_ records it uses.
TEraseThread::~TEraseThread() { join(); }

void TEraseThread::join() {
  if (thread_.joinable()) thread_.join();
}

// Only the first failure is stored. The sense is read straight after the failing command, before a
// later command can replace LastSenseInfo. The flag is returned unchanged, so calls can be chained
// with &&.
bool TEraseThread::keep(bool ok) {
  if (!ok && !failed_) {
    failed_ = true;
    failed_sense_ = last_sense_code(device_);
    failed_block_ = sense_information_block(device_.LastSenseInfo);
  }
  return ok;
}

bool TEraseThread::format(const std::uint8_t (&list)[12]) {
  // FormatUnit gets a writable local copy, never the shared constant table itself.
  std::uint8_t copy[12];
  std::copy(std::begin(list), std::end(list), copy);
  std::lock_guard lock(device_.CommandLock);
  return FormatUnit(device_, 0x11, copy, sizeof copy);
}

// A stop or a timed-out poll counts as not ready, just like a failed one.
bool TEraseThread::wait_ready() { return poll_disc_information(device_, &stop_) == PollResult::Ready; }

bool TEraseThread::zero_writes(std::uint32_t packets) {
  // CloseFH is cleared for the whole run of writes and set again afterwards, whether the writes
  // succeed or fail.
  device_.CloseFH = false;
  bool ok = true;
  // Packet i starts at sector i * 32. For example, 128 packets cover sectors 0 to 4095. The loop
  // ends at the first failed write or when stop is set.
  for (std::uint32_t i = 0; i < packets && ok && !stop_.load(); ++i) {
    std::lock_guard lock(device_.CommandLock);
    ok = Write10(device_, i * kSectorsPerZeroPacket, kSectorsPerZeroPacket, 65536, zeros_.data());
  }
  device_.CloseFH = true;
  // A stop during the writes counts as a failure even if every write that was sent succeeded.
  if (ok && stop_.load()) return false;
  return ok;
}

bool TEraseThread::erase(TMedium medium) {
  TSCSIDevice& d = device_;
  const auto flush = [&] {
    std::lock_guard lock(d.CommandLock);
    return FlushCache(d, false);
  };
  const auto close_format = [&] {
    std::lock_guard lock(d.CommandLock);
    return CloseDVDTrack(d, false, 3, 0);
  };
  switch (medium) {
    case mtDVDRAM:
      // A quick DVD-RAM erase does no format: it zeroes the first 128 packets (4096 sectors) and
      // flushes the cache.
      if (quick_) return keep(zero_writes(128)) && keep(flush());
      if (!keep(format(kDvdRamFull))) return false;
      // A full DVD-RAM erase formats and then polls TEST UNIT READY until the drive is no longer
      // busy.
      return keep(poll_while_busy(d, [&] { return TestUnitReady(d); }, kPollLimitMs, &stop_) == PollResult::Ready);
    case mtDVDPLUSRW:
      if (quick_) {
        // A refused format is no failure by itself here: the zero writes decide.
        if (format(kDvdPlusRwFull) && !keep(wait_ready())) return false;
        return keep(zero_writes(16)) && keep(flush()) && keep(close_format());
      }
      if (!keep(format(kDvdPlusRwFull))) return false;
      // The format is polled by reading 42 bytes of disc information into BGFDI. The buffer is
      // cleared before each read so no stale bytes remain.
      if (poll_while_busy(
              d,
              [&] {
                d.BGFDI.bytes.fill(0);
                return ReadDiscInformation(d, d.BGFDI.bytes.data(), 42);
              },
              kPollLimitMs, &stop_) != PollResult::Ready) {
        return keep(false);
      }
      // This status is shown only once the format poll is done. The 2048 packets then zero the
      // first 65536 sectors.
      files_.ComponentStatus = bsBackgroundFormat;
      return keep(zero_writes(2048)) && keep(flush());
    case mtBDRE:
      // Quick and full alike: format, then zero the file system area (a full erase used to do nothing).
      if (format(kBdRe) && !keep(wait_ready())) return false;
      return keep(zero_writes(16)) && keep(flush()) && keep(close_format());
    default: {
      // CD-RW, DVD-RW and any other medium are blanked with BLANK, passing the quick flag, and
      // then the disc is waited on.
      bool blanked = false;
      {
        std::lock_guard lock(d.CommandLock);
        blanked = Erase(d, quick_);
      }
      if (!keep(blanked)) return false;
      return keep(wait_ready());
    }
  }
}

void TEraseThread::Execute() {
  TMedium medium = mtUNKNOWN;
  {
    std::lock_guard lock(device_.CommandLock);
    medium = DiscIs(device_);
    SetCDSpeed(device_, device_.ReadSpeed, device_.WriteSpeed);
    SetWriteParams(device_, false, false, false, medium);
  }
  // The erase fails if erase() answers false or if any kept step recorded a failure.
  const bool ok = erase(medium) && !failed_;
  // The pending error is built from the sense and block of the first failed step.
  if (!ok) files_.fail_on_drive(failure_code(failed_sense_), failed_block_);
  // The status and finished_ are set before the report, so the callback already sees finished() as
  // true.
  files_.ComponentStatus = bsReady;
  finished_ = true;
  if (report_) report_(this, !ok);
}

}  // namespace sorvin::burner

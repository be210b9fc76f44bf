#pragma once
// cd_files.h: the job record of the engine (TCDFiles): the layout tree, the image layout made from it, the
// file-system options, the state of the running job and the handler copies. One per TDiscBurner.
//
// Threads: the main thread builds the tree, prepares the layout and starts jobs. While a job runs its worker
// threads read the tree and the layout (which must not change then) and write the progress fields, which are
// atomic so the page's timer can poll them; FileName and the reason of the pending error are guarded by
// CriticalSection.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "burner/engine/disc_tree.h"
#include "burner/engine/engine_errors.h"
#include "burner/engine/image_front.h"
#include "burner/engine/verify_result.h"

namespace sorvin::burner {

// Done events. Sender is the component on the main thread, or the worker thread object without a window.
using TWriteDoneEvent = std::function<void(void* Sender, std::uint8_t DeviceId, bool WriteFailed)>;
using TEraseDoneEvent = std::function<void(void* Sender, std::uint8_t DeviceId, bool EraseFailed)>;
using TVerifyDoneEvent =
    std::function<void(void* Sender, std::uint8_t DeviceId, std::int32_t FileId, bool Failed)>;
using TSmartRefGenDoneEvent = std::function<void(void* Sender, bool Failed, std::int32_t CanSaveBytes)>;

inline constexpr std::size_t kMaxVolumeLabelBytes = 31;   // VolumeLabel: 32 bytes with the terminator
inline constexpr std::size_t kMaxVolumeLabelUnits = 31;   // VolumeLabelW: 32 units with the terminator
inline constexpr std::size_t kMaxISOFileNameUnits = 4095;

struct TCDFiles {
  // --- layout tree ---
  TDiscTree Tree;

  // --- image layout ---
  std::string VolumeLabel;     // UTF-8, at most kMaxVolumeLabelBytes bytes
  std::u16string VolumeLabelW; // at most kMaxVolumeLabelUnits units
  std::optional<ImageLayout> Layout;  // made by Prepare; valid while Tree.Prepared
  std::string LayoutError;            // why the last Prepare could not make a layout (empty when it could)
  std::uint32_t FirstWritableSector = 0;
  std::uint32_t VDImageSize = 0;
  std::atomic<std::uint32_t> TotalImageSize{0};  // sectors

  // --- file-system options ---
  bool JolietFS = true;
  bool UDFBridge = false;
  bool ISO9660FS = true;
  bool ISO9660v1999FS = false;
  bool UDF12 = false;
  bool Overwrite = false;
  std::uint32_t PostGap = 0;

  // --- job and target ---
  std::atomic<bool> Aborted{false};
  std::atomic<std::uint16_t> ComponentStatus{bsReady};
  std::atomic<std::uint32_t> ErrorNumber{beNoError};
  bool SaveToISOImage = false;
  bool BurnISOImage = false;
  std::string ISOFileName;
  std::atomic<std::int32_t> ReadingFile{-1};   // file id the cache thread reads
  std::atomic<std::int32_t> WritingFile{-1};   // file id of the packet written last
  std::atomic<std::uint32_t> BlocksWritten{0}; // sectors

  // --- packet queue ---
  std::uint32_t CacheSize = 32u * 1048576u;    // bytes, never below 2 MiB
  std::atomic<std::uint32_t> VerifySize{0};    // sectors of the files queued
  // Why each file failed the last verification, by file id (sized by VerifyDisc; the verification thread
  // writes an entry before it reports that file).
  std::vector<VerifyResult> VerifyResults;
  std::atomic<bool> CacheThreadTerminated{true};

  // --- handler copies ---
  TWriteDoneEvent cbWriteDone;
  TVerifyDoneEvent cbVerifyDone;
  TSmartRefGenDoneEvent cbGenSmRefEvent;

  mutable std::mutex CriticalSection;  // guards FileName, the pending error's reason and the done report

  // The file the error texts name: the source the cache thread opened last, or the image file. Setting it
  // forgets the reason of an earlier failure.
  void set_file_name(std::string name) {
    std::lock_guard lock(CriticalSection);
    FileName = std::move(name);
    ErrorReason.clear();
    ErrorStep = FileStep::Unknown;
    ErrorBlock = -1;
  }
  // A worker begins on a file: it becomes the named file, unless a failure other than the user's abort is
  // pending, which keeps naming its own file (the other thread may have failed a moment before).
  void begin_file(std::string name) {
    std::lock_guard lock(CriticalSection);
    const std::uint32_t pending = ErrorNumber.load();
    if (pending != beNoError && pending != beAbortedByUser) return;
    FileName = std::move(name);
    ErrorReason.clear();
    ErrorStep = FileStep::Unknown;
    ErrorBlock = -1;
  }
  std::string file_name() const {
    std::lock_guard lock(CriticalSection);
    return FileName;
  }
  // The error and its reason: why the file could not be opened, read, made or written, in the system's
  // words ("No space left on device"), or why the data could not be prepared. The step says what was being
  // done to the file; a drive error keeps the block its sense names.

  // Sets the error whatever is pending (the main thread's refusals), with its reason.
  void set_error(std::uint32_t error_number, std::string reason = {}, FileStep step = FileStep::Unknown,
                 std::int64_t block = -1) {
    std::lock_guard lock(CriticalSection);
    ErrorNumber = error_number;
    ErrorReason = std::move(reason);
    ErrorStep = step;
    ErrorBlock = block;
  }
  // No error pending (a new job starts).
  void clear_error() { set_error(beNoError); }

  // Sets the error unless one is pending already (the first cause wins).
  void fail(std::uint32_t error_number) {
    std::uint32_t none = beNoError;
    ErrorNumber.compare_exchange_strong(none, error_number);
  }
  // The same with the reason; the reason is kept only when this is the first cause.
  void fail(std::uint32_t error_number, std::string reason, FileStep step = FileStep::Unknown) {
    std::lock_guard lock(CriticalSection);
    std::uint32_t none = beNoError;
    if (!ErrorNumber.compare_exchange_strong(none, error_number)) return;
    ErrorReason = std::move(reason);
    ErrorStep = step;
  }
  // The same naming the file it concerns, in one step, so that no other thread's file is named instead.
  void fail_file(std::string name, std::uint32_t error_number, std::string reason, FileStep step) {
    std::lock_guard lock(CriticalSection);
    std::uint32_t none = beNoError;
    if (!ErrorNumber.compare_exchange_strong(none, error_number)) return;
    FileName = std::move(name);
    ErrorReason = std::move(reason);
    ErrorStep = step;
    ErrorBlock = -1;
  }
  // Turns a pending `from` into `to` with its reason; false when another error (or none) is pending.
  bool change_error(std::uint32_t from, std::uint32_t to, std::string reason) {
    std::lock_guard lock(CriticalSection);
    if (!ErrorNumber.compare_exchange_strong(from, to)) return false;
    ErrorReason = std::move(reason);
    ErrorStep = FileStep::Unknown;
    return true;
  }
  // A drive error, with the block the drive named in its sense data (-1: none).
  void fail_on_drive(std::uint32_t error_number, std::int64_t block) {
    std::lock_guard lock(CriticalSection);
    std::uint32_t none = beNoError;
    if (ErrorNumber.compare_exchange_strong(none, error_number)) ErrorBlock = block;
  }

  // Takes the pending error with what is known about it (ErrorNumber reads beNoError afterwards; the file
  // name stays, the reason goes with the error).
  ErrorReport take_error() {
    std::lock_guard lock(CriticalSection);
    ErrorReport report;
    report.number = ErrorNumber.exchange(beNoError);
    report.file_name = FileName;
    report.step = ErrorStep;
    report.reason = report.number == beDataNotPrepared && ErrorReason.empty() ? LayoutError : ErrorReason;
    report.block = ErrorBlock;
    ErrorReason.clear();
    ErrorStep = FileStep::Unknown;
    ErrorBlock = -1;
    return report;
  }

 private:
  // Guarded by CriticalSection:
  std::string FileName;
  std::string ErrorReason;
  FileStep ErrorStep = FileStep::Unknown;
  std::int64_t ErrorBlock = -1;
};

}  // namespace sorvin::burner

#pragma once
// cd_files.h: the job record of the engine (TCDFiles): the layout tree, the image layout made from it, the
// file-system options, the state of the running job and the handler copies. One per TDiscBurner.
//
// Threads: the main thread builds the tree, prepares the layout and starts jobs. While a job runs its worker
// threads read the tree and the layout (which must not change then) and write the progress fields, which are
// atomic so the page's timer can poll them; FileName is guarded by CriticalSection.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "burner/engine/disc_tree.h"
#include "burner/engine/engine_errors.h"
#include "burner/engine/image_front.h"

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
  std::atomic<bool> CacheThreadTerminated{true};

  // --- handler copies ---
  TWriteDoneEvent cbWriteDone;
  TVerifyDoneEvent cbVerifyDone;
  TSmartRefGenDoneEvent cbGenSmRefEvent;

  mutable std::mutex CriticalSection;  // guards FileName and the done report

  // The file the error texts name: the source the cache thread opened last, or the image file. Setting it
  // forgets the reason of an earlier failure.
  void set_file_name(std::string name) {
    std::lock_guard lock(CriticalSection);
    FileName = std::move(name);
    FileErrorReason.clear();
  }
  std::string file_name() const {
    std::lock_guard lock(CriticalSection);
    return FileName;
  }
  // Why that file could not be made or written, in the system's words ("No space left on device").
  void set_file_error_reason(std::string reason) {
    std::lock_guard lock(CriticalSection);
    FileErrorReason = std::move(reason);
  }
  std::string file_error_reason() const {
    std::lock_guard lock(CriticalSection);
    return FileErrorReason;
  }

  // Sets the error unless one is pending already (the first cause wins).
  void fail(std::uint32_t error_number) {
    std::uint32_t none = beNoError;
    ErrorNumber.compare_exchange_strong(none, error_number);
  }

 private:
  std::string FileName;         // guarded by CriticalSection
  std::string FileErrorReason;  // guarded by CriticalSection
};

}  // namespace sorvin::burner

#pragma once
// verify_thread.h: the verification thread (TVerifyDiscThread), which reads every file of the last written
// layout back from the disc and compares it with its source (keeping the source's MD5 digest), and the duplicate search
// (TSmartReferenceThread), which lets files of equal size and digest refer to the first of them.
//
// Verification reports each file with a source (not imported) once, then one final report (FileId -1,
// Failed when any file failed), always, also after an abort or a source that cannot be opened (that file
// fails). Files of any size are read in full. ComponentStatus: bsVerifying from VerifyDisc, bsReady before
// the final report. The duplicate search reports once with the bytes it saves.
// Ownership: both borrow the job record (and the drive record); each owns its thread and read buffer.
// Threads: made and joined on the main thread; the work runs on their own thread. Verification checks the files
// on two threads, each taking the next file (its source and its extent on the disc, source_digests.h), and
// reports them in order from its own. They stop at their next step when CDFiles.Aborted is set.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "burner/engine/cd_files.h"
#include "burner/engine/scsi_device.h"
#include "burner/engine/source_digests.h"

namespace sorvin::burner {

class TVerifyDiscThread {
 public:
  using Report = std::function<void(void* worker, std::int32_t file_id, bool failed)>;

  TVerifyDiscThread(TCDFiles& files, TSCSIDevice& device, Report report);
  ~TVerifyDiscThread();
  TVerifyDiscThread(const TVerifyDiscThread&) = delete;
  TVerifyDiscThread& operator=(const TVerifyDiscThread&) = delete;

  void join();
  bool finished() const { return finished_.load(); }
  // Sectors verified so far.
  std::uint32_t progress() const { return progress_.load(); }

 private:
  void Execute();

  TCDFiles& files_;
  TSCSIDevice& device_;
  Report report_;
  DiscFileBuffers buffers_;  // the verification thread's own reads
  std::atomic<std::uint32_t> progress_{0};
  std::atomic<bool> finished_{false};
  std::jthread thread_;  // last
};

class TSmartReferenceThread {
 public:
  using Report = std::function<void(void* worker, bool failed, std::int32_t saved_bytes)>;

  // Collects the data files and their size (SmartReferencesSize) at once; the search runs on the thread.
  TSmartReferenceThread(TCDFiles& files, Report report);
  ~TSmartReferenceThread();
  TSmartReferenceThread(const TSmartReferenceThread&) = delete;
  TSmartReferenceThread& operator=(const TSmartReferenceThread&) = delete;

  void join();
  bool finished() const { return finished_.load(); }
  std::uint32_t size() const { return size_; }
  std::uint32_t progress() const { return progress_.load(); }

 private:
  void Execute();

  TCDFiles& files_;
  Report report_;
  std::vector<TFileEntry*> data_files_;
  std::uint32_t size_ = 0;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);
  std::atomic<std::uint32_t> progress_{0};
  std::atomic<bool> finished_{false};
  std::jthread thread_;  // last
};

}  // namespace sorvin::burner

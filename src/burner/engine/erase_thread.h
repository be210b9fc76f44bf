#pragma once
// erase_thread.h: TEraseThread, which empties a rewritable disc the way its medium needs (BLANK for CD-RW and
// DVD-RW, FORMAT UNIT and zero writes for DVD-RAM, DVD+RW and BD-RE) and reports the end once.
//
// Failure: a refused BLANK or full format, a failed zero write, or a wait that fails or times out marks the
// erase failed; the failing command's sense stays as the pending error (ErrorString "Hardware Error N").
// ComponentStatus: bsErasing (set by EraseDisc), bsBackgroundFormat during the zero writes of a full DVD+RW
// erase, bsReady before the report.
// Ownership: borrows both records. Threads: made and joined on the main thread; the work runs on its own
// thread, which sends every command of the erase. `stop` (the engine going away) ends its waits early.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "burner/engine/cd_files.h"
#include "burner/engine/scsi_device.h"

namespace sorvin::burner {

class TEraseThread {
 public:
  using Report = std::function<void(void* worker, bool failed)>;

  TEraseThread(TCDFiles& files, TSCSIDevice& device, bool quick, const std::atomic<bool>& stop, Report report);
  ~TEraseThread();
  TEraseThread(const TEraseThread&) = delete;
  TEraseThread& operator=(const TEraseThread&) = delete;

  void join();
  bool finished() const { return finished_.load(); }

 private:
  void Execute();
  bool erase(TMedium medium);
  bool zero_writes(std::uint32_t packets);
  bool format(const std::uint8_t (&list)[12]);
  bool wait_ready();
  bool keep(bool ok);  // remembers the sense of the first failed step

  TCDFiles& files_;
  TSCSIDevice& device_;
  const bool quick_;
  const std::atomic<bool>& stop_;
  Report report_;
  std::uint32_t failed_sense_ = 0;
  std::int64_t failed_block_ = -1;  // the block that sense names, -1 when none
  bool failed_ = false;
  std::vector<std::uint8_t> zeros_ = std::vector<std::uint8_t>(65536);  // one packet of zero bytes
  std::atomic<bool> finished_{false};
  std::jthread thread_;  // last: it uses everything above
};

}  // namespace sorvin::burner

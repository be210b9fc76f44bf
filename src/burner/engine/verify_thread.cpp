#include "burner/engine/verify_thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "burner/engine/drive_commands.h"
#include "burner/engine/source_digests.h"

namespace sorvin::burner {

// --- verification ---

TVerifyDiscThread::TVerifyDiscThread(TCDFiles& files, TSCSIDevice& device, Report report)
    : files_(files), device_(device), report_(std::move(report)) {
  thread_ = std::jthread([this] { Execute(); });
}

TVerifyDiscThread::~TVerifyDiscThread() { join(); }

void TVerifyDiscThread::join() {
  if (thread_.joinable()) thread_.join();
}

namespace {

// The files to check, shared by the verification thread and its helper: each takes the next unchecked file
// and leaves its result here, so the two read and digest different files at the same time.
class CheckQueue {
 public:
  struct Job {
    std::string path;
    std::int64_t size;
    std::uint32_t first_sector;
  };

  explicit CheckQueue(std::vector<Job> jobs) : jobs_(std::move(jobs)), results_(jobs_.size()), done_(jobs_.size()) {}

  // Checks files until none is left or `Aborted` is set. Any thread.
  void work(TCDFiles& files, TSCSIDevice& device, std::atomic<std::uint32_t>& progress) {
    DiscFileBuffers buffers;
    while (work_one(files, device, progress, buffers)) {
    }
  }

  // Checks the next file; false when none was left or `Aborted` is set.
  bool work_one(TCDFiles& files, TSCSIDevice& device, std::atomic<std::uint32_t>& progress, DiscFileBuffers& buffers) {
    if (files.Aborted.load()) return false;
    const std::size_t index = next_.fetch_add(1);
    if (index >= jobs_.size()) return false;
    const Job& job = jobs_[index];
    DiscFileCheck check = check_disc_file(files, device, job.path, job.size, job.first_sector, buffers, progress);
    {
      std::lock_guard lock(mutex_);
      results_[index] = std::move(check);
      done_[index] = true;
    }
    result_ready_.notify_all();
    return true;
  }

  // The result of file `index`; checks files itself while that one is not done and others are left, then
  // waits for the helper's (which ends at its next piece once `Aborted` is set). Empty and failed after an abort.
  DiscFileCheck take(std::size_t index, TCDFiles& files, TSCSIDevice& device, std::atomic<std::uint32_t>& progress,
                     DiscFileBuffers& buffers) {
    while (!is_done(index) && work_one(files, device, progress, buffers)) {
    }
    std::unique_lock lock(mutex_);
    while (!done_[index]) {
      if (files.Aborted.load()) return {};
      result_ready_.wait_for(lock, kWaitStep, [&] { return static_cast<bool>(done_[index]); });
    }
    return std::move(results_[index]);
  }

 private:
  static constexpr std::chrono::milliseconds kWaitStep{100};

  bool is_done(std::size_t index) {
    std::lock_guard lock(mutex_);
    return done_[index];
  }

  const std::vector<Job> jobs_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable result_ready_;
  std::vector<DiscFileCheck> results_;  // guarded by mutex_; results_[i] is valid once done_[i]
  std::vector<char> done_;              // guarded by mutex_
};

}  // namespace

void TVerifyDiscThread::Execute() {
  bool failed_any = false;
  const std::uint32_t base = files_.Layout ? files_.Layout->first_data_sector() + files_.FirstWritableSector : 0;
  const std::int32_t count = files_.Tree.FileCounter;
  const auto entry_at = [&](std::int32_t i) -> TFileEntry& { return *files_.Tree.Files[static_cast<std::size_t>(i)]; };
  const auto has_source = [](const TFileEntry& e) { return e.has_source() && !e.Imported && !e.DirRecord; };
  // Every file with data is checked against its source afresh (a digest kept from an earlier job may describe
  // a source changed since), in the order of the reports.
  std::vector<CheckQueue::Job> jobs;
  if (files_.Layout) {
    for (std::int32_t i = 0; i < count; ++i) {
      const TFileEntry& entry = entry_at(i);
      if (!has_source(entry) || entry.FileSize <= 0) continue;
      const TFileEntry& placed = entry.ReferenceEntry ? *entry.ReferenceEntry : entry;
      const std::uint32_t first = placed.Imported ? placed.Address : base + placed.Address;
      jobs.push_back({entry.Path(), entry.FileSize, first});
    }
  }
  {  // the helper is done with the files before the final report
    CheckQueue queue(std::move(jobs));
    std::jthread helper([&] { queue.work(files_, device_, progress_); });
    std::size_t next_job = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      TFileEntry& entry = entry_at(i);
      if (!has_source(entry)) continue;
      bool failed = false;
      VerifyResult result;
      if (!files_.Layout) {
        failed = true;  // no layout: nothing says where the file is
        result.failure = VerifyFailure::NoLayout;
      } else if (entry.FileSize > 0) {
        DiscFileCheck check = queue.take(next_job++, files_, device_, progress_, buffers_);
        entry.Hash = std::move(check.source_hash);
        // A source that cannot be read fails its file; the others are still verified.
        failed = check.failed;
        result = std::move(check.result);
      }
      if (static_cast<std::size_t>(i) < files_.VerifyResults.size()) {
        files_.VerifyResults[static_cast<std::size_t>(i)] = std::move(result);
      }
      failed_any = failed_any || failed;
      if (report_) report_(this, i, failed);
      if (files_.Aborted.load()) {
        failed_any = true;
        files_.ErrorNumber = beAbortedByUser;
        break;
      }
    }
  }
  files_.ComponentStatus = bsReady;
  finished_ = true;
  if (report_) report_(this, -1, failed_any);
}

// --- duplicate search ---

TSmartReferenceThread::TSmartReferenceThread(TCDFiles& files, Report report)
    : files_(files), report_(std::move(report)) {
  for (const auto& entry : files_.Tree.Files) {
    if ((entry->has_source() || entry->is_memory_file()) && entry->FileSize > 0 && !entry->DirRecord &&
        !entry->Imported) {
      data_files_.push_back(entry.get());
      size_ += Sectors(entry->FileSize);
    }
  }
  thread_ = std::jthread([this] { Execute(); });
}

TSmartReferenceThread::~TSmartReferenceThread() { join(); }

void TSmartReferenceThread::join() {
  if (thread_.joinable()) thread_.join();
}

void TSmartReferenceThread::Execute() {
  files_.Aborted = false;
  std::uint32_t error = beNoError;
  std::int64_t saved = 0;
  std::stable_sort(data_files_.begin(), data_files_.end(),
                   [](const TFileEntry* a, const TFileEntry* b) { return a->FileSize < b->FileSize; });
  const auto digest = [&](TFileEntry& e) {
    // Memory files have no source to digest: they are never taken as equal.
    if (e.Hash.empty() && e.has_source()) e.Hash = source_digest(files_, e.Path(), buffer_, &progress_);
    return e.Hash;
  };
  for (std::size_t f = 0; f < data_files_.size() && error == beNoError; ++f) {
    TFileEntry& first = *data_files_[f];
    if (first.ReferenceEntry) continue;
    for (std::size_t g = f + 1; g < data_files_.size(); ++g) {
      TFileEntry& other = *data_files_[g];
      if (other.ReferenceEntry) continue;
      if (other.FileSize != first.FileSize) break;
      const std::string a = digest(first), b = digest(other);
      if (!a.empty() && a == b) {
        other.ReferenceEntry = &first;
        saved += static_cast<std::int64_t>(Sectors(other.FileSize)) * 2048;
        other.release_source();  // its data is no longer read when writing
      }
      if (files_.Aborted.load()) {
        error = beAbortedByUser;
        break;
      }
    }
  }
  progress_ = size_;
  if (error != beNoError) files_.ErrorNumber = error;
  files_.ComponentStatus = bsReady;
  finished_ = true;
  if (report_) report_(this, error != beNoError, static_cast<std::int32_t>(std::min<std::int64_t>(saved, INT32_MAX)));
}

}  // namespace sorvin::burner

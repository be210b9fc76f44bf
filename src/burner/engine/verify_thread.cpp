#include "burner/engine/verify_thread.h"

#include <algorithm>
#include <mutex>

#include "burner/engine/drive_commands.h"
#include "burner/engine/md5_stream.h"
#include "burner/engine/source_digests.h"

namespace sorvin::burner {
namespace {

constexpr std::uint32_t kPieceBytes = 65536;

// The digest that stands for "could not be read": it differs from every real digest.
const std::string kUnreadable = "-";

}  // namespace

// --- verification ---

TVerifyDiscThread::TVerifyDiscThread(TCDFiles& files, TSCSIDevice& device, Report report)
    : files_(files), device_(device), report_(std::move(report)) {
  thread_ = std::jthread([this] { Execute(); });
}

TVerifyDiscThread::~TVerifyDiscThread() { join(); }

void TVerifyDiscThread::join() {
  if (thread_.joinable()) thread_.join();
}

std::string TVerifyDiscThread::disc_digest(const TFileEntry& entry, std::uint32_t first_sector) {
  TMD5Stream md5;
  std::uint64_t left = static_cast<std::uint64_t>(entry.FileSize);
  std::uint32_t sector = first_sector;
  while (left > 0) {
    const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, kPieceBytes));
    const std::uint32_t sectors = Sectors(piece);
    bool read = false;
    {
      std::lock_guard lock(device_.CommandLock);
      read = Read10(device_, sector, static_cast<std::uint16_t>(sectors), buffer_.data());
    }
    if (!read) {
      progress_ += Sectors(static_cast<std::int64_t>(left));
      return kUnreadable;
    }
    md5.Write(buffer_.data(), piece);
    progress_ += sectors;
    sector += sectors;
    left -= piece;
    if (files_.Aborted.load() && left > 0) return kUnreadable;
  }
  return md5.GetDigestString();
}

void TVerifyDiscThread::Execute() {
  bool failed_any = false;
  const std::uint32_t base = files_.Layout ? files_.Layout->first_data_sector() + files_.FirstWritableSector : 0;
  const std::int32_t count = files_.Tree.FileCounter;
  const auto entry_at = [&](std::int32_t i) -> TFileEntry& { return *files_.Tree.Files[static_cast<std::size_t>(i)]; };
  const auto has_source = [](const TFileEntry& e) { return e.has_source() && !e.Imported && !e.DirRecord; };
  // The sources are read on a thread of their own, in the order the disc is read, so the two reads overlap.
  // Always afresh: a digest kept from an earlier job may describe a source changed since.
  std::vector<std::string> sources_to_read;
  if (files_.Layout) {
    for (std::int32_t i = 0; i < count; ++i)
      if (has_source(entry_at(i)) && entry_at(i).FileSize > 0) sources_to_read.push_back(entry_at(i).Path());
  }
  {  // the reader is done with the sources before the final report
    SourceDigestReader sources(files_, std::move(sources_to_read));
    std::size_t next_source = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      TFileEntry& entry = entry_at(i);
      if (!has_source(entry)) continue;
      bool failed = false;
      if (!files_.Layout) {
        failed = true;  // no layout: nothing says where the file is
      } else if (entry.FileSize > 0) {
        const TFileEntry& placed = entry.ReferenceEntry ? *entry.ReferenceEntry : entry;
        const std::uint32_t first = placed.Imported ? placed.Address : base + placed.Address;
        const std::string disc = disc_digest(entry, first);
        entry.Hash = sources.take(next_source++);
        // A source that cannot be read fails its file; the others are still verified.
        failed = entry.Hash.empty() || disc != entry.Hash;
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

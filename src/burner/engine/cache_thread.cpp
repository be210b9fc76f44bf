#include "burner/engine/cache_thread.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "burner/engine/utf16_text.h"

namespace sorvin::burner {
namespace {

constexpr std::uint64_t kSector = 2048;

std::uint64_t round_up_to_sector(std::uint64_t bytes) { return (bytes + kSector - 1) / kSector * kSector; }

}  // namespace

TThreadPriority producer_priority(std::int32_t queued, std::int32_t max_packets, bool primed) {
  if (queued >= max_packets - 1) return tpIdle;
  if (queued < max_packets / 4 || !primed) return tpHighest;
  if (queued < max_packets / 2) return tpNormal;
  return tpLowest;
}

TCacheThread::TCacheThread(TCDFiles& files, const ImageLayout& layout, std::vector<std::uint8_t> header,
                           const SessionPlacement& placement, PacketQueue& queue, FileRuns file_runs)
    : files_(files),
      layout_(&layout),
      header_(std::move(header)),
      placement_(placement),
      queue_(queue),
      file_runs_(file_runs) {
  files_.CacheThreadTerminated = false;
  files_.VerifySize = 0;
  thread_ = std::jthread([this] { Execute(); });
}

TCacheThread::TCacheThread(TCDFiles& files, std::string image_path, PacketQueue& queue)
    : files_(files), image_path_(std::move(image_path)), queue_(queue) {
  files_.CacheThreadTerminated = false;
  files_.VerifySize = 0;
  thread_ = std::jthread([this] { Execute(); });
}

TCacheThread::~TCacheThread() {
  if (thread_.joinable()) {
    queue_.stop();
    thread_.join();
  }
}

void TCacheThread::join() {
  if (thread_.joinable()) thread_.join();
}

bool TCacheThread::stopped() const { return files_.Aborted.load() || queue_.Stopped(); }

void TCacheThread::follow_fill_level() {
  const TThreadPriority wanted = producer_priority(queue_.PacketCount(), queue_.MaxPackets(), queue_.CanStart());
  if (wanted == asked_priority_) return;  // set only when the level changes
  asked_priority_ = wanted;
  // Without the right to lower a nice value again, a producer made nicer could never catch up: it then
  // keeps the priority it has.
  if (thread_nice_value(wanted) > thread_nice_value(priority_) && !can_return_to_priority(priority_)) return;
  if (set_current_thread_priority(wanted)) priority_ = wanted;
}

bool TCacheThread::stopped_while_reading() {
  // A user's abort seen while a file is read ends the stream with its data not prepared; one that ended
  // the wait of a full queue stays an abort.
  if (!stopped_in_full_wait_) {
    files_.change_error(beAbortedByUser, beDataNotPrepared, "the job was aborted while " + files_.file_name() +
                                                                " was read");
  }
  return false;
}

bool TCacheThread::give_up(std::uint32_t error_number, std::string reason, FileStep step) {
  files_.fail(error_number, std::move(reason), step);
  files_.Aborted = true;
  return false;
}


std::uint8_t* TCacheThread::room(std::uint32_t& free_bytes) {
  free_bytes = 0;
  if (!current_) {
    current_ = queue_.acquire();
    if (!current_) return nullptr;  // stopped
    packet_start_ = position_;
  }
  const auto fill = static_cast<std::uint32_t>(position_ - packet_start_);
  free_bytes = kPacketBytes - fill;
  return current_->Buffer + fill;
}

bool TCacheThread::advance(std::uint32_t bytes) {
  position_ += bytes;
  if (position_ - packet_start_ == kPacketBytes) return queue_current();
  return true;
}

bool TCacheThread::queue_current() {
  if (!current_ || position_ == packet_start_) return true;  // nothing filled yet: the packet stays for later
  current_->Size = static_cast<std::uint32_t>(position_ - packet_start_);
  current_->FileId = current_file_id_;
  return queue_packet(std::move(current_));
}

bool TCacheThread::queue_packet(PacketHandle packet) {
  const bool full = queue_.PacketCount() >= queue_.MaxPackets() - 1;
  if (!queue_.push(std::move(packet))) {
    stopped_in_full_wait_ = full;
    return false;
  }
  return !stopped();
}

bool TCacheThread::put(const std::uint8_t* data, std::uint64_t bytes) {
  while (bytes > 0) {
    std::uint32_t free_bytes = 0;
    std::uint8_t* out = room(free_bytes);
    if (!out) return false;
    const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(free_bytes, bytes));
    std::memcpy(out, data, piece);
    data += piece;
    bytes -= piece;
    if (!advance(piece)) return false;
  }
  return true;
}

bool TCacheThread::pad_to(std::uint64_t stream_position) {
  if (stream_position < position_) {
    return give_up(beDataNotPrepared, "the stream reached byte " + std::to_string(position_) +
                                          " where the layout has " + std::to_string(stream_position));
  }
  while (position_ < stream_position) {
    std::uint32_t free_bytes = 0;
    std::uint8_t* out = room(free_bytes);
    if (!out) return false;
    const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(free_bytes, stream_position - position_));
    std::memset(out, 0, piece);  // packets are reused: the padding is written like any other byte
    if (!advance(piece)) return false;
  }
  return true;
}

std::shared_ptr<const SourceFile> TCacheThread::open_source(const TFileEntry& entry, const std::string& path,
                                                             std::uint64_t bytes) {
  auto source = std::make_shared<const SourceFile>(path);
  // A file that vanished, cannot be read, changed its size, or is another file now (the name replaced,
  // say by a link to a file the layout never took) would be burnt as garbage, cut short, or be what the
  // user never chose: the write ends with the open error instead.
  struct stat st {};
  if (!source->is_open() || !source->status(st)) {
    give_up(beErrorOpeningFile, std::strerror(errno), FileStep::Open);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    give_up(beErrorOpeningFile, "it is no longer a regular file", FileStep::Open);
    return nullptr;
  }
  if (entry.Identity.known() && !(entry.Identity == SourceIdentity{static_cast<std::uint64_t>(st.st_dev),
                                                                   static_cast<std::uint64_t>(st.st_ino)})) {
    give_up(beErrorOpeningFile, "it is another file than when the disc layout was made", FileStep::Open);
    return nullptr;
  }
  if (static_cast<std::uint64_t>(st.st_size) != bytes) {
    give_up(beErrorOpeningFile,
            "its size is not the " + std::to_string(bytes) + " bytes it had when the disc layout was made",
            FileStep::Open);
    return nullptr;
  }
  return source;
}

bool TCacheThread::stream_file(const TFileEntry& entry, const std::string& path, std::uint64_t bytes,
                               bool memory_file) {
  files_.begin_file(memory_file ? utf16_to_utf8(entry.LongName) : path);
  std::shared_ptr<const SourceFile> source;
  if (!memory_file) {
    source = open_source(entry, path, bytes);
    if (!source) return false;
  }
  files_.VerifySize += static_cast<std::uint32_t>(round_up_to_sector(bytes) / kSector);
  std::uint64_t done = 0;
  if (source && file_runs_ == FileRuns::ForLargeFiles && bytes >= kFileRunMinBytes) {
    if (stopped()) return stopped_while_reading();
    if (!queue_run(source, path, bytes / kSector * kSector, bytes)) return stopped_while_reading();
    done = bytes / kSector * kSector;
  }
  while (done < bytes) {
    if (stopped()) return stopped_while_reading();
    follow_fill_level();
    std::uint32_t free_bytes = 0;
    std::uint8_t* out = room(free_bytes);
    if (!out) return stopped_while_reading();
    const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(free_bytes, bytes - done));
    if (memory_file) {
      std::uint32_t given = piece;
      (*entry.mfcbFunction)(this, const_cast<TFileEntry*>(&entry), static_cast<std::uint32_t>(done), out, given);
      if (given != piece) {
        return give_up(beErrorOpeningFile,
                       "its data source gave " + std::to_string(done + std::min(given, piece)) + " of " +
                           std::to_string(bytes) + " bytes",
                       FileStep::Read);
      }
    } else if (!source->read_at(done, out, piece)) {
      return give_up(beErrorOpeningFile, source_read_failure(errno), FileStep::Read);
    }
    done += piece;
    if (!advance(piece)) return stopped_while_reading();
  }
  // A file that grew while it was read would be cut short without a word: the write ends instead, as for
  // one that ended early. (A run's bytes are copied later: the write thread checks them after the copy.)
  if (source) {
    if (const std::string change = source_size_change(*source, bytes); !change.empty()) {
      return give_up(beErrorOpeningFile, change, FileStep::Read);
    }
  }
  // Each file ends on a sector boundary in the stream; the rest of its last sector is zero.
  return pad_to(round_up_to_sector(position_));
}

bool TCacheThread::queue_run(const std::shared_ptr<const SourceFile>& source, const std::string& path,
                             std::uint64_t bytes, std::uint64_t file_bytes) {
  // The packet so far ends where the file begins (on a sector boundary); the run follows it.
  if (!queue_current()) return false;
  PacketHandle run = queue_.acquire();
  if (!run) return false;
  run->Run = FileRun{source, path, 0, bytes, file_bytes};
  run->FileId = current_file_id_;
  if (!queue_packet(std::move(run))) return false;
  position_ += bytes;
  packet_start_ = position_;  // a packet acquired but not filled yet starts after the run
  return true;
}

bool TCacheThread::stream_udf() {
  if (layout_->udf_area_blocks() == 0) return true;
  if (!pad_to(static_cast<std::uint64_t>(layout_->udf_area_sector()) * kSector)) return false;
  UdfAreaWriter writer = layout_->udf_area(placement_);
  while (writer.blocks_left() > 0) {
    if (stopped()) return false;
    std::uint32_t free_bytes = 0;
    std::uint8_t* out = room(free_bytes);
    if (!out) return false;
    const std::uint32_t want = std::min<std::uint32_t>(free_bytes / static_cast<std::uint32_t>(kSector), writer.blocks_left());
    const std::uint32_t built = writer.write_blocks(out, want);
    if (built == 0) return give_up(beDataNotPrepared, "the UDF file structures ended before their area did");
    if (!advance(built * static_cast<std::uint32_t>(kSector))) return false;
  }
  return true;
}

bool TCacheThread::stream_end() {
  const std::uint64_t total_bytes = static_cast<std::uint64_t>(layout_->total_image_size()) * kSector;
  // Without the UDF bridge the image ends in zero sectors up to its size, or with the last sector of a file
  // (when that falls on a packet's end); the bridge's last anchor always has a sector of its own.
  if (!layout_->options().udf_bridge) return pad_to(total_bytes);
  if (total_bytes < kSector || !pad_to(total_bytes - kSector)) return false;
  std::uint32_t free_bytes = 0;
  std::uint8_t* last_sector = room(free_bytes);
  if (!last_sector) return false;
  const auto anchor = layout_->final_anchor(placement_);
  std::memcpy(last_sector, anchor.data(), anchor.size());
  return advance(static_cast<std::uint32_t>(kSector));
}

void TCacheThread::stream_layout() {
  bool ok = put(header_.data(), header_.size());
  std::vector<std::uint8_t>().swap(header_);  // its bytes are in the queue now
  if (ok && !layout_->boot_image_path().empty()) {
    ok = pad_to(static_cast<std::uint64_t>(layout_->boot_image_sector()) * kSector);
    TFileEntry boot_entry;
    ok = ok && stream_file(boot_entry, layout_->boot_image_path(), layout_->boot_image_bytes(), false);
  }
  ok = ok && stream_udf();
  const std::uint64_t data_start = static_cast<std::uint64_t>(layout_->first_data_sector()) * kSector;
  for (TFileEntry* entry : layout_->data_files()) {
    if (!ok) break;
    files_.ReadingFile = entry->FileId;
    current_file_id_ = entry->FileId;
    ok = pad_to(data_start + static_cast<std::uint64_t>(entry->Address) * kSector) &&
         stream_file(*entry, entry->Path(), static_cast<std::uint64_t>(entry->FileSize), entry->is_memory_file());
  }
  // After a run the packets no longer end on the stream's 64 KiB boundaries: the last one may be short.
  if (ok && stream_end()) queue_current();
}

void TCacheThread::stream_image_file() {
  files_.begin_file(image_path_);
  SourceFile source(image_path_);
  if (!source.is_open()) {
    give_up(beErrorOpeningFile, std::strerror(errno), FileStep::Open);
    return;
  }
  const std::int64_t size = source.size();
  if (size < 0) {
    give_up(beErrorOpeningFile, "it is not a regular file", FileStep::Open);
    return;
  }
  files_.TotalImageSize = static_cast<std::uint32_t>(round_up_to_sector(static_cast<std::uint64_t>(size)) / kSector);
  std::uint64_t done = 0;
  while (done < static_cast<std::uint64_t>(size) && !stopped()) {
    PacketHandle packet = queue_.acquire();
    if (!packet) return;
    packet->Size = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(size) - done, kPacketBytes));
    if (!source.read_at(done, packet->Buffer, packet->Size)) {
      give_up(beErrorOpeningFile, source_read_failure(errno), FileStep::Read);
      return;
    }
    done += packet->Size;
    if (!queue_.push(std::move(packet))) return;
  }
}

void TCacheThread::Execute() {
  pthread_setname_np(pthread_self(), "sorvin-cache");
  set_current_thread_priority(priority_);
  try {
    if (layout_) {
      stream_layout();
    } else {
      stream_image_file();
    }
  } catch (const std::exception& error) {
    // A builder of the layout refused (an internal limit); the write must not go on with a broken stream.
    give_up(beDataNotPrepared, error.what());
  }
  current_.reset();
  files_.CacheThreadTerminated = true;
  queue_.finish();
}

}  // namespace sorvin::burner

#include "burner/engine/source_digests.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "burner/engine/drive_commands.h"
#include "burner/engine/md5_stream.h"

namespace sorvin::burner {
namespace {

constexpr std::uint32_t kPieceBytes = 65536;
constexpr std::chrono::milliseconds kWaitStep{100};

}  // namespace

std::string source_digest(TCDFiles& files, const std::string& path, std::vector<std::uint8_t>& buffer,
                          std::atomic<std::uint32_t>* progress) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string();
  TMD5Stream md5;
  bool ok = true;
  for (;;) {
    std::size_t got = 0;
    while (got < kPieceBytes) {
      const ssize_t n = ::read(fd, buffer.data() + got, kPieceBytes - got);
      if (n < 0) {
        ok = false;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (!ok) break;
    if (got > 0) md5.Write(buffer.data(), got);
    if (progress) *progress += Sectors(static_cast<std::int64_t>(got));
    if (got < kPieceBytes) break;
    if (files.Aborted.load()) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok ? md5.GetDigestString() : std::string();
}

SourceDigestReader::SourceDigestReader(TCDFiles& files, std::vector<std::string> paths)
    : files_(files), paths_(std::move(paths)), digests_(paths_.size()) {
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

SourceDigestReader::~SourceDigestReader() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void SourceDigestReader::run(std::stop_token stop) {
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    std::string digest;
    if (!stop.stop_requested() && !files_.Aborted.load()) digest = source_digest(files_, paths_[i], buffer_, nullptr);
    {
      std::lock_guard lock(mutex_);
      digests_[i] = std::move(digest);
      ready_ = i + 1;
    }
    ready_changed_.notify_all();
  }
}

std::string SourceDigestReader::take(std::size_t index) {
  std::unique_lock lock(mutex_);
  while (ready_ <= index) {
    if (files_.Aborted.load()) return std::string();
    ready_changed_.wait_for(lock, kWaitStep, [&] { return ready_ > index; });
  }
  return std::move(digests_[index]);
}

}  // namespace sorvin::burner

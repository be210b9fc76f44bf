#pragma once
// source_digests.h: MD5 digests of source files: one file read through (source_digest), and a list of files
// digested in order on a thread of its own (SourceDigestReader), so that verification reads the sources
// while it reads the disc.
//
// Ownership: the reader owns its thread and read buffer and borrows the job record; its destructor stops it
// and joins it (after the file it is reading). Threads: a reader is made, asked and destroyed on one thread;
// the digests come from its own. Failure: a file that cannot be opened or read in full, and every file once
// CDFiles.Aborted is set, gives an empty digest.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "burner/engine/cd_files.h"

namespace sorvin::burner {

// The source file's digest (32 hexadecimal characters); empty when it cannot be read in full or `Aborted`
// was set. progress, when given, grows by the sectors of every piece read.
std::string source_digest(TCDFiles& files, const std::string& path, std::vector<std::uint8_t>& buffer,
                          std::atomic<std::uint32_t>* progress);

class SourceDigestReader {
 public:
  // Starts digesting paths in order.
  SourceDigestReader(TCDFiles& files, std::vector<std::string> paths);
  ~SourceDigestReader();
  SourceDigestReader(const SourceDigestReader&) = delete;
  SourceDigestReader& operator=(const SourceDigestReader&) = delete;

  // The digest of paths[index]; blocks until the reader has it. The reader never stops short of the end
  // of the list (after an abort it gives empty digests without reading), so the wait always ends; it is
  // taken in steps that end at once when CDFiles.Aborted is set.
  std::string take(std::size_t index);

 private:
  void run(std::stop_token stop);

  TCDFiles& files_;
  const std::vector<std::string> paths_;
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(65536);  // the reader thread's
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  std::vector<std::string> digests_;  // guarded by mutex_; digests_[i] is valid for i < ready_
  std::size_t ready_ = 0;             // guarded by mutex_
  std::jthread thread_;               // last: stopped and joined before the members it uses go
};

}  // namespace sorvin::burner

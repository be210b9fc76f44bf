#pragma once
// source_digests.h: MD5 digests of source files, and one file of a written layout checked against its source.
//
// source_digest reads one file through. check_disc_file reads a source and the file's extent on the disc
// piece by piece at the same time: the source's pieces make its digest, and each disc piece is compared with
// the source piece of the same bytes, so the disc needs no digest of its own (a byte compare decides what two
// equal digests decide, at a fraction of the work). Both run on the calling thread; the buffers are the
// caller's. Failure: a source that cannot be opened or read in full, and every file once CDFiles.Aborted is
// set, gives an empty digest.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "burner/engine/cd_files.h"
#include "burner/engine/scsi_device.h"
#include "burner/engine/verify_result.h"

namespace sorvin::burner {

// The source file's digest (32 hexadecimal characters); empty when it cannot be read in full or `Aborted`
// was set. progress, when given, grows by the sectors of every piece read.
std::string source_digest(TCDFiles& files, const std::string& path, std::vector<std::uint8_t>& buffer,
                          std::atomic<std::uint32_t>* progress);

struct DiscFileCheck {
  std::string source_hash;  // the source's digest, as source_digest gives it
  bool failed = true;       // the disc does not hold the source's bytes, or either could not be read
  VerifyResult result{VerifyFailure::Aborted, {}};  // why it failed (None when it did not)
};

// Two 65536-byte read buffers of one checking thread.
struct DiscFileBuffers {
  std::vector<std::uint8_t> source = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> disc = std::vector<std::uint8_t>(65536);
};

// Checks `size` bytes from `first_sector` on the disc against the source at `path` (which must hold exactly
// those bytes). progress grows by the sectors of every disc piece read, and by the whole rest when a disc
// read fails or the source ends early. Each READ (10) holds the device's CommandLock. Stops after the piece
// it is on once `Aborted` is set (failed, no digest).
DiscFileCheck check_disc_file(TCDFiles& files, TSCSIDevice& device, const std::string& path, std::int64_t size,
                              std::uint32_t first_sector, DiscFileBuffers& buffers,
                              std::atomic<std::uint32_t>& progress);

}  // namespace sorvin::burner

#pragma once
// verify_result.h: why a file of a written layout failed its check against its source, and the words for it.
// Plain data and a pure function; any thread.

#include <cstdint>
#include <string>

namespace sorvin::burner {

// Why a file failed its check.
enum class VerifyFailure : std::uint8_t {
  None,
  Changed,           // the disc holds other bytes than the source (or the source changed its size)
  SourceUnopenable,  // the source cannot be opened (gone, not readable to the user)
  SourceUnreadable,  // the source could not be read in full
  DiscUnreadable,    // the file's extent could not be read from the disc
  Aborted,           // the check was stopped before it was done
  NoLayout,          // no layout says where the file is
};

// The outcome of one file's check; detail: the system's words for a source that failed, or for the disc
// the sectors that could not be read and why (the drive's sense with the block it names, or what failed on
// the way).
struct VerifyResult {
  VerifyFailure failure = VerifyFailure::None;
  std::string detail;
};

// The words for a result: empty when the file passed, else "it differs from its source", "its source cannot
// be opened (No such file or directory)", "it could not be read from the disc: reading sectors 40 to 71
// failed (sense 11/00: unrecovered read error at block 50)", ...
std::string verify_failure_text(const VerifyResult& result);

}  // namespace sorvin::burner

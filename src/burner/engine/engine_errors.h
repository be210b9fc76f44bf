#pragma once
// engine_errors.h: the engine's error numbers and their texts, and its activity codes.
// Pure functions; any thread.

#include <cstdint>
#include <string>

namespace sorvin::burner {

// ErrorNumber: 0..4 are the engine's own codes; any other value below 65536 is the drive's additional sense
// code and qualifier of the last failed command, ASC * 256 + ASCQ.
enum TBurnerError : std::uint32_t {
  beNoError = 0,
  beDataNotPrepared = 1,
  beErrorOpeningFile = 2,
  beErrorCreatingFile = 3,
  beAbortedByUser = 4,
  // Not sense values (those stay below 65536).
  // A drive command failed without sense data (the command never reached the drive, or the drive stayed busy).
  beDriveCommandFailed = 0x10001,
  // The layout holds files of an earlier session, but the disc in the drive is written from sector 0 over
  // what it holds (DVD+RW, DVD-RAM, BD-RE, DVD-RW in restricted overwrite): the burn would destroy them.
  beSessionsNotSupported = 0x10002,
  // No drive is selected.
  beNoDrive = 0x10003,
};

// ComponentStatus values (the burner page indexes its status texts with them).
enum TBurnerStatus : std::uint16_t {
  bsReady = 0,
  bsWriting = 1,
  bsErasing = 2,
  bsBackgroundFormat = 3,
  bsClosingDiscWait = 4,
  bsClosingDisc = 5,
  bsPreparing = 6,
  bsAborting = 7,
  bsImportingSession = 8,
  bsBurnError = 9,
  bsVerifying = 10,
  bsSmartReferences = 11,
};

// The 8-bit text of an error number. file_name is the source or image file concerned (empty when unknown);
// detail, when not empty, follows "Data not prepared " (the reason the layout could not be made), or the
// file texts in brackets (why the file could not be opened or written: "No space left on device").
std::string error_text(std::uint32_t error_number, const std::string& file_name, const std::string& detail);
// The wide text (its forms differ slightly from the 8-bit ones).
std::u16string error_text_w(std::uint32_t error_number, const std::string& file_name, const std::string& detail);

}  // namespace sorvin::burner

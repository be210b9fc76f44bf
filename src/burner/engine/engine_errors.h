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
  // A test write was asked of a drive that refuses the write parameters with the test-write bit: it would
  // write for real, so nothing is written.
  beTestWriteNotSupported = 0x10004,
  // The drive reported a read or write done but moved fewer bytes than the command asked for: the rest of
  // the buffer holds nothing of the disc.
  beShortTransfer = 0x10005,
  // A command failed on its way to or from the drive (the system call, the host adapter or the driver) and
  // left no sense data.
  beTransportFault = 0x10006,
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

// What was being done to the file an error names (beErrorOpeningFile, beErrorCreatingFile): the error
// numbers keep the two verbs of the original texts, the step tells the others apart.
enum class FileStep : std::uint8_t { Unknown, Open, Read, Create, Write };

// One pending error with what is known about it.
struct ErrorReport {
  std::uint32_t number = beNoError;
  std::string file_name{};             // the source or image file concerned; empty when none is known
  FileStep step = FileStep::Unknown;
  std::string reason{};                // why, in words ("No space left on device"); may be empty
  std::int64_t block = -1;             // a drive error: the block the drive names in its sense data, else -1
};

// The 8-bit text of an error number. file_name is the source or image file concerned (empty when unknown);
// detail, when not empty, follows "Data not prepared " (the reason the layout could not be made), or the
// file and drive texts in brackets (why the file could not be opened or written: "No space left on device";
// what the drive's sense means: "sense 0C/00: write error at block 40").
std::string error_text(std::uint32_t error_number, const std::string& file_name, const std::string& detail);
// The wide text (its forms differ slightly from the 8-bit ones).
std::u16string error_text_w(std::uint32_t error_number, const std::string& file_name, const std::string& detail);

// The same texts of a report (the detail is its reason, or for a drive error what the sense means).
std::string error_text(const ErrorReport& report);
std::u16string error_text_w(const ErrorReport& report);

// A text for command-line tools: plain paths, the verb of the step that failed ("Error writing file
// /a/b.iso: No space left on device") and always a reason.
std::string plain_error_text(const ErrorReport& report);

// What a drive's additional sense code and qualifier (ASC * 256 + ASCQ) mean, in SPC / MMC words, with the
// code: "sense 0C/00: write error"; the block follows when the drive named one (block >= 0).
std::string sense_description(std::uint32_t sense_code, std::int64_t block);

// The reason of beTestWriteNotSupported: the drive refused the write parameters with the test-write bit,
// and what its sense said (sense_code 0: nothing).
std::string test_write_refusal(std::uint32_t sense_code);

// The reason of a write whose stream ended before the image did: "the image stream ended after 96 of 160
// sectors".
std::string stream_shortfall(std::uint32_t written_sectors, std::uint32_t image_sectors);

}  // namespace sorvin::burner

/*
 * Turns an engine error number, or an ErrorReport carrying one, into the text shown to the user,
 * as UTF-8 or as UTF-16. Numbers above beAbortedByUser and below 0x10000 are drive failures
 * holding ASC * 256 + ASCQ, described by looking the pair up in a table of sense meanings, with
 * the failing block when known. The named engine errors have fixed wording, often followed by a
 * bracketed reason, and any other number reads as a hardware error. plain_error_text instead shows
 * the report's recorded reason and the file step that failed.
 */
#include "burner/engine/engine_errors.h"

#include <cstdio>

#include "burner/engine/utf16_text.h"

namespace sorvin::burner {

namespace {

// An empty reason leaves the text unchanged; otherwise it is appended as " (reason)".
std::string with_reason(std::string text, const std::string& reason) {
  return reason.empty() ? text : text + " (" + reason + ")";
}

// A sense code is ASC * 256 + ASCQ and so fits 16 bits; this is the range detail_of describes from
// the drive's sense.
bool is_drive_error(std::uint32_t number) { return number > beAbortedByUser && number < 0x10000; }

// One row of the table: an ASC/ASCQ pair and its wording.
struct SenseMeaning {
  std::uint8_t asc;
  std::uint8_t ascq;
  const char* text;
};

// The additional sense codes a recorder reports, in the words of SPC-4 annex D and MMC-6 annex F. Sorted
// by code.
constexpr SenseMeaning kSenseMeanings[] = {
    {0x00, 0x00, "no additional sense information"},
    {0x02, 0x00, "no seek complete"},
    {0x03, 0x00, "peripheral device write fault"},
    {0x04, 0x00, "logical unit not ready, cause not reportable"},
    {0x04, 0x01, "logical unit is in process of becoming ready"},
    {0x04, 0x02, "logical unit not ready, initializing command required"},
    {0x04, 0x03, "logical unit not ready, manual intervention required"},
    {0x04, 0x04, "logical unit not ready, format in progress"},
    {0x04, 0x07, "logical unit not ready, operation in progress"},
    {0x04, 0x08, "logical unit not ready, long write in progress"},
    {0x05, 0x00, "logical unit does not respond to selection"},
    {0x06, 0x00, "no reference position found"},
    {0x08, 0x00, "logical unit communication failure"},
    {0x09, 0x00, "track following error"},
    {0x09, 0x01, "tracking servo failure"},
    {0x09, 0x02, "focus servo failure"},
    {0x09, 0x03, "spindle servo failure"},
    {0x0C, 0x00, "write error"},
    {0x0C, 0x07, "write error, recovery needed"},
    {0x0C, 0x08, "write error, recovery failed"},
    {0x0C, 0x09, "write error, loss of streaming"},
    {0x0C, 0x0A, "write error, padding blocks added"},
    {0x11, 0x00, "unrecovered read error"},
    {0x11, 0x01, "read retries exhausted"},
    {0x11, 0x02, "error too long to correct"},
    {0x11, 0x05, "L-EC uncorrectable error"},
    {0x11, 0x06, "CIRC unrecovered error"},
    {0x14, 0x00, "recorded entity not found"},
    {0x14, 0x01, "record not found"},
    {0x15, 0x00, "random positioning error"},
    {0x15, 0x01, "mechanical positioning error"},
    {0x15, 0x02, "positioning error detected by read of medium"},
    {0x1A, 0x00, "parameter list length error"},
    {0x20, 0x00, "invalid command operation code"},
    {0x21, 0x00, "logical block address out of range"},
    {0x21, 0x02, "invalid address for write"},
    {0x21, 0x03, "invalid write crossing layer jump"},
    {0x24, 0x00, "invalid field in CDB"},
    {0x25, 0x00, "logical unit not supported"},
    {0x26, 0x00, "invalid field in parameter list"},
    {0x26, 0x01, "parameter not supported"},
    {0x26, 0x02, "parameter value invalid"},
    {0x27, 0x00, "write protected"},
    {0x27, 0x01, "hardware write protected"},
    {0x27, 0x02, "logical unit software write protected"},
    {0x28, 0x00, "not ready to ready change, medium may have changed"},
    {0x29, 0x00, "power on, reset, or bus device reset occurred"},
    {0x2A, 0x00, "parameters changed"},
    {0x2A, 0x01, "mode parameters changed"},
    {0x2C, 0x00, "command sequence error"},
    {0x2C, 0x03, "current program area is not empty"},
    {0x2C, 0x04, "current program area is empty"},
    {0x2E, 0x00, "insufficient time for operation"},
    {0x30, 0x00, "incompatible medium installed"},
    {0x30, 0x01, "cannot read medium, unknown format"},
    {0x30, 0x02, "cannot read medium, incompatible format"},
    {0x30, 0x04, "cannot write medium, unknown format"},
    {0x30, 0x05, "cannot write medium, incompatible format"},
    {0x30, 0x06, "cannot format medium, incompatible medium"},
    {0x30, 0x08, "cannot write, application code mismatch"},
    {0x30, 0x09, "current session not fixated for append"},
    {0x30, 0x10, "medium not formatted"},
    {0x31, 0x00, "medium format corrupted"},
    {0x31, 0x01, "format command failed"},
    {0x39, 0x00, "saving parameters not supported"},
    {0x3A, 0x00, "medium not present"},
    {0x3A, 0x01, "medium not present, tray closed"},
    {0x3A, 0x02, "medium not present, tray open"},
    {0x3E, 0x01, "logical unit failure"},
    {0x3E, 0x02, "timeout on logical unit"},
    {0x44, 0x00, "internal target failure"},
    {0x51, 0x00, "erase failure"},
    {0x51, 0x01, "erase failure, incomplete erase operation detected"},
    {0x53, 0x00, "media load or eject failed"},
    {0x53, 0x02, "medium removal prevented"},
    {0x55, 0x00, "system resource failure"},
    {0x57, 0x00, "unable to recover table-of-contents"},
    {0x5D, 0x00, "failure prediction threshold exceeded"},
    {0x63, 0x00, "end of user area encountered on this track"},
    {0x63, 0x01, "packet does not fit in available space"},
    {0x64, 0x00, "illegal mode for this track"},
    {0x64, 0x01, "invalid packet size"},
    {0x72, 0x00, "session fixation error"},
    {0x72, 0x01, "session fixation error writing lead-in"},
    {0x72, 0x02, "session fixation error writing lead-out"},
    {0x72, 0x03, "session fixation error, incomplete track in session"},
    {0x72, 0x04, "empty or partially written reserved track"},
    {0x72, 0x05, "no more track reservations allowed"},
    {0x73, 0x00, "CD control error"},
    {0x73, 0x01, "power calibration area almost full"},
    {0x73, 0x02, "power calibration area is full"},
    {0x73, 0x03, "power calibration area error"},
    {0x73, 0x04, "program memory area update failure"},
    {0x73, 0x05, "program memory area is full"},
};

// The meaning of a code; a qualifier the table does not hold takes its ASC's general meaning.
std::string sense_meaning(std::uint8_t asc, std::uint8_t ascq) {
  // Remembers the pair's general row (ASCQ 0), used when no row matches the exact qualifier.
  const SenseMeaning* general = nullptr;
  for (const SenseMeaning& m : kSenseMeanings) {
    if (m.asc != asc) continue;
    if (m.ascq == ascq) return m.text;
    if (m.ascq == 0) general = &m;
  }
  // For example, 0C/05 has no row of its own, so it reads "write error, qualifier not known here";
  // an ASC with no general row gets the unknown-condition text.
  if (general) return std::string(general->text) + ", qualifier not known here";
  return "a condition this program does not know";
}

// Reports carry the reason of the file or layout error; a drive error is described from its sense.
std::string detail_of(const ErrorReport& report) {
  // For a drive error the number is itself the sense code, and the report's block gives the
  // position; any other error passes on the reason text as recorded.
  if (is_drive_error(report.number)) return sense_description(report.number, report.block);
  return report.reason;
}

// Picks the verb from the step the file operation failed at, not from the error number.
const char* file_verb(const ErrorReport& report) {
  switch (report.step) {
    case FileStep::Open:
      return "Error opening file";
    case FileStep::Read:
      return "Error reading file";
    case FileStep::Create:
      return "Error creating file";
    case FileStep::Write:
      return "Error writing file";
    case FileStep::Unknown:
      break;
  }
  // With no recorded step the number decides: beErrorOpeningFile reads as opening, every other
  // number as creating.
  return report.number == beErrorOpeningFile ? "Error opening file" : "Error creating file";
}

}  // namespace

// For example, sense code 0x0C09 with block 1234 gives "sense 0C/09: write error, loss of
// streaming at block 1234".
std::string sense_description(std::uint32_t sense_code, std::int64_t block) {
  const auto asc = static_cast<std::uint8_t>((sense_code >> 8) & 0xFF);
  const auto ascq = static_cast<std::uint8_t>(sense_code & 0xFF);
  char code[16];
  std::snprintf(code, sizeof code, "%02X/%02X", asc, ascq);
  std::string text = "sense " + std::string(code) + ": " + sense_meaning(asc, ascq);
  // A negative block, such as the -1 test_write_refusal passes, leaves out the position.
  if (block >= 0) text += " at block " + std::to_string(block);
  return text;
}

std::string test_write_refusal(std::uint32_t sense_code) {
  std::string text = "it refuses the write parameters with the test-write bit";
  // A zero code means the drive gave no sense, so only the fixed refusal text remains.
  if (sense_code != 0) text += "; " + sense_description(sense_code, -1);
  return text;
}

// For example, 900 and 1000 give "the image stream ended after 900 of 1000 sectors".
std::string stream_shortfall(std::uint32_t written_sectors, std::uint32_t image_sectors) {
  return "the image stream ended after " + std::to_string(written_sectors) + " of " + std::to_string(image_sectors) +
         " sectors";
}

std::string error_text(std::uint32_t error_number, const std::string& file_name, const std::string& detail) {
  switch (error_number) {
    case beNoError:
      return "Unknown/No Error!";
    case beDataNotPrepared:
      // The text keeps its closing blank; the reason follows it in brackets.
      return detail.empty() ? std::string("Data not prepared ") : "Data not prepared (" + detail + ")";
    case beErrorOpeningFile:
      // A non-empty file name is set between two backslashes, then the detail is bracketed after
      // it.
      return with_reason(file_name.empty() ? "Error opening file" : "Error opening file \\" + file_name + "\\", detail);
    case beErrorCreatingFile:
      return with_reason(file_name.empty() ? "Error creating file" : "Error creating file \\" + file_name + "\\",
                         detail);
    case beAbortedByUser:
      return "Aborted by user";
    case beDriveCommandFailed:
      return "The drive did not complete the command";
    case beSessionsNotSupported:
      return "Files of an earlier session cannot be kept on this medium";
    case beNoDrive:
      return "No drive selected";
    case beTestWriteNotSupported:
      return with_reason("The drive cannot test-write", detail);
    case beShortTransfer:
      return with_reason("The drive transferred fewer bytes than the command asked for", detail);
    case beTransportFault:
      return with_reason("The command failed on its way to or from the drive", detail);
    // Drive sense codes and any other number without a named case land here, followed by the
    // detail that detail_of built from the sense.
    default:
      return with_reason("Hardware Error " + std::to_string(error_number), detail);
  }
}

// The UTF-16 text differs from error_text only for the three cases and the default below: the file
// name is set between backslash-apostrophe pairs, and "Data not prepared" has no closing blank
// before its reason.
std::u16string error_text_w(std::uint32_t error_number, const std::string& file_name, const std::string& detail) {
  switch (error_number) {
    case beDataNotPrepared:
      return utf8_to_utf16(with_reason("Data not prepared", detail));
    case beErrorOpeningFile:
      return utf8_to_utf16(with_reason(
          file_name.empty() ? std::string("Error opening file") : "Error opening file \\'" + file_name + "\\'", detail));
    case beErrorCreatingFile:
      return utf8_to_utf16(with_reason(
          file_name.empty() ? std::string("Error creating file") : "Error creating file \\'" + file_name + "\\'", detail));
    case beNoError:
    case beAbortedByUser:
    case beDriveCommandFailed:
    case beSessionsNotSupported:
    case beNoDrive:
    case beTestWriteNotSupported:
    case beShortTransfer:
    case beTransportFault:
      // These codes share error_text's wording, converted to UTF-16.
      return utf8_to_utf16(error_text(error_number, file_name, detail));
    default:
      return utf8_to_utf16(with_reason("Hardware Error \\'" + std::to_string(error_number), detail));
  }
}

// Both report overloads route the detail through detail_of, so drive errors show their decoded
// sense rather than the recorded reason.
std::string error_text(const ErrorReport& report) {
  return error_text(report.number, report.file_name, detail_of(report));
}

std::u16string error_text_w(const ErrorReport& report) {
  return error_text_w(report.number, report.file_name, detail_of(report));
}

// Unlike error_text(report), the data and file errors here always show the recorded reason after a
// colon, never a decoded sense; every other number falls through to error_text(report).
std::string plain_error_text(const ErrorReport& report) {
  // An empty reason is replaced by a placeholder, so the colon is never followed by nothing.
  const std::string reason = report.reason.empty() ? std::string("no reason was recorded") : report.reason;
  switch (report.number) {
    case beDataNotPrepared:
      return "Data not prepared: " + reason;
    case beErrorOpeningFile:
    case beErrorCreatingFile:
      if (report.file_name.empty()) return std::string(file_verb(report)) + ": " + reason;
      return std::string(file_verb(report)) + " " + report.file_name + ": " + reason;
    default:
      return error_text(report);
  }
}

}  // namespace sorvin::burner

#include "burner/engine/engine_errors.h"

#include "burner/engine/utf16_text.h"

namespace sorvin::burner {

namespace {

std::string with_reason(std::string text, const std::string& reason) {
  return reason.empty() ? text : text + " (" + reason + ")";
}

}  // namespace

std::string error_text(std::uint32_t error_number, const std::string& file_name, const std::string& detail) {
  switch (error_number) {
    case beNoError:
      return "Unknown/No Error!";
    case beDataNotPrepared:
      return "Data not prepared " + detail;
    case beErrorOpeningFile:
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
    default:
      return "Hardware Error " + std::to_string(error_number);
  }
}

std::u16string error_text_w(std::uint32_t error_number, const std::string& file_name, const std::string& detail) {
  switch (error_number) {
    case beDataNotPrepared:
      return utf8_to_utf16(detail.empty() ? std::string("Data not prepared") : "Data not prepared " + detail);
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
      return utf8_to_utf16(error_text(error_number, file_name, detail));
    default:
      return utf8_to_utf16("Hardware Error \\'" + std::to_string(error_number));
  }
}

}  // namespace sorvin::burner

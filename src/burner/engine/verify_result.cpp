/*
 * Turns a verification result into the words that follow a file's name. The system detail goes in
 * parentheses for source failures and after a colon for disc failures, and it is ignored for the
 * other failures.
 */
#include "burner/engine/verify_result.h"

namespace sorvin::burner {

std::string verify_failure_text(const VerifyResult& result) {
  const auto with_detail = [&](std::string text) {
    return result.detail.empty() ? text : text + " (" + result.detail + ")";
  };
  switch (result.failure) {
    case VerifyFailure::None:
      return std::string();
    case VerifyFailure::Changed:
      return "it differs from its source";
    case VerifyFailure::SourceUnopenable:
      return with_detail("its source cannot be opened");
    case VerifyFailure::SourceUnreadable:
      return with_detail("its source could not be read");
    case VerifyFailure::DiscUnreadable:
      return result.detail.empty() ? std::string("it could not be read from the disc")
                                   : "it could not be read from the disc: " + result.detail;
    case VerifyFailure::Aborted:
      return "the verification was stopped before it";
    case VerifyFailure::NoLayout:
      return "no prepared layout says where it is on the disc";
  }
  // Reached only for a value outside the enumerators.
  return std::string();
}

}  // namespace sorvin::burner

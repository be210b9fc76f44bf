/*
 * Turns the host and driver status codes of a SCSI generic reply into words. Each code is found by
 * linear search in a table of code, symbolic name and meaning, and a code not in the table shows
 * only as hex. is_transport_fault decides whether a reply failed outside the drive.
 * transport_fault_text asks it first, then reports the errno of an undelivered call, or else the
 * host status followed by the driver status.
 */
#include "platform/scsi/transport_fault.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace sorvin::scsi {
namespace {

// Compared against the low nibble of the driver byte only.
constexpr uint16_t kDriverSense = 0x08;  // the driver's "sense data available": no error by itself

struct CodeName {
    uint16_t code;
    const char* name;
    const char* meaning;
};

// The host byte (include/scsi/scsi_status.h, DID_*).
constexpr CodeName kHostCodes[] = {
    {0x01, "DID_NO_CONNECT", "the drive could not be reached"},
    {0x02, "DID_BUS_BUSY", "the bus stayed busy"},
    {0x03, "DID_TIME_OUT", "the command timed out"},
    {0x04, "DID_BAD_TARGET", "the drive is not there"},
    {0x05, "DID_ABORT", "the command was aborted"},
    {0x06, "DID_PARITY", "a parity error on the bus"},
    {0x07, "DID_ERROR", "an internal error of the host adapter"},
    {0x08, "DID_RESET", "the bus or the drive was reset"},
    {0x09, "DID_BAD_INTR", "an unexpected interrupt"},
    {0x0A, "DID_PASSTHROUGH", "the command was passed through without a result"},
    {0x0B, "DID_SOFT_ERROR", "a soft error; the command may be retried"},
    {0x0C, "DID_IMM_RETRY", "the command is to be retried at once"},
    {0x0D, "DID_REQUEUE", "the command is to be queued again"},
    {0x0E, "DID_TRANSPORT_DISRUPTED", "the connection to the drive was disrupted"},
    {0x0F, "DID_TRANSPORT_FAILFAST", "the connection to the drive failed"},
    {0x10, "DID_TARGET_FAILURE", "the drive failed the command for good"},
    {0x11, "DID_NEXUS_FAILURE", "the path to the drive failed"},
    {0x12, "DID_ALLOC_FAILURE", "the host ran out of resources"},
    {0x13, "DID_MEDIUM_ERROR", "a medium error"},
};

// The low half of the driver byte (DRIVER_*).
constexpr CodeName kDriverCodes[] = {
    {0x01, "DRIVER_BUSY", "the driver was busy"},
    {0x02, "DRIVER_SOFT", "a soft error of the driver"},
    {0x03, "DRIVER_MEDIA", "a media error reported by the driver"},
    {0x04, "DRIVER_ERROR", "an internal error of the driver"},
    {0x05, "DRIVER_INVALID", "the driver found the command invalid"},
    {0x06, "DRIVER_TIMEOUT", "the driver timed out"},
    {0x07, "DRIVER_HARD", "a hard error of the driver"},
    {0x08, "DRIVER_SENSE", "sense data available"},
};

// The high half of the driver byte (SUGGEST_*).
constexpr CodeName kSuggestions[] = {
    {0x10, "SUGGEST_RETRY", "retry"}, {0x20, "SUGGEST_ABORT", "abort"}, {0x30, "SUGGEST_REMAP", "remap"},
    {0x40, "SUGGEST_DIE", "give up"}, {0x80, "SUGGEST_SENSE", "read the sense"},
};

// Linear search over [begin, end); nullptr when no entry has the code.
const CodeName* find(const CodeName* begin, const CodeName* end, uint16_t code) {
    for (const CodeName* c = begin; c != end; ++c)
        if (c->code == code) return c;
    return nullptr;
}

// At least two uppercase hex digits plus 'h': 3 gives "03h", 0x1A5 gives "1A5h"; eight bytes hold
// up to "FFFFh" and its terminator.
std::string hex(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02Xh", value);
    return text;
}

}  // namespace

std::string host_status_text(uint16_t host_status) {
    const CodeName* c = find(std::begin(kHostCodes), std::end(kHostCodes), host_status);
    return "host status " + hex(host_status) + (c ? std::string(" (") + c->name + ": " + c->meaning + ")" : "");
}

std::string driver_status_text(uint16_t driver_status) {
    // The driver byte holds two fields looked up separately: the low nibble is the DRIVER_* code,
    // the high nibble the SUGGEST_* hint. 0x28 gives "driver status 28h (DRIVER_SENSE: sense data
    // available, SUGGEST_ABORT: abort)", and 0x00 gives just "driver status 00h".
    const uint16_t code = driver_status & 0x0F;
    const CodeName* c = find(std::begin(kDriverCodes), std::end(kDriverCodes), code);
    std::string words = c ? std::string(c->name) + ": " + c->meaning : std::string();
    if (const CodeName* s = find(std::begin(kSuggestions), std::end(kSuggestions), driver_status & 0xF0)) {
        words += (words.empty() ? "" : ", ") + std::string(s->name) + ": " + s->meaning;
    }
    return "driver status " + hex(driver_status) + (words.empty() ? "" : " (" + words + ")");
}

bool is_transport_fault(const ScsiReply& reply) {
    // Only the low nibble of the driver byte is tested here, so SUGGEST_* bits alone make no
    // fault, and a code of 08h is a normal reply.
    const uint16_t driver_code = reply.driver_status & 0x0F;
    return !reply.delivered || reply.host_status != 0 || (driver_code != 0 && driver_code != kDriverSense);
}

std::string transport_fault_text(const ScsiReply& reply) {
    if (!is_transport_fault(reply)) return std::string();
    // For an undelivered reply only the errno is reported, whatever the status fields hold.
    if (!reply.delivered) {
        return "the SG_IO call failed: " + std::string(std::strerror(reply.system_error)) + " (errno " +
               std::to_string(reply.system_error) + ")";
    }
    std::string text;
    // The host text comes first and the driver text follows after ", "; since is_transport_fault
    // held, at least one of them is present.
    if (reply.host_status != 0) text = host_status_text(reply.host_status);
    const uint16_t driver_code = reply.driver_status & 0x0F;
    if (driver_code != 0 && driver_code != kDriverSense) {
        text += (text.empty() ? "" : ", ") + driver_status_text(reply.driver_status);
    }
    return text;
}

}  // namespace sorvin::scsi

#pragma once
// transport_fault.h: words for a command that failed on its way to or from the drive rather than in it: the
// SG_IO call itself refused (an errno), or the host adapter or the driver reporting an error (the host and
// driver status codes of Linux SCSI generic, sg.h), which leave no sense data behind.
// Pure functions; any thread.

#include <cstdint>
#include <string>

#include "platform/scsi/scsi_transport.h"

namespace sorvin::scsi {

// "host status 03h (DID_TIME_OUT: the command timed out)"; a code not known here is named by its number.
std::string host_status_text(uint16_t host_status);
// "driver status 06h (DRIVER_TIMEOUT: the driver timed out)"; the suggestion bits are named too.
std::string driver_status_text(uint16_t driver_status);

// Whether the reply failed on the way: not delivered, or a host or driver error (the driver's "sense
// available" alone is none).
bool is_transport_fault(const ScsiReply& reply);
// What happened, in words (empty when is_transport_fault is false): "the SG_IO call failed: Input/output
// error (errno 5)", "host status 03h (DID_TIME_OUT: the command timed out)", and the driver status after it.
std::string transport_fault_text(const ScsiReply& reply);

}  // namespace sorvin::scsi

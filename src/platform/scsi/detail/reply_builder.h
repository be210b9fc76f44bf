#pragma once
// The reply being built for one command: data back to the initiator, or a CHECK CONDITION with sense.

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/scsi/scsi_transport.h"
#include "platform/scsi/sense.h"

namespace sorvin::scsi::detail {

struct ReplyBuilder {
    ScsiReply reply;
    SenseCode failure = sense::kNone;

    void fail(SenseCode code, int progress = -1) {
        reply.status = kStatusCheckCondition;
        reply.sense = make_fixed_sense(code, progress);
        failure = code;
    }
    bool failed() const { return reply.status != kStatusGood; }

    // Returns data to the initiator: at most allocation_length bytes and never more than its buffer holds.
    void send(ScsiRequest& request, std::span<const uint8_t> data, size_t allocation_length) {
        const size_t n = std::min({data.size(), allocation_length, request.data.size()});
        if (n) std::memcpy(request.data.data(), data.data(), n);
        reply.transferred = static_cast<uint32_t>(n);
    }
};

}  // namespace sorvin::scsi::detail

#pragma once
// The reply being built for one command: data back to the initiator, or a CHECK CONDITION with sense.

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "platform/scsi/scsi_transport.h"
#include "platform/scsi/sense.h"

namespace sorvin::scsi::detail {

struct ReplyBuilder {
    ScsiReply reply;
    SenseCode failure = sense::kNone;

    void fail(SenseCode code, int progress = -1, std::optional<uint32_t> information = {}) {
        reply.status = kStatusCheckCondition;
        reply.sense = make_fixed_sense(code, progress, information);
        failure = code;
    }
    bool failed() const { return reply.status != kStatusGood; }

    // Returns data to the initiator: at most allocation_length bytes and never more than its buffer holds.
    void send(ScsiRequest& request, std::span<const uint8_t> data, size_t allocation_length) {
        const size_t n = std::min({data.size(), allocation_length, request.data.size()});
        if (n) std::memcpy(request.data.data(), data.data(), n);
        reply.transferred = static_cast<uint32_t>(n);
    }

    // Fills the reply's leading big-endian length field (the bytes that follow it) and sends the reply
    // with the allocation length of CDB bytes 7-8.
    void send_sized(ScsiRequest& request, std::vector<uint8_t>& data, size_t length_field_bytes) {
        const size_t value = data.size() - length_field_bytes;
        for (size_t i = 0; i < length_field_bytes; ++i)
            data[i] = static_cast<uint8_t>(value >> (8 * (length_field_bytes - 1 - i)));
        send(request, data, static_cast<size_t>((request.cdb[7] << 8) | request.cdb[8]));
    }
};

}  // namespace sorvin::scsi::detail

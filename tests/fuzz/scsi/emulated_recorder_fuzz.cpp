// Feeds the emulated recorder command blocks and parameter data taken from the input: whatever an
// initiator sends, it must answer with a status and sense, never crash or touch memory it should not.
// Input: byte 0 picks the medium; then records of [cdb length selector][16 CDB bytes][data length (2)]
// [direction][data bytes].
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/scsi/medium_folders.h"
#include "platform/scsi/emulated_recorder.h"

namespace {

const sorvin::fuzz::MediumFolders& media() {
    static const sorvin::fuzz::MediumFolders folders(
        "sorvin-recorder-fuzz", {"", "mtCDR", "mtCDRW", "mtDVDR", "mtDVDRW", "mtDVDPLUSRW", "mtDVDPLUSR", "mtBDRE",
                                 "mtBDR", "mtDVDRAM", "mtDVDPLUSRDL", "mtCDROM"});
    return folders;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    sorvin::scsi::EmulatedRecorder recorder(media().blank(data[0]));
    recorder.set_sleeper([](uint32_t) {});

    size_t at = 1;
    int commands = 0;
    while (at + 20 <= size && commands++ < 64) {
        sorvin::scsi::ScsiRequest request;
        const uint8_t lengths[] = {6, 10, 12, 16};
        request.cdb_length = lengths[data[at] % 4];
        for (int i = 0; i < 16; ++i) request.cdb[i] = data[at + 1 + i];
        const size_t length = (size_t{data[at + 17]} << 8 | data[at + 18]) % (64 * 1024 + 1);
        request.direction = static_cast<sorvin::scsi::DataDirection>(data[at + 19] % 3);
        at += 20;
        std::vector<uint8_t> buffer(length);
        for (size_t i = 0; i < length && at < size; ++i) buffer[i] = data[at++];
        request.data = buffer;
        const auto reply = recorder.execute(request);
        if (reply.transferred > buffer.size()) __builtin_trap();
    }
    return 0;
}

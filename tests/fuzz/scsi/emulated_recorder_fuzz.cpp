// Feeds the emulated recorder command blocks and parameter data taken from the input: whatever an
// initiator sends, it must answer with a status and sense, never crash or touch memory it should not.
// Input: byte 0 picks the medium; then records of [cdb length selector][16 CDB bytes][data length (2)]
// [direction][data bytes].
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/scsi/emulated_recorder.h"

namespace {

const char* const kMedia[] = {"", "mtCDR", "mtCDRW", "mtDVDR", "mtDVDRW", "mtDVDPLUSRW", "mtDVDPLUSR", "mtBDRE",
                              "mtBDR", "mtDVDRAM", "mtDVDPLUSRDL", "mtCDROM"};

std::filesystem::path fuzz_folder() {
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("sorvin-recorder-fuzz-" + std::to_string(::getpid()));
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto folder = fuzz_folder();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    const char* medium = kMedia[data[0] % std::size(kMedia)];
    if (*medium) std::ofstream(folder / "medium") << medium << "\n";
    sorvin::scsi::EmulatedRecorder recorder(folder);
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

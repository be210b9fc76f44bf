// The files a virtual drive keeps its disc in: "medium" (the medium's name), "medium.layout" (its sessions
// and tracks) and "faults" (faults to inject), each whatever a user or an interrupted run left there. Input:
// the three texts, separated by zero bytes. A folder the recorder cannot use must be refused with its
// message; a disc it takes is asked what an engine asks (configuration, disc and track information, TOC,
// capacities, pages), written one block at its next writable address and closed. What it then stores must
// load again and, without injected faults, describe the same disc.
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/scsi/medium_folders.h"
#include "platform/scsi/emulated_recorder.h"

namespace {

using sorvin::scsi::DataDirection;
using sorvin::scsi::EmulatedRecorder;
using sorvin::scsi::ScsiReply;
using sorvin::scsi::ScsiRequest;

struct Answer {
    ScsiReply reply;
    std::vector<uint8_t> data;
};

Answer send(EmulatedRecorder& drive, std::initializer_list<uint8_t> cdb, size_t bytes = 0,
            DataDirection direction = DataDirection::FromDevice) {
    Answer answer;
    answer.data.resize(bytes);
    ScsiRequest request;
    std::copy(cdb.begin(), cdb.end(), request.cdb.begin());
    request.cdb_length = static_cast<uint8_t>(cdb.size());
    request.direction = bytes ? direction : DataDirection::None;
    request.data = answer.data;
    answer.reply = drive.execute(request);
    if (answer.reply.transferred > bytes) __builtin_trap();
    return answer;
}

uint32_t be32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}

// TEST UNIT READY until the drive has settled after the load (a few "becoming ready" answers at most).
void settle(EmulatedRecorder& drive) {
    for (int i = 0; i < 8 && !send(drive, {0x00, 0, 0, 0, 0, 0}).reply.ok(); ++i) {
    }
}

std::vector<uint8_t> disc_information(EmulatedRecorder& drive) {
    Answer info = send(drive, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, 34);
    if (!info.reply.ok()) info.data.clear();
    return info.data;
}

void ask_everything(EmulatedRecorder& drive) {
    send(drive, {0x46, 0, 0, 0, 0, 0, 0, 0x04, 0, 0}, 1024);
    const std::vector<uint8_t> info = disc_information(drive);
    const unsigned last_track = info.size() >= 7 ? info[6] : 0;
    for (unsigned track = 0; track <= last_track + 1 && track < 100; ++track)
        send(drive, {0x52, 1, 0, 0, 0, static_cast<uint8_t>(track), 0, 0, 48, 0}, 48);
    for (uint8_t format : {0, 1, 2, 4}) send(drive, {0x43, 2, format, 0, 0, 0, 0, 0x10, 0, 0}, 4096);
    send(drive, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    send(drive, {0x23, 0, 0, 0, 0, 0, 0, 0, 252, 0}, 252);
    send(drive, {0x5C, 0, 0, 0, 0, 0, 0, 0, 12, 0}, 12);
    for (uint8_t page : {0x05, 0x2A}) send(drive, {0x5A, 0, page, 0, 0, 0, 0, 0x01, 0, 0}, 256);
}

void write_and_close(EmulatedRecorder& drive) {
    const Answer invisible = send(drive, {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 48, 0}, 48);
    if (!invisible.reply.ok()) return;
    const uint32_t next = be32(invisible.data, 12);
    const uint8_t track = invisible.data[2];
    std::vector<uint8_t> block(EmulatedRecorder::kBlockBytes, 0x5A);
    Answer written;
    ScsiRequest request;
    request.cdb = {0x2A, 0, static_cast<uint8_t>(next >> 24), static_cast<uint8_t>(next >> 16),
                   static_cast<uint8_t>(next >> 8), static_cast<uint8_t>(next), 0, 0, 1, 0};
    request.cdb_length = 10;
    request.direction = DataDirection::ToDevice;
    request.data = block;
    if (!drive.execute(request).ok()) return;
    send(drive, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    send(drive, {0x5B, 0, 1, 0, 0, track, 0, 0, 0, 0});
    send(drive, {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0});
}

void put(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const sorvin::fuzz::MediumFolders folders("sorvin-drive-state-fuzz", {""});
    const std::filesystem::path folder = folders.blank(0);
    std::vector<std::string> texts(3);
    std::size_t part = 0;
    for (std::size_t i = 0; i < size && part < texts.size(); ++i) {
        if (data[i] == 0) ++part;
        else texts[part] += static_cast<char>(data[i]);
    }
    put(folder / "medium", texts[0]);
    put(folder / "medium.layout", texts[1]);
    put(folder / "faults", texts[2]);

    std::vector<uint8_t> before;
    try {
        EmulatedRecorder drive(folder);
        drive.set_sleeper([](uint32_t) {});
        settle(drive);
        ask_everything(drive);
        write_and_close(drive);
        before = disc_information(drive);
    } catch (const std::runtime_error&) {
        return 0;  // a folder the recorder refuses, with its message
    }
    std::unique_ptr<EmulatedRecorder> again;
    try {
        again = std::make_unique<EmulatedRecorder>(folder);
    } catch (const std::runtime_error& refused) {
        std::fprintf(stderr, "the stored disc is refused: %s\n", refused.what());
        __builtin_trap();
    }
    again->set_sleeper([](uint32_t) {});
    settle(*again);
    if (texts[2].empty() && disc_information(*again) != before) __builtin_trap();
    return 0;
}

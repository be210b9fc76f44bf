// wave_test_support.h: fixtures for the WAV tests: the shared temporary folder, tool runs and file bytes
// (tests/support), the third-party tools that make and check the files (sox, ffmpeg, mpg123), hand-made
// headers and running our reader and writer. Header-only so that it is compiled only into the WAV tests that
// include it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/pipeline/audio_output.h"
#include "audio/wave/wave_in.h"
#include "audio/wave/wave_out.h"
#include "platform/exec/main_executor.h"
#include "support/file_bytes.h"
#include "support/gate.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"
#include "support/wav_fixtures.h"

namespace sorvin::wave_test {

using testing::have_tool;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs a tool command line (the arguments are our own file names, without quotes or spaces) with
// its chatter discarded; bounded to 60 s so a stuck tool fails the test. Returns the exit status.
inline int run(const std::string& command) { return testing::run_quiet(command, 60); }

// The samples sox decodes from a file, as raw little-endian integers of `bits` bits (8-bit
// unsigned as in WAV, wider signed), without dither.
inline std::vector<std::uint8_t> sox_decode(const std::string& path, int bits, const std::string& scratch) {
    return testing::sox_raw(path, bits, scratch);
}

inline std::vector<std::int16_t> as_int16(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Little-endian field helpers for building hand-made headers.
inline void append_id(std::vector<std::uint8_t>& out, const char* id) { out.insert(out.end(), id, id + 4); }
inline void append_u16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A loop executor installed as the process's main executor for the test's lifetime.
class MainLoop {
public:
    MainLoop() { install_main_executor(&loop_); }
    ~MainLoop() { install_main_executor(nullptr); }
    LoopExecutor& loop() { return loop_; }

private:
    LoopExecutor loop_;
};

// Runs `output` on its worker, as the window does, and pumps the main loop until its OnDone has
// run (at most 60 s). Returns the run's ExceptionMessage.
inline std::string run_output(TAudioOutput& output, MainLoop& main) {
    bool done = false;
    output.SetOnDone([&](TAudioOutput&) { done = true; });
    output.Run();
    const bool finished = main.loop().run_until([&] { return done; }, std::chrono::seconds(60));
    EXPECT_TRUE(finished) << "the output did not finish";
    output.SetOnDone({});
    return output.ExceptionMessage();
}

// Runs `output` until its worker waits at `gate`, stops it there, opens the gate and returns the output's
// message once it is done.
inline std::string stop_at_gate(TAudioOutput& output, testing::Gate& gate, MainLoop& main) {
    bool done = false;
    output.SetOnDone([&](TAudioOutput&) { done = true; });
    output.Run();
    EXPECT_TRUE(gate.wait_arrival(std::chrono::seconds(20))) << "the worker never reached the gate";
    output.Stop(true);
    gate.open();
    const bool finished = main.loop().run_until([&] { return done; }, std::chrono::seconds(20));
    EXPECT_TRUE(finished) << "the stopped output did not finish";
    output.SetOnDone({});
    return output.ExceptionMessage();
}

// Reads `in` with TWaveIn and writes `out` with a TWaveOut prepared by `configure`.
template <class Configure>
std::string convert(const std::string& in, const std::string& out, MainLoop& main, Configure configure) {
    TWaveIn reader;
    reader.FileName(in);
    TWaveOut writer;
    writer.FileName(out);
    configure(writer);
    writer.SetInput(&reader);
    return run_output(writer, main);
}

inline std::string convert(const std::string& in, const std::string& out, MainLoop& main) {
    return convert(in, out, main, [](TWaveOut&) {});
}

// All PCM bytes a reader delivers from its file.
inline std::vector<std::uint8_t> read_all(TAudioInput& input) {
    std::vector<std::uint8_t> pcm;
    input.Init();
    std::vector<std::uint8_t> chunk(7000);
    for (;;) {
        const std::uint32_t got = input.CopyData(chunk.data(), static_cast<std::uint32_t>(chunk.size()));
        if (got == 0) break;
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + got);
    }
    input.Flush();
    return pcm;
}

inline std::uint32_t le32_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes.at(offset)) | (static_cast<std::uint32_t>(bytes.at(offset + 1)) << 8) |
           (static_cast<std::uint32_t>(bytes.at(offset + 2)) << 16) |
           (static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24);
}
inline std::uint16_t le16_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

}  // namespace sorvin::wave_test

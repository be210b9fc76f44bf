// wave_test_support.h: fixtures for the WAV tests: a private temporary folder, running the
// third-party tools that make and check the files (sox, ffmpeg, mpg123), and file bytes.
// Header-only so that it is compiled only into the WAV tests that include it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/pipeline/audio_output.h"
#include "audio/wave/wave_in.h"
#include "audio/wave/wave_out.h"
#include "platform/exec/main_executor.h"

namespace sorvin::wave_test {

// A folder of its own under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvin-wave-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs a tool command line (the arguments are our own file names, without quotes or spaces) with
// its chatter discarded; bounded by `timeout` so a stuck tool fails the test. Returns the exit
// status.
inline int run(const std::string& command) {
    const std::string line = "timeout 60 " + command + " >/dev/null 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline bool have_tool(const std::string& name) {
    return run("sh -c 'command -v " + name + "'") == 0;
}

inline std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The samples sox decodes from a file, as raw little-endian integers of `bits` bits (8-bit
// unsigned as in WAV, wider signed), without dither.
inline std::vector<std::uint8_t> sox_decode(const std::string& path, int bits, const std::string& scratch) {
    const std::string encoding = bits == 8 ? "unsigned-integer" : "signed-integer";
    const int rc = run("sox -D " + path + " -t raw -e " + encoding + " -b " + std::to_string(bits) + " -L " +
                       scratch);
    if (rc != 0) throw std::runtime_error("sox could not decode " + path);
    return read_file(scratch);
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

// The checking tools are part of the test dependencies: a missing one fails the test.
#define SORVIN_REQUIRE_TOOL(name) ASSERT_TRUE(::sorvin::wave_test::have_tool(name)) << name " is not installed"

// wave_byte_source.h: the minimal random-access byte reader the WAV header scan and the WAV
// decoder work on, so that they run alike over a file stream, a converted image in memory or a
// fuzzer's buffer.
// A source is used by one thread at a time. read() returns fewer bytes only at the end; a read
// error of the underlying file is raised by the implementation (EAudioException for files).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace sorvin {

class TAudioFileStream;

class WaveByteSource {
public:
    virtual ~WaveByteSource() = default;
    // Copies up to count bytes; returns how many were read (0 at the end).
    virtual std::size_t read(std::uint8_t* buffer, std::size_t count) = 0;
    virtual std::int64_t position() const = 0;
    // Total length in bytes.
    virtual std::int64_t size() const = 0;
    // Moves to an absolute byte offset (clamped to 0 ... size()).
    virtual void seek(std::int64_t offset) = 0;
    // Copies up to count bytes from here to the target's position inside the system, without
    // passing them through memory, and moves on by as many; returns the count, 0 when this source
    // cannot (it is not a file, or the system cannot copy between the two files). Never raises.
    virtual std::size_t copy_to(TAudioFileStream& target, std::size_t count) {
        (void)target;
        (void)count;
        return 0;
    }
};

// A source over bytes it owns (the decoded image of an MPEG-in-WAV file, a fuzzer input).
class MemoryByteSource final : public WaveByteSource {
public:
    MemoryByteSource() = default;
    explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    MemoryByteSource(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}

    std::size_t read(std::uint8_t* buffer, std::size_t count) override {
        const std::size_t left = bytes_.size() - position_;
        const std::size_t n = std::min(count, left);
        if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return n;
    }
    std::int64_t position() const override { return static_cast<std::int64_t>(position_); }
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    void seek(std::int64_t offset) override {
        position_ = static_cast<std::size_t>(
            std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(bytes_.size())));
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace sorvin

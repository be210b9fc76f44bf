// wave_stream_source.h: a WaveByteSource over a TAudioFileStream, so that the WAV header scan and
// decoder read the pipeline's file streams. Borrows the stream; same thread rules as the stream;
// read and seek errors raise EAudioException from the stream.
#pragma once

#include "audio/pipeline/audio_file_stream.h"
#include "audio/wave/wave_byte_source.h"

namespace sorvin {

// The position is kept here rather than asked of the file for every block (one system call
// less per read); the source must therefore be the stream's only user while it is in use.
class AudioStreamByteSource final : public WaveByteSource {
public:
    explicit AudioStreamByteSource(TAudioFileStream& stream) : stream_(stream), position_(stream.Position()) {}

    std::size_t read(std::uint8_t* buffer, std::size_t count) override {
        const std::size_t got = stream_.Read(buffer, count);
        position_ += static_cast<std::int64_t>(got);
        return got;
    }
    std::int64_t position() const override { return position_; }
    std::int64_t size() const override { return stream_.Size(); }
    void seek(std::int64_t offset) override { position_ = stream_.Seek(offset, SeekOrigin::soBeginning); }
    std::size_t copy_to(TAudioFileStream& target, std::size_t count) override {
        const std::size_t copied = stream_.CopyTo(target, count);
        position_ += static_cast<std::int64_t>(copied);
        return copied;
    }

private:
    TAudioFileStream& stream_;
    std::int64_t position_;
};

}  // namespace sorvin

// wave_stream_source.h: a WaveByteSource over a TAudioFileStream, so that the WAV header scan and
// decoder read the pipeline's file streams. Borrows the stream; same thread rules as the stream;
// read and seek errors raise EAudioException from the stream.
#pragma once

#include "audio/pipeline/audio_file_stream.h"
#include "audio/pipeline/wave_byte_source.h"

namespace sorvin {

class AudioStreamByteSource final : public WaveByteSource {
public:
    explicit AudioStreamByteSource(TAudioFileStream& stream) : stream_(stream) {}

    std::size_t read(std::uint8_t* buffer, std::size_t count) override { return stream_.Read(buffer, count); }
    std::int64_t position() const override { return stream_.Position(); }
    std::int64_t size() const override { return stream_.Size(); }
    void seek(std::int64_t offset) override { stream_.Seek(offset, SeekOrigin::soBeginning); }

private:
    TAudioFileStream& stream_;
};

}  // namespace sorvin

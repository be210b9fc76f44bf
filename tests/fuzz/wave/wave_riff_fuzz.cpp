// Fuzz target: a whole WAV file through the reader's header scan, the writer's append scan and
// the decoder (PCM, float, ADPCM, MPEG Layer-3), with seeks. Nothing may crash, hang or read or
// allocate beyond what the input's sizes allow.
#include <cstddef>
#include <cstdint>

#include "audio/wave/riff_chunks.h"
#include "audio/wave/wave_byte_source.h"
#include "audio/wave/wave_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvin;
    {
        MemoryByteSource source(data, size);
        scan_wave_header(source, WaveScanPurpose::Append);
    }
    MemoryByteSource source(data, size);
    WaveDecoder decoder;
    const WaveStreamInfo& info = decoder.open(source);
    if (!info.valid) return 0;
    std::int64_t delivered = 0;
    for (auto block = decoder.next_block(); !block.empty(); block = decoder.next_block()) {
        delivered += static_cast<std::int64_t>(block.size());
        if (delivered > info.size_bytes + (1 << 20)) break;  // decoding past the announced size is bounded
    }
    const std::int64_t frame = static_cast<std::int64_t>(info.channels) * (info.bits_per_sample / 8);
    if (frame > 0) {
        const std::int64_t frames = info.size_bytes / frame;
        for (std::int64_t target : {frames / 2, frames + 5, std::int64_t{3}}) {
            decoder.seek(target);
            decoder.next_block();
        }
    }
    return 0;
}

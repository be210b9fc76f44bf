// Fuzz target: IMA and MS ADPCM block codecs on arbitrary blocks. The first bytes choose the
// channel count, samples per block and coefficient pairs; the rest is the block. Decoding must
// stay inside the block and the output, and an encoded block must decode to as many frames.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/wave/ima_adpcm.h"
#include "audio/wave/ms_adpcm.h"
#include "audio/wave/wave_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvin;
    if (size < 4) return 0;
    const std::size_t channels = 1 + data[0] % 8;
    const std::size_t samples_per_block = data[1] | (data[2] << 8);
    const std::size_t pair_count = data[3] % (kMaxMsAdpcmCoefficients + 1);
    data += 4;
    size -= 4;
    std::vector<TMS_ADPCM_COEF_SET> pairs(pair_count);
    for (std::size_t i = 0; i < pair_count && 4 * (i + 1) <= size; ++i) {
        pairs[i].Coef1 = static_cast<std::int16_t>(data[4 * i] | (data[4 * i + 1] << 8));
        pairs[i].Coef2 = static_cast<std::int16_t>(data[4 * i + 2] | (data[4 * i + 3] << 8));
    }
    const std::span<const std::uint8_t> block(data, size);

    std::vector<std::int16_t> out(ima_frames_per_block(size, channels) * channels);
    const std::size_t ima_frames = ima_decode_block(block, channels, out);
    if (ima_frames * channels > out.size()) __builtin_trap();

    std::vector<std::int16_t> ms_out(std::min(samples_per_block, ms_adpcm_max_frames(size, channels)) * channels);
    const std::size_t ms_frames = ms_adpcm_decode_block(block, channels, samples_per_block, pairs, ms_out);
    if (ms_frames * channels > ms_out.size()) __builtin_trap();

    // Encode the bytes as samples into a block of the same size and decode it again.
    const std::size_t frames = ima_frames_per_block(size, channels);
    if (frames > 0) {
        std::vector<std::int16_t> samples(frames * channels);
        std::memcpy(samples.data(), data, std::min(size, samples.size() * 2));
        std::vector<ImaChannelState> states(channels);
        std::vector<std::uint8_t> encoded(size);
        if (!ima_encode_block(samples, channels, states, encoded)) __builtin_trap();
        std::vector<std::int16_t> decoded(samples.size());
        if (ima_decode_block(encoded, channels, decoded) != frames) __builtin_trap();
    }
    return 0;
}

/*
 * Decodes and encodes IMA ADPCM blocks. codes_per_channel and code_byte map a code index to its
 * byte in the interleaved block layout, and ima_decode_code turns one 4-bit code into a sample
 * through StepTab, while update_state moves the predictor and the step index. ima_encode_block
 * picks each code by comparing the difference with the step, then runs ima_decode_code itself so
 * its predictor equals a decoder's.
 */
#include "audio/wave/ima_adpcm.h"

#include <algorithm>

namespace sorvin {

const std::array<std::int16_t, 89> StepTab = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

const std::array<std::int8_t, 16> IndexTab = {-1, -1, -1, -1, 2, 4, 6, 8,
                                              -1, -1, -1, -1, 2, 4, 6, 8};

namespace {

// The IMA standard clamps to the full 16-bit range; stopping at -32,767 instead would make every
// later sample of the block drift by one from what encoders and other decoders compute.
constexpr std::int32_t kSampleMin = -32768;
constexpr std::int32_t kSampleMax = 32767;

// Codes of channel c per block, using whole 4-byte groups only.
std::size_t codes_per_channel(std::size_t block_align, std::size_t channels) {
    if (channels == 0 || block_align < 4 * channels) return 0;
    if (channels == 1) return 2 * (block_align - 4);  // consecutive bytes, no grouping needed
    return 8 * ((block_align - 4 * channels) / (4 * channels));
}

// Byte offset, within the block, of code k of channel c.
std::size_t code_byte(std::size_t k, std::size_t c, std::size_t channels) {
    // The headers fill the first 4 × channels bytes, and group g of channel c sits 4 × (g ×
    // channels + c) bytes after them. With one channel, code 9 lands in group 1 at byte 4 + 4 + 0
    // = 8, which equals 4 + 9 / 2 as the consecutive layout needs.
    const std::size_t group = k / 8;
    return 4 * channels + 4 * (group * channels + c) + (k % 8) / 2;
}

// Bit 3 is the sign, and the whole code picks the index move from IndexTab (-1 for magnitudes
// 0...3, up to +8 for 7) before the index is clamped.
void update_state(ImaChannelState& state, unsigned code, std::int32_t difference) {
    std::int32_t sample = (code & 8) ? state.predicted - difference : state.predicted + difference;
    state.predicted = std::clamp(sample, kSampleMin, kSampleMax);
    state.index = std::clamp(state.index + IndexTab[code & 15], 0, 88);
}

}  // namespace

std::size_t ima_frames_per_block(std::size_t block_align, std::size_t channels) {
    if (channels == 0 || block_align < 4 * channels) return 0;
    return codes_per_channel(block_align, channels) + 1;
}

// The index is clamped before the lookup, so a caller's out-of-range state cannot read past
// StepTab. For example, with index 0 the step is 7, and code 5 gives 0 + 7 + 1 = 8. That is added
// because bit 3 is clear, and the index moves to 4.
std::int16_t ima_decode_code(ImaChannelState& state, unsigned code) {
    const std::int32_t step = StepTab[static_cast<std::size_t>(std::clamp(state.index, 0, 88))];
    std::int32_t difference = step >> 3;
    if (code & 4) difference += step;
    if (code & 2) difference += step >> 1;
    if (code & 1) difference += step >> 2;
    update_state(state, code, difference);
    return static_cast<std::int16_t>(state.predicted);
}

std::size_t ima_decode_block(std::span<const std::uint8_t> block, std::size_t channels,
                             std::span<std::int16_t> out) {
    const std::size_t frames = ima_frames_per_block(block.size(), channels);
    if (frames == 0) return 0;
    // Only whole frames fit in out. channels cannot be 0 here, because frames would then have been
    // 0.
    const std::size_t usable = std::min(frames, out.size() / channels);
    if (usable == 0) return 0;
    for (std::size_t c = 0; c < channels; ++c) {
        const std::uint8_t* header = block.data() + 4 * c;
        ImaChannelState state;
        // The header bytes form a little-endian signed 16-bit sample, which always lies in range,
        // while a step index byte above 88 is pulled down to 88.
        state.predicted = std::clamp<std::int32_t>(static_cast<std::int16_t>(header[0] | (header[1] << 8)),
                                                   kSampleMin, kSampleMax);
        state.index = std::clamp<std::int32_t>(header[2], 0, 88);
        // The header sample is frame 0, so code k yields frame k + 1.
        out[c] = static_cast<std::int16_t>(state.predicted);
        for (std::size_t k = 0; k + 1 < usable; ++k) {
            const std::uint8_t byte = block[code_byte(k, c, channels)];
            const unsigned code = (k % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
            out[(k + 1) * channels + c] = ima_decode_code(state, code);
        }
    }
    return usable;
}

bool ima_encode_block(std::span<const std::int16_t> in, std::size_t channels,
                      std::span<ImaChannelState> states, std::span<std::uint8_t> block) {
    const std::size_t frames = ima_frames_per_block(block.size(), channels);
    if (frames == 0 || states.size() < channels || in.size() < frames * channels) return false;
    std::fill(block.begin(), block.end(), std::uint8_t{0});
    for (std::size_t c = 0; c < channels; ++c) {
        ImaChannelState& state = states[c];
        // Each block restarts the predictor from its first input frame, while the step index
        // carries over from the previous block through states.
        state.predicted = std::clamp<std::int32_t>(in[c], kSampleMin, kSampleMax);
        state.index = std::clamp(state.index, 0, 88);
        std::uint8_t* header = block.data() + 4 * c;
        const auto first = static_cast<std::uint16_t>(static_cast<std::int16_t>(state.predicted));
        header[0] = static_cast<std::uint8_t>(first);
        header[1] = static_cast<std::uint8_t>(first >> 8);
        header[2] = static_cast<std::uint8_t>(state.index);
        header[3] = 0;
        for (std::size_t k = 0; k + 1 < frames; ++k) {
            const std::int32_t step = StepTab[static_cast<std::size_t>(state.index)];
            std::int32_t difference = in[(k + 1) * channels + c] - state.predicted;
            // With step 7 and a difference of 10, 10 ≥ 7 sets bit 2 and leaves 3. Then 3 ≥ 3 sets
            // bit 1 and leaves 0, and 0 < 1, so the code is 6. That decodes as 0 + 7 + 3 = 10.
            unsigned code = 0;
            if (difference < 0) {
                code = 8;
                difference = -difference;
            }
            if (difference >= step) {
                code |= 4;
                difference -= step;
            }
            if (difference >= step / 2) {
                code |= 2;
                difference -= step / 2;
            }
            if (difference >= step / 4) code |= 1;
            // The predictor follows exactly what a decoder will reconstruct.
            ima_decode_code(state, code);
            std::uint8_t& byte = block[code_byte(k, c, channels)];
            byte |= static_cast<std::uint8_t>((k % 2 == 0) ? code : (code << 4));
        }
    }
    return true;
}

}  // namespace sorvin

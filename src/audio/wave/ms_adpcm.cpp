/*
 * Decodes Microsoft ADPCM blocks into interleaved 16-bit samples. ms_adpcm_decode_block reads each
 * channel's header (predictor index, step, two history samples) and emits the two history samples
 * as the first two frames. It then runs each 4-bit code through decode_code with that channel's
 * running state. The per-channel state lasts only for one call, so blocks decode independently and
 * share only the read-only adaptive table.
 */
#include "audio/wave/ms_adpcm.h"

#include <algorithm>
#include <vector>

namespace sorvin {

// Indexed by the raw 4-bit code, each entry scales the step by entry/256: a step of 100 with code
// 8 becomes 100*768/256 = 300.
const std::array<std::int16_t, 16> adaptive = {230, 230, 230, 230, 307, 409, 512, 614,
                                               768, 614, 512, 409, 307, 230, 230, 230};

namespace {

struct MsChannelState {
    std::int32_t coef1 = 0;
    std::int32_t coef2 = 0;
    std::int32_t delta = 0;
    std::int32_t sample1 = 0;
    std::int32_t sample2 = 0;
};

// Predicts from the two previous samples and adds the signed code times the step, then adapts the
// step with a floor of 16: sample1=100, coef1=256, coef2=0 predicts 100, and code 3 at step 20
// gives 160, with the new step 20*230/256 = 17.
std::int16_t decode_code(MsChannelState& s, unsigned code) {
    // Integer division truncates towards zero, as the format's reference decoder does.
    const std::int32_t prediction = (s.sample1 * s.coef1 + s.sample2 * s.coef2) / 256;
    // Codes 8 to 15 stand for -8 to -1.
    const std::int32_t signed_code = (code & 8) ? static_cast<std::int32_t>(code) - 16
                                                : static_cast<std::int32_t>(code);
    const std::int32_t sample = std::clamp(prediction + signed_code * s.delta, -32768, 32767);
    std::int32_t delta = s.delta * adaptive[code & 15] / 256;
    if (delta < 16) delta = 16;
    s.delta = static_cast<std::int16_t>(delta);  // the block header field is 16 bits
    s.sample2 = s.sample1;
    s.sample1 = sample;
    return static_cast<std::int16_t>(sample);
}

std::int16_t header_word(std::span<const std::uint8_t> block, std::size_t offset) {
    return static_cast<std::int16_t>(block[offset] | (block[offset + 1] << 8));
}

}  // namespace

std::size_t ms_adpcm_max_frames(std::size_t block_align, std::size_t channels) {
    // For example, block_align 256 with 2 channels gives 2 + (256-14)*2/2 = 244 frames.
    if (channels == 0 || block_align < 7 * channels) return 0;
    return 2 + (block_align - 7 * channels) * 2 / channels;
}

std::size_t ms_adpcm_decode_block(std::span<const std::uint8_t> block, std::size_t channels,
                                  std::size_t samples_per_block,
                                  std::span<const TMS_ADPCM_COEF_SET> coefficients,
                                  std::span<std::int16_t> out) {
    // The zero-channel case yields 0 here, so it never reaches a division.
    const std::size_t frames = std::min({samples_per_block, ms_adpcm_max_frames(block.size(), channels),
                                         channels == 0 ? std::size_t{0} : out.size() / channels});
    if (frames == 0) return 0;

    std::vector<MsChannelState> states(channels);
    for (std::size_t c = 0; c < channels; ++c) {
        MsChannelState& s = states[c];
        const std::size_t predictor = block[c];
        if (predictor < coefficients.size()) {
            s.coef1 = coefficients[predictor].Coef1;
            s.coef2 = coefficients[predictor].Coef2;
        }
        s.delta = header_word(block, channels + 2 * c);
        s.sample1 = header_word(block, 3 * channels + 2 * c);
        s.sample2 = header_word(block, 5 * channels + 2 * c);
        // sample2 is the older sample, so it fills the first frame.
        out[c] = static_cast<std::int16_t>(s.sample2);
        if (frames > 1) out[channels + c] = static_cast<std::int16_t>(s.sample1);
    }
    // Code i belongs to channel i % channels and sits in byte i / 2, in the high nibble when i is
    // even.
    const std::size_t codes = (frames > 2 ? frames - 2 : 0) * channels;
    const std::uint8_t* data = block.data() + 7 * channels;
    for (std::size_t i = 0; i < codes; ++i) {
        const std::uint8_t byte = data[i / 2];
        const unsigned code = (i % 2 == 0) ? (byte >> 4) : (byte & 0x0F);
        out[2 * channels + i] = decode_code(states[i % channels], code);
    }
    return frames;
}

}  // namespace sorvin

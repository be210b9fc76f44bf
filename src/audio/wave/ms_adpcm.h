// ms_adpcm.h: Microsoft ADPCM (WAVE format tag 0x02) block decoding as a pure function.
// Block layout for N channels: N predictor index bytes, N deltas, N first samples, N second
// samples (16-bit signed each; 7 × N header bytes), then 4-bit codes, high nibble first, taking
// the channels in turn (stereo: high nibble left, low nibble right). The two header frames are
// output first (second sample, then first sample).
// Any thread; nothing raises. A predictor index without a coefficient
// pair predicts from the pair (0, 0) rather than reading outside the table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/wave/wave_format.h"

namespace sorvin {

// The standard step adaptation table.
extern const std::array<std::int16_t, 16> adaptive;

// Frames a block of this size can carry at most: the two header frames plus two codes per
// byte behind the headers, shared by the channels. 0 when the headers do not fit.
std::size_t ms_adpcm_max_frames(std::size_t block_align, std::size_t channels);

// Decodes one block into interleaved 16-bit frames: min(samples_per_block,
// ms_adpcm_max_frames(), frames that fit in `out`) frames; returns that count.
std::size_t ms_adpcm_decode_block(std::span<const std::uint8_t> block, std::size_t channels,
                                  std::size_t samples_per_block,
                                  std::span<const TMS_ADPCM_COEF_SET> coefficients,
                                  std::span<std::int16_t> out);

}  // namespace sorvin

// ima_adpcm.h: IMA ADPCM (WAVE format tag 0x11, "DVI ADPCM") block decoding and encoding, as
// pure functions over byte buffers.
// Block layout: per channel a 4-byte header (predicted sample, 16-bit signed; step index;
// reserved 0), then 4-bit codes. Channel data is interleaved in groups of 4 bytes (8 codes) per
// channel; within a group the code with index k sits in byte k/2, low nibble for even k. One
// channel simply has two codes a byte, low nibble first. With several channels only whole groups
// are used, so a block size that does not fit the channel count is never read or written past
// its end.
// Any thread; nothing is allocated and nothing raises.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace sorvin {

// The 89 quantiser step sizes and the index adaptation of the IMA ADPCM standard.
extern const std::array<std::int16_t, 89> StepTab;
extern const std::array<std::int8_t, 16> IndexTab;

// Frames (samples per channel) one block carries: the header sample plus the codes, 0 when the
// block cannot hold the channel headers. One channel: 2 × (block_align - 4) + 1; more: 8 per
// whole group of 4 bytes of each channel, + 1 (block_align - 7 for two channels and a block
// align that is a multiple of 8).
std::size_t ima_frames_per_block(std::size_t block_align, std::size_t channels);

// One channel's running state.
struct ImaChannelState {
    std::int32_t predicted = 0;  // -32,768 ... 32,767
    std::int32_t index = 0;      // 0 ... 88
};

// Decodes one 4-bit code, updating the state; returns the new sample. The sample is clamped to
// -32,768 ... 32,767 and the index to 0 ... 88.
std::int16_t ima_decode_code(ImaChannelState& state, unsigned code);

// Decodes one block into interleaved 16-bit frames. Returns the frames written, which is
// ima_frames_per_block() or less when `out` is too small (whole frames only); 0 when the block is
// shorter than the channel headers.
std::size_t ima_decode_block(std::span<const std::uint8_t> block, std::size_t channels,
                             std::span<std::int16_t> out);

// Encodes ima_frames_per_block() interleaved frames of `in` into one block of `block` bytes (the
// rest of the block is zero). The first frame becomes the header samples; `states` carries each
// channel's step index from block to block (size: channels). Returns false when the block
// cannot hold the channel headers or `in`/`states` are too small.
bool ima_encode_block(std::span<const std::int16_t> in, std::size_t channels,
                      std::span<ImaChannelState> states, std::span<std::uint8_t> block);

}  // namespace sorvin

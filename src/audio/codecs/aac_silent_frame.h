// aac_silent_frame.h: a raw AAC frame of silence (every channel element with no spectral data), for the
// element layout of a channel configuration. Fed to the decoder ahead of a stream's first frame, it stands
// for the silence before the stream, so that the decoder gives the first frame's own output (FAAD2 keeps
// back the output of the first frame it decodes) exactly as a decoder that starts from silence does.
// Pure function; any thread; nothing raises.
#pragma once

#include <cstdint>
#include <vector>

namespace sorvin {

// The frame for AAC Main, LC or LTP (object types 1, 2, 4) with channel configuration 1 to 7 (ISO/IEC
// 14496-3, table 1.19); empty for any other stream (a program configuration element, other object types),
// for which no such frame is made.
std::vector<std::uint8_t> silent_aac_frame(int object_type, int channel_configuration);

}  // namespace sorvin

// heard_position.h: where the playback chain's sound is now, in its sources' own units: the frame of the
// file player's file and the Ogg player's position that are being heard. A source counts what it has handed
// on; what the mixer, the output and the device (the sound server's buffer included) still hold of that is
// not heard yet, however long the chain is. On the main thread (the reads are guarded; none waits for a
// device). A count read while a buffer moves on between two of the components is at most that buffer late,
// never early.
#pragma once

#include <cstdint>

namespace sorvin {

struct TSigPlaybackChain;

// The file player's frame now heard: its CurrentSample less what its mixer input and the output hold (0 ..
// CurrentSample).
std::int64_t HeardFileSample(TSigPlaybackChain& chain);
// The Ogg player's position (packets sent, as its progress counts them) when the sound now heard left it;
// 0 before its first sound.
std::int64_t HeardOggPacket(TSigPlaybackChain& chain);

}  // namespace sorvin

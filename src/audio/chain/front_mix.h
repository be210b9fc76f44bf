// front_mix.h: the mono mix of a stream's front speakers, for a mono output of a stereo or multichannel
// stream. Mapping speakers one to one would give a mono (front centre) output only the centre channel, and
// a stereo stream, which has none, pure silence; a listener of one speaker expects to hear the front left,
// right and centre together. Rear, side and low-frequency channels are left out.
// Pure function, any thread.
#pragma once

#include "platform/pack/audio_buffer.h"

namespace sorvin {

// The mean of the buffer's front speakers (those of front left, right and centre it has; all its channels
// when it has none of them), frame by frame, as one front-centre channel of the same rate and width.
TSigAudioBuffer MixFrontsToMono(const TSigAudioBuffer& buffer);

}  // namespace sorvin

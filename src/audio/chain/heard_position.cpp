#include "audio/chain/heard_position.h"

#include <algorithm>

#include "audio/chain/signal_chains.h"

namespace sorvin {

namespace {

// Output frames the mixer's input `index` and the output hold, in frames of a source at `source_rate`.
// Read after the source's own count: what moves on meanwhile is counted twice, not missed.
std::int64_t frames_not_heard(TSigPlaybackChain& chain, unsigned index, std::uint32_t source_rate) {
  const std::uint64_t held = chain.SigAudioMixer.QueuedFrames(index) + chain.SigAudioOut.HeldFrames();
  const std::uint32_t output_rate = chain.SigAudioMixer.AudioFormat().SampleRate;
  if (output_rate == 0 || source_rate == output_rate) return static_cast<std::int64_t>(held);
  return static_cast<std::int64_t>(held * source_rate / output_rate);
}

}  // namespace

std::int64_t HeardFileSample(TSigPlaybackChain& chain) {
  const std::int64_t delivered = chain.SigDSAudioPlayer.CurrentSample();
  const std::int64_t held = frames_not_heard(chain, 0, chain.SigDSAudioPlayer.SampleRate());
  return std::max<std::int64_t>(0, delivered - held);
}

std::int64_t HeardOggPacket(TSigPlaybackChain& chain) {
  TSigVorbisDecompressor& decoder = chain.SigVorbisDecompressor1;
  const std::int64_t sent = decoder.FramesSent();
  const std::int64_t held = frames_not_heard(chain, 1, decoder.AudioFormat().SampleRate);
  const std::int64_t heard = sent - held;
  return heard <= 0 ? 0 : decoder.PacketOfFrame(heard);
}

}  // namespace sorvin

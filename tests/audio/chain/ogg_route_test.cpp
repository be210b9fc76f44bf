// The window's Ogg routes in the chain assemblies: player -> decoder -> SigOggSwitch on the playback chain,
// compressor -> writer on the recording mixer, with their stored settings.
#include <gtest/gtest.h>

#include "audio/chain/signal_chains.h"

namespace sorvin {
namespace {

TEST(OggRoute, ChainsHoldTheOggComponentsWiredAndStoredAsTheWindowHasThem) {
  TSigPlaybackChain playback;
  EXPECT_FALSE(playback.SigOggPlayer1.Enabled());
  EXPECT_EQ(playback.SigOggPlayer1.BufferSize(), 2048);
  EXPECT_EQ(playback.SigVorbisDecompressor1.AudioFormat(), (TSigAudioFormat{44100, 2, 16, 3, 4096}));
  EXPECT_TRUE(playback.SigVorbisDecompressor1.Threaded());
  EXPECT_EQ(playback.SigVorbisDecompressor1.ThreadPriority(), tpTimeCritical);
  EXPECT_EQ(playback.SigVorbisDecompressor1.InputPin().Source(), &playback.SigOggPlayer1.OutputPin());
  EXPECT_EQ(playback.SigOggSwitch.InputPin().Source(), &playback.SigVorbisDecompressor1.OutputPin());

  TSigRecordingChain recording;
  EXPECT_FALSE(recording.SigVorbisCompressor.Enabled());
  EXPECT_FALSE(recording.SigOggLogger.Enabled());
  EXPECT_EQ(recording.SigVorbisCompressor.InputPin().Source(), &recording.SigAudioRecMixer.OutputPin());
  EXPECT_EQ(recording.SigOggLogger.InputPin().Source(), &recording.SigVorbisCompressor.OutputPin());
}

}  // namespace
}  // namespace sorvin

/*
 * Builds the main window's playback and recording chains. Each constructor names every component,
 * sets its enabled state, audio formats and timing, then connects output pins to input pins. Each
 * destructor stops the threads that drive its chain before the members are destroyed.
 */
#include "audio/chain/signal_chains.h"

namespace sorvin {

TSigPlaybackChain::TSigPlaybackChain() {
  SigDSAudioPlayer.Name("SigDSAudioPlayer");
  SigAudioSwitch.Name("SigAudioSwitch");
  SigOggSwitch.Name("SigOggSwitch");
  SigAudioMixer.Name("SigAudioMixer");
  SigGraphicEQ.Name("SigGraphicEQ");
  SigAudioOut.Name("SigAudioOut");
  SigPPMPlayMeter.Name("SigPPMPlayMeter");

  SigDSAudioPlayer.Enabled(false);
  SigOggPlayer1.Name("SigOggPlayer1");
  SigVorbisDecompressor1.Name("SigVorbisDecompressor1");
  SigOggPlayer1.Enabled(false);
  SigOggPlayer1.BufferSize(2048);
  SigVorbisDecompressor1.AudioFormat({44100, 2, 16, 3, 4096});
  SigVorbisDecompressor1.ThreadPriority(tpTimeCritical);
  SigVorbisDecompressor1.Threaded(true);
  SigAudioMixer.AudioFormat({44100, 2, 16, 3, 2048});
  // Adds one equalizer channel per entry of kWindowBands, in order, so the ten bands run from
  // 31.25 Hz up to 16000 Hz, each double the one before.
  for (double f : kWindowBands) SigGraphicEQ.Channels().AddItem().Frequency(f);
  SigGraphicEQ.ThreadPriority(tpTimeCritical);
  SigAudioOut.PrefillInterval(200);
  SigPPMPlayMeter.Period(50);
  SigPPMPlayMeter.HalfLife(500);

  Connect(SigDSAudioPlayer.OutputPin(), SigAudioSwitch.InputPin());
  // The direct player's path takes mixer input 0 and the Ogg path takes input 1, matching the
  // mixer's two inputs.
  Connect(SigAudioSwitch.OutputPin(), SigAudioMixer.InputPins(0));
  Connect(SigOggPlayer1.OutputPin(), SigVorbisDecompressor1.InputPin());
  Connect(SigVorbisDecompressor1.OutputPin(), SigOggSwitch.InputPin());
  Connect(SigOggSwitch.OutputPin(), SigAudioMixer.InputPins(1));
  Connect(SigAudioMixer.OutputPin(), SigGraphicEQ.InputPin());
  // The equalizer's one output feeds two inputs, the audio output and the play meter.
  Connect(SigGraphicEQ.OutputPin(), SigAudioOut.InputPin());
  Connect(SigGraphicEQ.OutputPin(), SigPPMPlayMeter.InputPin());
}

TSigPlaybackChain::~TSigPlaybackChain() {
  // The output's worker pulls through every component and the decoder pushes into the mixer: a component
  // destroyed under either would be written after it is gone.
  SigAudioOut.Close();
  SigVorbisDecompressor1.StopThreads();
}

TSigRecordingChain::TSigRecordingChain() {
  SigAudioIn.Name("SigAudioIn");
  SigAudioRecMixer.Name("SigAudioRecMixer");
  SigPPMRecMeter.Name("SigPPMRecMeter");
  SigWaveLogger.Name("SigWaveLogger");

  SigAudioIn.Enabled(false);
  SigAudioIn.SampleRate(44100);
  SigAudioRecMixer.AudioFormat({44100, 2, 16, 3, 1024});
  SigPPMRecMeter.HalfLife(100);
  SigWaveLogger.Enabled(false);
  SigWaveLogger.Compression({false, {TSigAudioCompressionItem{}}});
  SigVorbisCompressor.Name("SigVorbisCompressor");
  SigOggLogger.Name("SigOggLogger");
  SigVorbisCompressor.Enabled(false);
  SigOggLogger.Enabled(false);

  // The recording mixer has one input, so index 0 is its only pin.
  Connect(SigAudioIn.OutputPin(), SigAudioRecMixer.InputPins(0));
  // The mixer's output fans out to three inputs: the meter, the wave logger and the Vorbis
  // compressor.
  Connect(SigAudioRecMixer.OutputPin(), SigPPMRecMeter.InputPin());
  Connect(SigAudioRecMixer.OutputPin(), SigWaveLogger.InputPin());
  Connect(SigAudioRecMixer.OutputPin(), SigVorbisCompressor.InputPin());
  Connect(SigVorbisCompressor.OutputPin(), SigOggLogger.InputPin());
}

TSigRecordingChain::~TSigRecordingChain() {
  // The wave-in worker delivers into the mixer, the meter and the recorders.
  SigAudioIn.Enabled(false);
}

}  // namespace sorvin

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
  SigAudioMixer.AudioFormat({44100, 2, 16, 3, 2048});
  for (double f : kWindowBands) SigGraphicEQ.Channels().AddItem().Frequency(f);
  SigGraphicEQ.ThreadPriority(tpTimeCritical);
  SigAudioOut.PrefillInterval(200);
  SigPPMPlayMeter.Period(50);
  SigPPMPlayMeter.HalfLife(500);

  Connect(SigDSAudioPlayer.OutputPin(), SigAudioSwitch.InputPin());
  Connect(SigAudioSwitch.OutputPin(), SigAudioMixer.InputPins(0));
  Connect(SigOggSwitch.OutputPin(), SigAudioMixer.InputPins(1));
  Connect(SigAudioMixer.OutputPin(), SigGraphicEQ.InputPin());
  Connect(SigGraphicEQ.OutputPin(), SigAudioOut.InputPin());
  Connect(SigGraphicEQ.OutputPin(), SigPPMPlayMeter.InputPin());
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

  Connect(SigAudioIn.OutputPin(), SigAudioRecMixer.InputPins(0));
  Connect(SigAudioRecMixer.OutputPin(), SigPPMRecMeter.InputPin());
  Connect(SigAudioRecMixer.OutputPin(), SigWaveLogger.InputPin());
}

}  // namespace sorvin

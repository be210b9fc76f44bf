// audio_switch.h: TSigAudioSwitch, a gate in an audio chain.
// Enabled (default True): everything passes both ways. Disabled: no buffer passes downstream and pulls
// from downstream are swallowed (answered false); stream starts, stops and other notifications still pass,
// so the chain below keeps its stream. Any thread.
#pragma once

#include "platform/pack/lock_component.h"
#include "platform/pack/pins.h"

namespace sorvin {

class TSigAudioSwitch : public TLockComponent {
 public:
  TSigAudioSwitch();
  TAudioSinkPin& InputPin() { return FInputPin; }
  TAudioSourcePin& OutputPin() { return FOutputPin; }
  bool Enabled() const { return Read(FEnabled); }
  void Enabled(bool value) { Change(FEnabled, value); }

 private:
  bool FEnabled = true;
  TAudioSinkPin FInputPin{this};
  TAudioSourcePin FOutputPin{this};
};

}  // namespace sorvin

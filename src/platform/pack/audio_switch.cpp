/*
 * Gates an audio chain: while disabled, it refuses buffers going downstream and pulls coming
 * upstream by answering false; every other operation passes through.
 */
#include "platform/pack/audio_switch.h"

namespace sorvin {

TSigAudioSwitch::TSigAudioSwitch() {
  FInputPin.OnNotify = [this](TPinOperation& op) {
    if (op.Is<TPinSuppliedBufferOperation>() && !Enabled()) return false;
    return FOutputPin.Send(op);
  };
  FOutputPin.OnNotify = [this](TPinOperation& op) {
    if (op.Is<TPinMasterPumpOperation>() && !Enabled()) return false;
    return FInputPin.SendUpstream(op);
  };
  FOutputPin.FunctionSource = &FInputPin;
}

}  // namespace sorvin

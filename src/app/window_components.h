// window_components.h: the main window's signal components: the playback chain (file player, Ogg
// player and Vorbis decoder, switches, mixer, equaliser, wave-out, play meter) and the recording chain
// (wave-in, record mixer, record meter, WAV recorder, Vorbis compressor, Ogg writer), each assembled once
// with its wiring and stored settings. The CD route, the decode route and the recording converters add
// their components here as members of their own.
// Ownership: owned by the main window, created at first use (TForm1Player::Components()), freed at
// shut-down. Threads: main thread; the components run their own workers.
#pragma once

#include "app/route_components.h"
#include "audio/chain/signal_chains.h"

namespace sorvin::app {

class WindowComponents {
 public:
  WindowComponents() = default;
  WindowComponents(const WindowComponents&) = delete;
  WindowComponents& operator=(const WindowComponents&) = delete;

  TSigPlaybackChain Playback;    // SigDSAudioPlayer ... SigAudioOut, SigPPMPlayMeter
  TSigRecordingChain Recording;  // SigAudioIn ... SigOggLogger
  TCdRouteComponents CdRoute;       // CDPlayer, CDIn1 -> DSAudioOut
  TDecodeRouteComponents Decode;    // the file readers, WaveOutPConv
};

}  // namespace sorvin::app

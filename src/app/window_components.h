// window_components.h: the main window's signal components: the playback chain (file player, Ogg
// player and Vorbis decoder, switches, mixer, equaliser, wave-out, play meter) and the recording chain
// (wave-in, record mixer, record meter, WAV recorder, Vorbis compressor, Ogg writer), each assembled once
// with its wiring and stored settings; beside them the CD route, the decode route and the recording
// converters, each made at its own first use, so a start and a session that never plays a CD, decodes or
// converts a recording runs none of their workers and loads none of their libraries.
// Ownership: owned by the main window, created at first use (TForm1Player::Components()), freed at
// shut-down; the parts made later are freed first (reverse order of the members). Threads: main thread;
// the components run their own workers.
#pragma once

#include <functional>
#include <memory>

#include "app/route_components.h"
#include "app/recording_converters.h"
#include "audio/chain/signal_chains.h"

namespace sorvin::app {

class WindowComponents {
 public:
  // cd_route_made runs once, on the CD route its first use has just made (the window binds its events and
  // gives it the chosen device, drive and volume).
  explicit WindowComponents(std::function<void(TCdRouteComponents&)> cd_route_made);
  ~WindowComponents();
  WindowComponents(const WindowComponents&) = delete;
  WindowComponents& operator=(const WindowComponents&) = delete;

  TSigPlaybackChain Playback;    // SigDSAudioPlayer ... SigAudioOut, SigPPMPlayMeter
  TSigRecordingChain Recording;  // SigAudioIn ... SigOggLogger

  TCdRouteComponents& CdRoute();  // CDPlayer, CDIn1 -> DSAudioOut
  bool HasCdRoute() const { return cd_route_ != nullptr; }
  TDecodeRouteComponents& Decode();  // the file readers, WaveOutPConv
  bool HasDecode() const { return decode_ != nullptr; }
  RecordingConverters& RecordingConversion();  // WaveInRec and TTAOutRec ... WMAOutRec
  bool HasRecordingConversion() const { return recording_conversion_ != nullptr; }

 private:
  std::function<void(TCdRouteComponents&)> cd_route_made_;
  std::unique_ptr<TCdRouteComponents> cd_route_;
  std::unique_ptr<TDecodeRouteComponents> decode_;
  std::unique_ptr<RecordingConverters> recording_conversion_;
};

}  // namespace sorvin::app

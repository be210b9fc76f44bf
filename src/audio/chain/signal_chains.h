// signal_chains.h: the main window's two signal chains, assembled once with their wiring and stored
// settings, for the command-line driver now and the window later.
//
// Playback: SigDSAudioPlayer (disabled) -> SigAudioSwitch -> SigAudioMixer input 0; SigOggSwitch -> input
// 1 (the Ogg player and Vorbis decoder connect to SigOggSwitch's input); SigAudioMixer (44,100 Hz, 2048-
// frame buffers) -> SigGraphicEQ (the window's ten bands, time-critical) -> SigAudioOut (prefill 200 ms)
// and SigPPMPlayMeter (period 50 ms, half-life 500 ms).
// Recording: SigAudioIn (disabled, 44,100 Hz) -> SigAudioRecMixer (one input, 44,100 Hz) ->
// SigPPMRecMeter (half-life 100 ms) and SigWaveLogger (disabled, one empty compression item); the Vorbis
// compressor connects to SigAudioRecMixer's output.
// The members are declared upstream first, so they are destroyed downstream first; the threads that drive
// a chain (the wave-out worker and the Vorbis decoder's threads, the wave-in worker) end before any member
// goes. Main thread.
#pragma once

#include "audio/chain/file_player.h"
#include "audio/chain/graphic_equalizer.h"
#include "audio/chain/ogg_logger.h"
#include "audio/chain/ogg_player.h"
#include "audio/chain/vorbis_compressor.h"
#include "audio/chain/vorbis_decompressor.h"
#include "audio/chain/wave_logger.h"
#include "platform/pack/audio_in.h"
#include "platform/pack/audio_mixer.h"
#include "platform/pack/audio_out.h"
#include "platform/pack/audio_switch.h"
#include "platform/pack/ppm_meter.h"

namespace sorvin {

inline constexpr double kWindowBands[10] = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

struct TSigPlaybackChain {
  TSigPlaybackChain();
  ~TSigPlaybackChain();
  TSigPlaybackChain(const TSigPlaybackChain&) = delete;
  TSigPlaybackChain& operator=(const TSigPlaybackChain&) = delete;
  TSigDSAudioPlayer SigDSAudioPlayer;
  TSigAudioSwitch SigAudioSwitch;
  TSigOggPlayer SigOggPlayer1;
  TSigVorbisDecompressor SigVorbisDecompressor1;
  TSigAudioSwitch SigOggSwitch;
  TSigAudioMixer SigAudioMixer{2};
  TSigGraphicEqualizer SigGraphicEQ;
  TSigAudioOut SigAudioOut;
  TSigPPMMeter SigPPMPlayMeter;
};

struct TSigRecordingChain {
  TSigRecordingChain();
  ~TSigRecordingChain();
  TSigRecordingChain(const TSigRecordingChain&) = delete;
  TSigRecordingChain& operator=(const TSigRecordingChain&) = delete;
  TSigAudioIn SigAudioIn;
  TSigAudioMixer SigAudioRecMixer{1};
  TSigPPMMeter SigPPMRecMeter;
  TSigWaveLogger SigWaveLogger;
  TSigVorbisCompressor SigVorbisCompressor;
  TSigOggLogger SigOggLogger;
};

}  // namespace sorvin

// route_components.h: the components of the window's playback routes beside the signal chain: the CD
// route (CDPlayer for the drive list and track information, CDIn1 reading the track into DSAudioOut) and
// the decode route (the readers of the formats the file player cannot open, writing through WaveOutPConv
// into the decoded play file), with the readers the file player's route relies on (WMIn1, MP3In1) and the
// Ogg route's length reader (VorbisIn1), each with its stored settings.
// The conversion runs have their own readers and CD reader (ConversionComponents): a run and a playback
// never share a reader's open file or position.
// Ownership: members of WindowComponents; readers are declared before the outputs that pull from them, so
// the outputs go first. Threads: main thread; DSAudioOut and WaveOutPConv run their own workers.
#pragma once

#include <array>
#include <string>

#include "audio/cd/cd_in.h"
#include "audio/cd/cd_player.h"
#include "audio/cd/ds_audio_out.h"
#include "audio/codecs/aac_in.h"
#include "audio/codecs/flac_in.h"
#include "audio/codecs/mac_in.h"
#include "audio/codecs/mp3_in.h"
#include "audio/codecs/mp4_in.h"
#include "audio/codecs/mpc_in.h"
#include "audio/codecs/tta_in.h"
#include "audio/codecs/vorbis_in.h"
#include "audio/codecs/wma_in.h"
#include "audio/codecs/wv_in.h"
#include "audio/wave/wave_in.h"
#include "audio/wave/wave_out.h"

namespace sorvin::app {

// The file player of the playback chain opens ".wma" and ".mp3" files with readers of the same settings as
// WMIn1 and MP3In1. Registers them once per process; later calls do nothing.
void register_file_player_readers();

// CDIn1 -> DSAudioOut (device 0, calibrating, 600 ms latency, speed factor 1); jitter correction,
// paranoia and the tray lock off.
struct TCdRouteComponents {
  TCdRouteComponents();
  ~TCdRouteComponents();
  TCDPlayer CDPlayer;
  TCDIn CDIn1;
  TDSAudioOut DSAudioOut;
};

// The file readers of the playback routes and the decode writer; none loops.
struct TDecodeRouteComponents {
  TDecodeRouteComponents();
  ~TDecodeRouteComponents();
  TWaveIn WaveIn1;
  TTTAIn TTAIn1;
  TVorbisIn VorbisIn1;
  TFLACIn FLACIn1;  // MD5 check off
  TMACIn MACIn1;
  TMPCIn MPCIn1;
  TWVIn WVIn1;
  TWMIn WMIn1;    // mono or stereo, high precision off
  TMP3In MP3In1;  // mono or stereo, high precision off
  TMP4In MP4In1;
  TAACIn AACIn1;
  TWaveOut WaveOutPConv;  // PCM

  // The decode reader of a lower-case extension (".tta", ".flac", ".ape", ".mpc", ".wv", ".m4a", ".mp4",
  // ".aac"); nullptr for any other.
  TAudioFileIn* reader_for(const std::string& lower_extension);
  // Every reader whose file name the decode completion clears.
  TAudioFileIn* const* decode_readers() const { return decode_readers_; }
  static constexpr int kDecodeReaderCount = 8;
  // The eleven file readers, WaveIn1 ... AACIn1.
  std::array<TAudioFileIn*, 11> file_readers() {
    return {&WaveIn1, &TTAIn1, &VorbisIn1, &FLACIn1, &MACIn1, &MPCIn1, &WVIn1, &MP3In1, &WMIn1, &MP4In1, &AACIn1};
  }

 private:
  TAudioFileIn* decode_readers_[kDecodeReaderCount];
};

}  // namespace sorvin::app

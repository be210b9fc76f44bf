/*
 * Configures the CD and decode route components with their stored settings and registers, once per
 * process, a factory through which the file player gets WMA and MP3 readers. Each destructor stops
 * its output and detaches the input before the members are destroyed. reader_for maps a lower-case
 * extension to one of the decode readers, or gives nullptr.
 */
#include "app/route_components.h"

#include <memory>

#include "audio/chain/file_player.h"

namespace sorvin::app {

namespace {

// The same two settings go to WMIn1, MP3In1 and each reader the factory creates, so they all
// match.
template <typename Reader>
void windows_media_settings(Reader& reader) {
  reader.SetHighPrecision(false);
  reader.SetOutputChannels(TChannelsNumber::cnMonoOrStereo);
}

}  // namespace

void register_file_player_readers() {
  // The static's initializer runs only on the first call, so RegisterReaders is called once
  // however often this is called.
  static const bool registered = [] {
    // Matches are exact, so ".WMA" or ".ogg" gets nullptr.
    TSigDSAudioPlayer::RegisterReaders([](const std::string& extension) -> std::unique_ptr<TAudioFileIn> {
      if (extension == ".wma") {
        auto reader = std::make_unique<TWMIn>();
        windows_media_settings(*reader);
        return reader;
      }
      if (extension == ".mp3") {
        auto reader = std::make_unique<TMP3In>();
        windows_media_settings(*reader);
        return reader;
      }
      return nullptr;
    });
    return true;
  }();
  (void)registered;
}

TCdRouteComponents::TCdRouteComponents() {
  CDIn1.EnableJitterCorrection(false);
  CDIn1.Paranoid(false);
  CDIn1.LockTray(false);
  DSAudioOut.SetDeviceNumber(0);
  DSAudioOut.Calibrate(true);
  DSAudioOut.SetLatency(600);
  DSAudioOut.SpeedFactor(1.0F);
  DSAudioOut.SetInput(&CDIn1);
}

// Stopping first ends the output's run, so nothing reads CDIn1 once the input is cleared.
TCdRouteComponents::~TCdRouteComponents() {
  DSAudioOut.Stop(false);
  DSAudioOut.SetInput(nullptr);
}

// The list must keep eight entries to match kDecodeReaderCount; WMIn1, MP3In1 and VorbisIn1 are
// not in it.
TDecodeRouteComponents::TDecodeRouteComponents()
    : decode_readers_{&TTAIn1, &FLACIn1, &MACIn1, &MPCIn1, &WVIn1, &MP4In1, &AACIn1, &WaveIn1} {
  FLACIn1.CheckMD5Signature(false);
  windows_media_settings(WMIn1);
  windows_media_settings(MP3In1);
  WaveOutPConv.SetWavType(TWavType::wtPCM);
  WaveOutPConv.SetFileMode(TFileOutputMode::foRewrite);
  // The decoded play file is the player's own: it holds an entry of any length.
  WaveOutPConv.AnyLength(true);
}

TDecodeRouteComponents::~TDecodeRouteComponents() {
  WaveOutPConv.Stop(false);
  WaveOutPConv.SetInput(nullptr);
}

// No case folding is done here: ".FLAC" returns nullptr.
TAudioFileIn* TDecodeRouteComponents::reader_for(const std::string& lower_extension) {
  if (lower_extension == ".tta") return &TTAIn1;
  if (lower_extension == ".flac") return &FLACIn1;
  if (lower_extension == ".ape") return &MACIn1;
  if (lower_extension == ".mpc") return &MPCIn1;
  if (lower_extension == ".wv") return &WVIn1;
  if (lower_extension == ".m4a" || lower_extension == ".mp4") return &MP4In1;
  if (lower_extension == ".aac") return &AACIn1;
  return nullptr;
}

}  // namespace sorvin::app

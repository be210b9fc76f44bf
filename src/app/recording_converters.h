// recording_converters.h: the converters of a temporary recording: the WAV reader WaveInRec and one
// writer for each recording target that is not written while recording (TrueAudio, FLAC, Monkey's
// Audio, Musepack, WavPack, WMA), each with its stored settings. The window binds their events.
// Ownership: a member of WindowComponents; the writers go before the reader. Threads: main thread; each
// writer runs on its own worker and reports through the main executor.
#pragma once

#include <array>
#include <memory>
#include <string>

namespace sorvin {
class TAudioFileOut;
class TWaveIn;
class TTTAOut;
class TFLACOut;
class TMACOut;
class TMPCOut;
class TWVOut;
class TWMAOut;
}  // namespace sorvin

namespace sorvin::app {

struct RecordingConverters {
  RecordingConverters();
  ~RecordingConverters();
  RecordingConverters(const RecordingConverters&) = delete;
  RecordingConverters& operator=(const RecordingConverters&) = delete;

  // The writer of a recording extension (".tta", ".flac", ".ape", ".mpc", ".wv", ".wma"); nullptr for
  // any other (".wav" and ".ogg" are written while recording).
  TAudioFileOut* writer(const std::string& extension) const;
  // The six writers in the order above.
  std::array<TAudioFileOut*, 6> writers() const;

  std::unique_ptr<TWaveIn> WaveInRec;  // first: destroyed after the writers that read it
  std::unique_ptr<TTTAOut> TTAOutRec;
  std::unique_ptr<TFLACOut> FLACOutRec;
  std::unique_ptr<TMACOut> MACOutRec;
  std::unique_ptr<TMPCOut> MPCOutRec;
  std::unique_ptr<TWVOut> WVOutRec;
  std::unique_ptr<TWMAOut> WMAOutRec;
};

}  // namespace sorvin::app

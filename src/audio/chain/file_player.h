// file_player.h: TSigDSAudioPlayer, the file player of the playback chain (.wav, .wave, .wma, .mp3).
//
// Usage:
//   TSigDSAudioPlayer player;  player.FileName("a.wav");
//   if (player.Open()) player.Start();     // a stream start downstream; pulls are answered from the file
//   player.CurrentSample(44100);           // lands on that exact frame
// It decodes with the pipeline's readers (TWaveIn; the Windows Media and MP3 readers through a factory
// that the program registers where it links them), so playback and conversion count the same frames.
// It is pulled: each TPinMasterPumpOperation arriving on its output pin from downstream makes it decode
// one block and send it. At the end of the file it sends an end stop; OnProgress (after every block, the
// last one with CurrentSample = SamplesCount) and OnStop run on the main thread. While paused a pull is
// answered with nothing. Open fails quietly (Opened stays False); DurationTime stays readable after Close (a
// new FileName clears it). A damaged file plays what its reader delivers; Damage() then tells what the reader
// met. A file that can no longer be read (cut or overwritten on disk while it plays) ends its stream where the
// read failed, as a file's end does, and Damage() names the file, the read error and what changed.
// Threads: setters, Open, Start, Close, Pause, Resume on the main thread; pulls on the puller's thread
// (the wave-out worker); one mutex serialises them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "audio/pipeline/audio_input.h"
#include "platform/pack/lock_component.h"
#include "platform/pack/pack_events.h"
#include "platform/pack/pins.h"
#include "platform/pack/sig_formats.h"

namespace sorvin {

// Makes the reader for a lower-case extension (".wav"), or nullptr for one it does not know.
using TFileReaderFactory = std::function<std::unique_ptr<TAudioFileIn>(const std::string& extension)>;

class TSigDSAudioPlayer : public TLockComponent {
 public:
  TSigDSAudioPlayer();
  ~TSigDSAudioPlayer() override;

  // The process's reader factory: ".wav" and ".wave" always; a program that links more readers adds them
  // (call at start-up, before any player opens).
  static void RegisterReaders(TFileReaderFactory factory);

  TAudioSourcePin& OutputPin() { return FOutputPin; }
  std::string FileName() const { return Read(FFileName); }
  // A new name closes the open file.
  void FileName(const std::string& value);
  bool Enabled() const { return Read(FEnabled); }
  // False ends a running stream (a plain stop goes downstream).
  void Enabled(bool value);
  bool Open();
  // Enabled := True; sends the stream start when open and not yet started.
  void Start();
  void Close();
  void Pause();
  void Resume();
  bool Paused() const { return Read(FPaused); }
  // Open and started.
  bool Opened() const;
  // Open, and its stream ended at the end of the file (a short file may be delivered whole at once).
  bool PlayedToEnd() const;
  // While the returned lock is held, a pull waits and nothing of the file is read or sent. Main thread;
  // hold it briefly.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> HoldPulls() const { return std::unique_lock(FPlayMutex); }

  std::int64_t CurrentSample() const;
  // Moves to the exact frame (clamped to 0 .. SamplesCount).
  void CurrentSample(std::int64_t frame);
  std::int64_t SamplesCount() const;
  // Frames per second of the file (kept after Close; 0 before an open).
  std::uint32_t SampleRate() const;
  std::int64_t DurationTime() const;  // 100-ns units
  // The damage the reader recorded in the file that played to its end (audio_input.h), kept after Close
  // until the next Open; empty when none.
  std::string Damage() const;
  // The reader's note on that file, kept the same way (a file read whole whose header said less).
  std::string Note() const;
  std::int64_t DSCurrentTime() const;
  // 0 rewinds; otherwise moves to that time (100-ns units).
  void DSCurrentTime(std::int64_t value);
  std::uint32_t BlockFrames() const { return Read(FBlockFrames); }
  void BlockFrames(std::uint32_t value) { Change(FBlockFrames, value < 64 ? 64u : value); }

  void OnProgress(TPackProgressEvent handler);
  void OnStop(TNotifyEvent handler);

 private:
  bool OutputDispatch(TPinOperation& op);
  bool PumpLocked();
  void StopLocked(bool send_stop);
  void CloseLocked();
  std::string ReadFailureText(const std::string& error) const;

  TAudioSourcePin FOutputPin{this};
  std::string FFileName;
  bool FEnabled = true;
  bool FPaused = false;
  std::uint32_t FBlockFrames = 4096;
  TPackProgressEvent FOnProgress;
  TNotifyEvent FOnStop;

  mutable std::recursive_mutex FPlayMutex;  // guards the reader and the stream state below
  std::unique_ptr<TAudioFileIn> FReader;
  TSigWaveFormatExtensible FFormat;
  bool FOpened = false;
  bool FStarted = false;
  bool FEnded = false;
  std::int64_t FPosition = 0;      // frames delivered, from the file's start
  std::int64_t FSamplesCount = 0;  // kept after Close
  std::string FDamage;             // kept after Close
  std::string FNote;               // kept after Close
  std::uint32_t FRate = 0;         // kept after Close
  std::int64_t FOpenedBytes = -1;  // the file's size and time when it was opened
  std::filesystem::file_time_type FOpenedTime{};
};

}  // namespace sorvin

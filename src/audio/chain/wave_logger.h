// wave_logger.h: TSigWaveLogger, the WAV recorder of the recording chain.
//
// Writes the PCM stream of its input pin into a RIFF WAVE file of our own writing: "fmt " as the 18-byte
// PCM record for the standard formats (44,100 / 22,050 / 11,025 / 8,000 Hz, 8 or 16 bits, mono with mask 1
// or 3, stereo with mask 3), else the 40-byte extensible record; one "data" chunk. When a file begins and
// when it ends is the base's rule (common_logger.h). FileMode: fmTruncate replaces the file, fmAppend
// continues after its samples, fmOverride writes over them from CurrentSample. An existing file is only
// appended to or overridden when it is a PCM WAV file of the stream's format that can be opened for
// writing; otherwise the recorder refuses with "Can't open stream : %s ." and leaves it as it was.
// Recordings are never silently lost: every write, the sync at the end and the close are checked ("Can't
// write file : %s ." with the system's error code, the recording stops, the header matches the file); a file
// that cannot be created in a folder that does not exist names that folder; a buffer that would take the file past
// the 4 GiB RIFF limit writes the whole frames that fit and then stops the same way; the header's sizes
// are brought up to date at least once a second, so a killed program leaves a readable file short of at
// most its last second.
// Errors go through Error: OnError (on the thread that met the error) may handle them; otherwise
// EDspException "%s - %u - %x" is raised on that thread (a pack thread reports it to the main thread).
// Compression items cannot be opened here (no audio compression manager): PCM is written.
// Threads: RenderAudio on the delivering thread under the output lock; setters and Close on the main
// thread; OnProgress is delivered on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pack/common_logger.h"
#include "platform/pack/pack_events.h"

namespace sorvin {

enum TSigLoggerFileMode : std::uint8_t { fmTruncate, fmAppend, fmOverride };

// A target format for compression: the bytes of a wave format record (empty: no format).
struct TSigAudioCompressionItem {
  std::vector<std::uint8_t> Format;
  bool operator==(const TSigAudioCompressionItem&) const = default;
};
struct TSigAudioCompression {
  bool Enabled = false;
  std::vector<TSigAudioCompressionItem> Items;
  bool operator==(const TSigAudioCompression&) const = default;
};

class TSigWaveLogger : public TSigCommonLogger {
 public:
  TSigWaveLogger();
  ~TSigWaveLogger() override;

  TSigLoggerFileMode FileMode() const { return Read(FFileMode); }
  void FileMode(TSigLoggerFileMode value) { Change(FFileMode, value); }
  TSigAudioCompression Compression() const { return Read(FAudioCompression); }
  void Compression(const TSigAudioCompression& value) { Change(FAudioCompression, value); }
  void OnError(TDspErrorEvent handler);
  void OnProgress(TDspSignalProgressEvent handler);

  // Stream position of the next write, in frames; writing it matters for fmOverride.
  std::int64_t CurrentSample() const { return Read(FCurrentAudioSample); }
  void CurrentSample(std::int64_t value) { Change(FCurrentAudioSample, value); }
  // Length of the stream in the file, in frames.
  std::int64_t SamplesCount() const { return Read(FLoggedSamples); }
  // Frames written since the file began (whatever the mode).
  std::int64_t WrittenFrames() const { return Read(FWrittenFrames); }
  // 100-ns units; 0 without a stream format or at rate 0.
  std::int64_t CurrentTime() const;
  void CurrentTime(std::int64_t value);
  std::int64_t DurationTime() const;

 protected:
  bool BeginAudio(const TSigWaveFormatExtensible& format) override;
  bool RenderAudio(const TSigAudioBuffer& buffer) override;
  void EndAudio() override;

 private:
  bool CreateFile(const TSigWaveFormatExtensible& format);
  bool OpenExisting(const TSigWaveFormatExtensible& format);
  void AdjustSampleData();
  void ReportPosition();
  // Writes the RIFF and data sizes; false (errno set) when the write failed.
  bool UpdateHeader();
  // Ends the recording after a failed write: the file is cut to its whole frames, the header matched to
  // it and closed; then Error reports it.
  void WriteFailed(int error_code);
  // Closes the file; 0, or the errno of a close that failed.
  int CloseFile();
  // reason: the system's words for code when it is an error number (the unhandled text shows them).
  void Error(const std::string& message, std::uint32_t code, const std::string& reason = {});

  int FFile = -1;
  std::uint32_t FAudioSampleSize = 0;  // block align
  std::int64_t FCurrentAudioSample = 0;
  std::int64_t FLoggedSamples = 0;
  std::int64_t FWrittenFrames = 0;
  std::int64_t FDataOffset = 0;      // file offset of the first sample byte
  std::int64_t FDataSizeOffset = 0;  // file offset of the data chunk's size field
  std::uint64_t FMaxDataBytes = 0;   // whole frames that keep the RIFF sizes within 32 bits
  std::uint32_t FSampleRate = 0;
  std::uint32_t FLastHeaderTick = 0;
  bool FHeaderDirty = false;
  TDspSignalProgressEvent FOnProgress;
  TDspErrorEvent FOnError;
  TSigLoggerFileMode FFileMode = fmTruncate;
  TSigAudioCompression FAudioCompression;
};

}  // namespace sorvin

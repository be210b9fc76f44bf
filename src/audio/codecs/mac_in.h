// mac_in.h: TMACIn, the reader of Monkey's Audio (".ape") files (version 3.98 and later) through
// mac_library.h: 8-bit unsigned, 16 and 24-bit signed PCM, mono or stereo. Size is the PCM it delivers
// (the WAV data bytes); a seek lands on the exact block and reports its real result. Every frame's CRC is
// checked, and damage is recorded (audio_input.h), never passed over: a damaged frame is left out and
// decoding goes on with the next ("MACDll error: invalid checksum: x.ape is damaged at sample N"); a file
// cut short delivers what it holds ("x.ape ends early: N of M samples").
// Tags: the APEv2 tag (UTF-8), else an ID3v1 tag, fill APEv2Tags and CommonTags. Works on the file name
// only (an assigned stream is not used).
// Threads: as every reader (audio_input.h). Failure: "File name is not assigned", EAPEException for a file
// the decoder refuses or whose rate lies outside the pipeline's limits, "The Stream is not opened" when
// read while not busy.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "audio/pipeline/audio_input.h"

namespace sorvin {

class TAPEDecompress;

class TMACIn : public TAudioTaggedFileIn {
 public:
  TMACIn();
  ~TMACIn() override;

  // The decompressor's values; 0 when none exists (they do not open the file).
  std::int64_t GetAverageBitrate();
  std::int64_t GetCurrentBitrate();
  std::int64_t GetCurrentBlock();
  std::int64_t GetCurrentMS();
  std::int64_t GetLengthMS();
  std::int64_t GetTotalBlocks();
  // Opens the file.
  TAPEv2Tags& GetAPEv2Tags();
  // The decoder's information field (1000 to 1030); opens the file; 0 without a decompressor.
  std::int64_t GetInfo(int Field, std::int64_t Param1 = 0);

 protected:
  void OpenFile() override;
  void CloseFile() override;
  std::uint32_t GetTotalTime() override;
  void InitInternal() override;
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
  bool SeekInternal(std::int64_t& SampleNum) override;

 private:
  void read_tags();
  void record_damage();

  std::array<std::uint8_t, 8192> buf{};
  std::unique_ptr<TAPEDecompress> APEDecompress;
  bool exhausted_ = false;
};

}  // namespace sorvin

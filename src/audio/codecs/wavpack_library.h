// wavpack_library.h: the run-time binding of the WavPack library (soname libwavpack.so.1) and the two
// context owners the WavPack reader and writer use: TWavpackDecoder (64-bit stream reader, so files of
// 4 GiB and more work, with an optional ".wvc" correction stream) and TWavpackEncoder (block output into
// the writer's streams). Both read and write through TAudioFileStream objects they borrow.
//
// wavpack_api() loads the library on first use (under LoadLibCS, never unloaded, retried while missing) and
// raises EAudioException "libwavpack.so.1 library could not be loaded" (this library's text has no final
// period). Entry points are checked at each call (CheckFunc): a missing one raises EWavpackException
// 'Function "<name>" not found in WavPack library!'.
// Thread: one thread at a time per context; the binding itself from any thread.
#pragma once

#include <wavpack/wavpack.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/pipeline/audio_exception.h"

namespace sorvin {

class CodecLibrary;
class TAudioFileStream;

inline constexpr const char* kWavpackLibraryName = "libwavpack.so.1";

// The WavPack wrapper's own errors; the pipeline treats them as any other audio error.
class EWavpackException : public EAudioException {
 public:
  using EAudioException::EAudioException;
};

struct WavpackApi {
  decltype(&WavpackOpenFileInputEx64) OpenFileInputEx64 = nullptr;
  decltype(&WavpackGetMode) GetMode = nullptr;
  decltype(&WavpackGetErrorMessage) GetErrorMessage = nullptr;
  decltype(&WavpackGetNumChannels) GetNumChannels = nullptr;
  decltype(&WavpackGetSampleRate) GetSampleRate = nullptr;
  decltype(&WavpackGetBitsPerSample) GetBitsPerSample = nullptr;
  decltype(&WavpackGetNumSamples64) GetNumSamples64 = nullptr;
  decltype(&WavpackGetSampleIndex64) GetSampleIndex64 = nullptr;
  decltype(&WavpackGetTagItem) GetTagItem = nullptr;
  decltype(&WavpackUnpackSamples) UnpackSamples = nullptr;
  decltype(&WavpackSeekSample64) SeekSample64 = nullptr;
  decltype(&WavpackGetNumErrors) GetNumErrors = nullptr;
  decltype(&WavpackCloseFile) CloseFile = nullptr;
  decltype(&WavpackOpenFileOutput) OpenFileOutput = nullptr;
  decltype(&WavpackSetConfiguration64) SetConfiguration64 = nullptr;
  decltype(&WavpackPackInit) PackInit = nullptr;
  decltype(&WavpackPackSamples) PackSamples = nullptr;
  decltype(&WavpackFlushSamples) FlushSamples = nullptr;
  decltype(&WavpackAppendTagItem) AppendTagItem = nullptr;
  decltype(&WavpackWriteTag) WriteTag = nullptr;
  decltype(&WavpackUpdateNumSamples) UpdateNumSamples = nullptr;
};

// Loads the library when needed; its table (entry points may be null), or the "could not be loaded" text.
const WavpackApi& wavpack_api();
// Tests only: the library object, for set_file_name_for_tests (simulating a missing library).
CodecLibrary& wavpack_codec_library();

// The open flags and mode bits the components use (the library's values).
inline constexpr int wvofWVC = OPEN_WVC;
inline constexpr int wvofTags = OPEN_TAGS;

// A decoding context over a stream (and an optional correction stream); closes the context when destroyed.
class TWavpackDecoder {
 public:
  // Raises "AStream is nil!" without a stream, 'Unable to open WavPack-stream! Error: "<text>"' when the
  // library refuses it.
  TWavpackDecoder(TAudioFileStream* AStream, TAudioFileStream* ACorrectionsStream, int Flags, int NormOffset);
  ~TWavpackDecoder();
  TWavpackDecoder(const TWavpackDecoder&) = delete;
  TWavpackDecoder& operator=(const TWavpackDecoder&) = delete;

  int GetMode();
  int GetNumChannels();
  std::uint32_t GetSampleRate();
  int GetBitsPerSample();
  std::int64_t GetNumSamples();  // sample frames; -1 unknown
  // The item's value (UTF-8); empty when absent.
  std::string GetTag(const std::string& Id);
  // Frames delivered into Buffer (room for SampleCount x channels 32-bit samples); 0 at the end.
  std::uint32_t UnpackSamples(std::int32_t* Buffer, std::uint32_t SampleCount);
  bool SeekSample(std::int64_t Sample);
  std::string GetLastError();
  // Blocks the library found damaged (CRC errors, broken block headers) since the context was opened.
  int GetNumErrors();
  // The sample frame the next unpack starts at.
  std::int64_t GetSampleIndex();

 private:
  WavpackContext* FContext = nullptr;
};

// An encoding context writing blocks into a stream (and a correction stream); closes it when destroyed.
class TWavpackEncoder {
 public:
  // Raises "AStream is nil!" without a stream, "Unable to allocate enought memory for WavPack context!".
  TWavpackEncoder(TAudioFileStream* AStream, TAudioFileStream* ACorrectionsStream);
  ~TWavpackEncoder();
  TWavpackEncoder(const TWavpackEncoder&) = delete;
  TWavpackEncoder& operator=(const TWavpackEncoder&) = delete;

  WavpackConfig& Config() { return FConfig; }
  void SetTag(const std::string& Id, const std::string& Value);
  // Configuration (TotalSamples frames, -1 unknown) and packer set-up; true when both succeed.
  bool Init(std::int64_t TotalSamples);
  bool PackSamples(std::int32_t* Buffer, std::uint32_t SampleCount);
  bool FlushSamples();
  // Writes the APEv2 tag, then flushes; true when both succeed.
  bool WriteTags();
  // Writes the count of frames packed into the first block of each stream (so a file whose length was
  // unknown at the start, or a run that stopped early, announces its real length). False when a stream
  // could not be rewritten.
  bool UpdateSampleCount();
  std::string GetLastError();

 private:
  // What the block output callback writes into: one per stream.
  struct BlockSink {
    TAudioFileStream* stream = nullptr;
    std::vector<std::uint8_t> first_block;  // a copy of the first block written, for the sample count
    std::int64_t first_offset = -1;         // its byte offset in the stream
  };
  static int blockout(void* id, void* data, std::int32_t bcount);

  BlockSink FStream;
  BlockSink FCorrectionsStream;
  WavpackContext* FContext = nullptr;
  WavpackConfig FConfig{};
};

}  // namespace sorvin

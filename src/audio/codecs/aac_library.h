// aac_library.h: the run-time binding of FAAD2 (soname libfaad.so.2), the AAC decoder of the raw AAC and
// MP4 readers. Loaded on first use under LoadLibCS, never unloaded; a failed load is retried at the next
// call. faad_api() raises EAudioException "libfaad.so.2 library could not be loaded." while the library
// (or an entry point the readers call) is missing.
// Thread: any; the table never changes once filled.
#pragma once

#include <neaacdec.h>

#include <cstddef>
#include <cstdint>

namespace sorvin {

class CodecLibrary;

inline constexpr const char* kFaadLibraryName = "libfaad.so.2";

struct FaadApi {
  decltype(&NeAACDecOpen) Open = nullptr;
  decltype(&NeAACDecGetCurrentConfiguration) GetCurrentConfiguration = nullptr;
  decltype(&NeAACDecSetConfiguration) SetConfiguration = nullptr;
  decltype(&NeAACDecInit) Init = nullptr;
  decltype(&NeAACDecInit2) Init2 = nullptr;
  decltype(&NeAACDecAudioSpecificConfig) ParseAudioSpecificConfig = nullptr;
  decltype(&NeAACDecDecode) Decode = nullptr;
  decltype(&NeAACDecGetErrorMessage) GetErrorMessage = nullptr;
  decltype(&NeAACDecClose) Close = nullptr;
};

const FaadApi& faad_api();

// Tests only: the library object, for set_file_name_for_tests (simulating a missing library).
CodecLibrary& faad_codec_library();

// A FAAD2 decoder handle, closed when the owner goes.
class FaadDecoder {
 public:
  explicit FaadDecoder(const FaadApi& api) : api_(&api), handle_(api.Open()) {}
  ~FaadDecoder() {
    if (handle_ != nullptr) api_->Close(handle_);
  }
  FaadDecoder(const FaadDecoder&) = delete;
  FaadDecoder& operator=(const FaadDecoder&) = delete;
  NeAACDecHandle get() const { return handle_; }

 private:
  const FaadApi* api_;
  NeAACDecHandle handle_;
};

// FAAD2 hands out a mono stream as two equal channels (so that a parametric-stereo extension found later
// has its place). For a stream that is mono by its own header, and a frame without that extension, this
// keeps the first channel only, in place; returns the bytes left.
std::size_t FaadKeepMono(std::uint8_t* samples, std::size_t bytes, const NeAACDecFrameInfo& info,
                         unsigned bytes_per_sample);

// FAAD2 hands out the channels in the stream's own order (centre first for 3 channels and more); this
// moves each frame's channels, in place, into WAV order by the positions the frame reports.
void FaadToWaveOrder(std::uint8_t* samples, std::size_t bytes, const NeAACDecFrameInfo& info,
                     unsigned bytes_per_sample);

// Bits per sample of the decoder's configured output format (1: 16, 2: 24, 3: 32); raises
// "Unsupported sample format." for any other.
unsigned FaadOutputBits(unsigned char output_format);

}  // namespace sorvin

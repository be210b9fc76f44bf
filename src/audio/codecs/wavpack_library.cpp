/*
 * Loads the WavPack library on demand, checks each entry point when it is called, and connects the
 * library to TAudioFileStream through callbacks. The decoder opens its context with
 * g_stream_reader over streams it borrows. The encoder's context sends each block to blockout,
 * which writes it into a BlockSink (one for the main stream, one for the optional correction
 * stream) and keeps a copy of the first block. After packing, UpdateSampleCount patches that copy
 * and writes it back in place. Config() must be filled before Init, because Init hands FConfig to
 * the library.
 */
#include "audio/codecs/wavpack_library.h"

#include <cstring>
#include <limits>

#include "audio/codecs/library_binding.h"
#include "audio/pipeline/audio_file_stream.h"
#include "platform/libs/codec_library.h"

namespace sorvin {
namespace {

// Missing entry points stay null and are reported by the call that needs them (CheckFunc).
bool bind_all(const CodecLibrary& library, WavpackApi& api) {
  library.bind(api.OpenFileInputEx64, "WavpackOpenFileInputEx64");
  library.bind(api.GetMode, "WavpackGetMode");
  library.bind(api.GetErrorMessage, "WavpackGetErrorMessage");
  library.bind(api.GetNumChannels, "WavpackGetNumChannels");
  library.bind(api.GetSampleRate, "WavpackGetSampleRate");
  library.bind(api.GetBitsPerSample, "WavpackGetBitsPerSample");
  library.bind(api.GetNumSamples64, "WavpackGetNumSamples64");
  library.bind(api.GetSampleIndex64, "WavpackGetSampleIndex64");
  library.bind(api.GetTagItem, "WavpackGetTagItem");
  library.bind(api.UnpackSamples, "WavpackUnpackSamples");
  library.bind(api.SeekSample64, "WavpackSeekSample64");
  library.bind(api.GetNumErrors, "WavpackGetNumErrors");
  library.bind(api.CloseFile, "WavpackCloseFile");
  library.bind(api.OpenFileOutput, "WavpackOpenFileOutput");
  library.bind(api.SetConfiguration64, "WavpackSetConfiguration64");
  library.bind(api.PackInit, "WavpackPackInit");
  library.bind(api.PackSamples, "WavpackPackSamples");
  library.bind(api.FlushSamples, "WavpackFlushSamples");
  library.bind(api.AppendTagItem, "WavpackAppendTagItem");
  library.bind(api.WriteTag, "WavpackWriteTag");
  library.bind(api.UpdateNumSamples, "WavpackUpdateNumSamples");
  return true;
}

LibraryBinding<WavpackApi>& binding() {
  // A function-local static is built on the first call and only once, and C++ makes that
  // construction thread-safe, so nothing is loaded until some caller needs the binding.
  static LibraryBinding<WavpackApi> instance(kWavpackLibraryName, bind_all);
  return instance;
}

// CheckFunc: the library must be loaded and the entry point present.
template <class Fn>
Fn check(Fn function, const char* name) {
  // The load test comes before the null test, so an unloaded library is reported by its name
  // rather than as a missing function.
  if (!binding().library().loaded())
    throw EWavpackException(std::string("WavPack library \"") + kWavpackLibraryName + "\" not loaded!");
  if (function == nullptr) throw EWavpackException(std::string("Function \"") + name + "\" not found in WavPack library!");
  return function;
}
// The name is turned into a string with a "Wavpack" prefix so it matches the symbol bound in
// bind_all; WV_CALL(GetNumSamples64) checks wavpack_api().GetNumSamples64 and reports
// "WavpackGetNumSamples64".
#define WV_CALL(name) check(wavpack_api().name, "Wavpack" #name)

TAudioFileStream* as_stream(void* id) { return static_cast<TAudioFileStream*>(id); }

// The 64-bit stream reader over TAudioFileStream; every exception becomes the library's failure value.
std::int32_t read_bytes(void* id, void* data, std::int32_t bcount) {
  // A negative count is refused before the cast, where -1 would become a huge size_t.
  if (id == nullptr || bcount < 0) return -1;
  try {
    // Read may return fewer bytes than asked at the end of the file; that count is at most bcount,
    // so it fits back into int32.
    return static_cast<std::int32_t>(as_stream(id)->Read(data, static_cast<std::size_t>(bcount)));
  } catch (const std::exception&) {
    return -1;
  }
}
std::int32_t write_bytes(void* id, void* data, std::int32_t bcount) {
  if (id == nullptr || bcount < 0) return -1;
  try {
    return static_cast<std::int32_t>(as_stream(id)->Write(data, static_cast<std::size_t>(bcount)));
  } catch (const std::exception&) {
    return -1;
  }
}
std::int64_t get_pos(void* id) {
  // Position errors have nowhere else to go, so a null id or an exception both report 0.
  if (id == nullptr) return 0;
  try {
    return as_stream(id)->Position();
  } catch (const std::exception&) {
    return 0;
  }
}
int set_pos_abs(void* id, std::int64_t pos) {
  if (id == nullptr || pos < 0) return -1;
  try {
    as_stream(id)->Seek(pos, SeekOrigin::soBeginning);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}
int set_pos_rel(void* id, std::int64_t delta, int mode) {
  if (id == nullptr) return -1;
  try {
    // Any mode other than SEEK_CUR or SEEK_END is treated as a seek from the start.
    const SeekOrigin origin = mode == SEEK_CUR ? SeekOrigin::soCurrent
                              : mode == SEEK_END ? SeekOrigin::soEnd
                                                 : SeekOrigin::soBeginning;
    TAudioFileStream& stream = *as_stream(id);
    // The target position is worked out first so a seek before the start fails without moving; at
    // Position 10 with delta -20 the target is -10, and the callback returns -1.
    const std::int64_t base = origin == SeekOrigin::soCurrent ? stream.Position()
                              : origin == SeekOrigin::soEnd   ? stream.Size()
                                                              : 0;
    if (base + delta < 0) return -1;
    stream.Seek(delta, origin);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}
// This acts like ungetc by moving back one byte: it assumes c is the byte just read and never
// writes c. At position 0 there is nothing to step back over, so it fails.
int push_back_byte(void* id, int c) {
  if (id == nullptr) return -1;
  try {
    TAudioFileStream& stream = *as_stream(id);
    if (stream.Position() == 0) return -1;
    stream.Seek(-1, SeekOrigin::soCurrent);
    return c;
  } catch (const std::exception&) {
    return -1;
  }
}
std::int64_t get_length(void* id) {
  if (id == nullptr) return 0;
  try {
    return as_stream(id)->Size();
  } catch (const std::exception&) {
    return 0;
  }
}
int can_seek(void* id) { return id == nullptr ? 0 : 1; }  // our file streams always seek
int truncate_here(void* id) {
  if (id == nullptr) return -1;
  try {
    TAudioFileStream& stream = *as_stream(id);
    // Truncation happens at the current position: everything from there to the end is dropped.
    stream.SetSize(stream.Position());
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}
int close_stream(void*) { return 0; }  // the components own (or borrow) their streams

// Aggregate initialisation fills the fields in declaration order, so these callbacks must stay in
// the order WavpackStreamReader64 lists its members.
WavpackStreamReader64 g_stream_reader = {read_bytes, write_bytes,  get_pos,    set_pos_abs,   set_pos_rel,
                                         push_back_byte, get_length, can_seek, truncate_here, close_stream};

// Returns an empty string when there is no context or the library returns no message.
std::string error_text(WavpackContext* context) {
  if (context == nullptr) return {};
  const char* text = WV_CALL(GetErrorMessage)(context);
  return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

const WavpackApi& wavpack_api() {
  return binding().require(std::string(kWavpackLibraryName) + " library could not be loaded");
}

CodecLibrary& wavpack_codec_library() { return binding().library(); }

// ---- TWavpackDecoder -----------------------------------------------------------------------------

TWavpackDecoder::TWavpackDecoder(TAudioFileStream* AStream, TAudioFileStream* ACorrectionsStream, int Flags,
                                 int NormOffset) {
  if (AStream == nullptr) throw EWavpackException("AStream is nil!");
  char error[128] = {};  // the library writes at most 80 characters
  FContext = WV_CALL(OpenFileInputEx64)(&g_stream_reader, AStream, ACorrectionsStream, error, Flags, NormOffset);
  if (FContext == nullptr)
    throw EWavpackException(std::string("Unable to open WavPack-stream! Error: \"") + error + "\"");
}

TWavpackDecoder::~TWavpackDecoder() {
  // CloseFile is tested directly instead of through WV_CALL, so a missing entry point does not
  // throw from a destructor.
  if (FContext != nullptr && wavpack_api().CloseFile != nullptr) wavpack_api().CloseFile(FContext);
}

int TWavpackDecoder::GetMode() { return WV_CALL(GetMode)(FContext); }
int TWavpackDecoder::GetNumChannels() { return WV_CALL(GetNumChannels)(FContext); }
std::uint32_t TWavpackDecoder::GetSampleRate() { return WV_CALL(GetSampleRate)(FContext); }
int TWavpackDecoder::GetBitsPerSample() { return WV_CALL(GetBitsPerSample)(FContext); }
std::int64_t TWavpackDecoder::GetNumSamples() { return WV_CALL(GetNumSamples64)(FContext); }

std::string TWavpackDecoder::GetTag(const std::string& Id) {
  auto get = WV_CALL(GetTagItem);
  // The first call, with no buffer, only measures the value. The second gets room for a
  // terminator: for a 4-byte value "Rock" the buffer is 5 zeroed bytes.
  const int length = get(FContext, Id.c_str(), nullptr, 0);
  if (length < 1) return {};
  std::vector<char> value(static_cast<std::size_t>(length) + 1, '\0');
  get(FContext, Id.c_str(), value.data(), length + 1);
  // Building the string from data() stops at the first NUL byte.
  return std::string(value.data());
}

std::uint32_t TWavpackDecoder::UnpackSamples(std::int32_t* Buffer, std::uint32_t SampleCount) {
  return WV_CALL(UnpackSamples)(FContext, Buffer, SampleCount);
}

bool TWavpackDecoder::SeekSample(std::int64_t Sample) { return WV_CALL(SeekSample64)(FContext, Sample) != 0; }

std::string TWavpackDecoder::GetLastError() { return error_text(FContext); }

int TWavpackDecoder::GetNumErrors() { return WV_CALL(GetNumErrors)(FContext); }

std::int64_t TWavpackDecoder::GetSampleIndex() { return WV_CALL(GetSampleIndex64)(FContext); }

// ---- TWavpackEncoder -----------------------------------------------------------------------------

TWavpackEncoder::TWavpackEncoder(TAudioFileStream* AStream, TAudioFileStream* ACorrectionsStream) {
  if (AStream == nullptr) throw EWavpackException("AStream is nil!");
  FStream.stream = AStream;
  FCorrectionsStream.stream = ACorrectionsStream;
  // Each sink's address is the callback id. The members live as long as the encoder, and copying
  // is deleted, so those addresses stay valid. No correction sink is passed when there is no
  // correction stream.
  FContext = WV_CALL(OpenFileOutput)(blockout, &FStream, ACorrectionsStream != nullptr ? &FCorrectionsStream : nullptr);
  if (FContext == nullptr) throw EWavpackException("Unable to allocate enought memory for WavPack context!");
}

TWavpackEncoder::~TWavpackEncoder() {
  if (FContext != nullptr && wavpack_api().CloseFile != nullptr) wavpack_api().CloseFile(FContext);
}

int TWavpackEncoder::blockout(void* id, void* data, std::int32_t bcount) {
  auto* sink = static_cast<BlockSink*>(id);
  // A return of 0 tells the library the write failed, so bad arguments and exceptions both stop
  // packing.
  if (sink == nullptr || sink->stream == nullptr || bcount < 0) return 0;
  try {
    // first_offset stays negative until the first block, so only that block's position and bytes
    // are recorded.
    if (sink->first_offset < 0) {
      sink->first_offset = sink->stream->Position();
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      sink->first_block.assign(bytes, bytes + bcount);
    }
    // Success is reported only when every byte of the block was written.
    return sink->stream->Write(data, static_cast<std::size_t>(bcount)) == static_cast<std::size_t>(bcount) ? 1 : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

void TWavpackEncoder::SetTag(const std::string& Id, const std::string& Value) {
  WV_CALL(AppendTagItem)(FContext, Id.c_str(), Value.data(), static_cast<int>(Value.size()));
}

bool TWavpackEncoder::Init(std::int64_t TotalSamples) {
  // If configuration fails, PackInit is never called and Init returns false.
  if (WV_CALL(SetConfiguration64)(FContext, &FConfig, TotalSamples, nullptr) == 0) return false;
  return WV_CALL(PackInit)(FContext) != 0;
}

bool TWavpackEncoder::PackSamples(std::int32_t* Buffer, std::uint32_t SampleCount) {
  return WV_CALL(PackSamples)(FContext, Buffer, SampleCount) != 0;
}

bool TWavpackEncoder::FlushSamples() { return WV_CALL(FlushSamples)(FContext) != 0; }

// Because of the short-circuit, the flush runs only if the tag was written.
bool TWavpackEncoder::WriteTags() { return WV_CALL(WriteTag)(FContext) != 0 && FlushSamples(); }

bool TWavpackEncoder::UpdateSampleCount() {
  auto update = WV_CALL(UpdateNumSamples);
  bool ok = true;
  // For each sink, the library patches the saved copy of the first block in memory. The copy is
  // then written back over the original and the position is returned to the end, so later writes
  // carry on from there.
  for (BlockSink* sink : {&FStream, &FCorrectionsStream}) {
    // A sink with no stream, or one that never received a block, is skipped.
    if (sink->stream == nullptr || sink->first_offset < 0 || sink->first_block.empty()) continue;
    update(FContext, sink->first_block.data());
    try {
      const std::int64_t end = sink->stream->Position();
      sink->stream->Seek(sink->first_offset, SeekOrigin::soBeginning);
      sink->stream->WriteBuffer(sink->first_block.data(), sink->first_block.size());
      sink->stream->Seek(end, SeekOrigin::soBeginning);
    } catch (const std::exception&) {
      // A failed rewrite marks the result false but still lets the other sink be updated.
      ok = false;
    }
  }
  return ok;
}

std::string TWavpackEncoder::GetLastError() { return error_text(FContext); }

}  // namespace sorvin

#include "audio/codecs/mpc_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/codecs/mpc_library.h"
#include "audio/pipeline/audio_file_stream.h"

namespace sorvin {
namespace {

// The entry-point check before every library call.
template <class Fn>
Fn check(Fn function, const char* name) {
  if (function == nullptr)
    throw EMPCDecException(std::string("Function \"") + name + "\" not found in MPC decoding library!");
  return function;
}

const MpcApi& bound_api() {
  try {
    return mpc_api();
  } catch (const EAudioException&) {
    throw EMPCDecException(std::string("MPC decoding library \"") + kMpcLibraryName + "\" not loaded!");
  }
}

TAudioFileStream& stream_of(mpc_reader* reader) { return *static_cast<TAudioFileStream*>(reader->data); }

// A frame that decodes to no samples (the start of a gapless stream) is passed over; the library consumes
// input on every call, so a bound on such frames in a row only guards against a damaged stream.
constexpr int kMaxEmptyFrames = 64;

}  // namespace

TMPCDecoder::TMPCDecoder(TAudioFileStream& AStream) : FStream(&AStream), api_(bound_api()) {
  FReader.read = ReadCB;
  FReader.seek = SeekCB;
  FReader.tell = TellCB;
  FReader.get_size = GetSizeCB;
  FReader.canseek = CanSeekCB;
  FReader.data = FStream;
  // Reading the stream information is opening the demuxer (it reads the header of either version).
  FInstance = check(api_.demux_init, "mpc_demux_init")(&FReader);
  if (FInstance == nullptr) throw EMPCDecException("Unable to read stream info!");
  check(api_.demux_get_info, "mpc_demux_get_info")(FInstance, &FStreamInfo);
  const auto refuse = [this](const std::string& why) {
    api_.demux_exit(FInstance);
    FInstance = nullptr;
    throw EMPCDecException("Unable to read stream info!" + why);
  };
  if (FStreamInfo.channels == 0 || FStreamInfo.sample_freq == 0) refuse("");
  if (FStreamInfo.channels > 2)
    refuse(" (the header gives " + std::to_string(FStreamInfo.channels) + " channels: Musepack holds 1 or 2)");
  num_samples_ = check(api_.streaminfo_get_length_samples, "mpc_streaminfo_get_length_samples")(&FStreamInfo);
  // Even a silent frame of 1,152 samples takes some bits: a length beyond one frame per bit of the file
  // is a damaged header, which would otherwise size the whole delivery.
  const std::int64_t file_bytes = AStream.Size();
  if (file_bytes > 0 && num_samples_ / MPC_FRAME_LENGTH > file_bytes * 8)
    refuse(" (the header gives " + std::to_string(num_samples_) + " samples for a file of " + std::to_string(file_bytes) +
           " bytes)");
}

TMPCDecoder::~TMPCDecoder() {
  if (FInstance != nullptr && api_.demux_exit != nullptr) api_.demux_exit(FInstance);
}

unsigned TMPCDecoder::AverageBitrate() const {
  return static_cast<unsigned>(std::lround(FStreamInfo.average_bitrate / 1000.0));
}

int TMPCDecoder::Decode(float* Buffer) {
  auto decode = check(api_.demux_decode, "mpc_demux_decode");
  for (int empty = 0; empty < kMaxEmptyFrames; ++empty) {
    mpc_frame_info frame{};
    frame.buffer = Buffer;
    if (decode(FInstance, &frame) != MPC_STATUS_OK) return -1;
    if (frame.bits == -1) return 0;
    if (frame.samples > 0) return static_cast<int>(frame.samples);
  }
  return -1;
}

bool TMPCDecoder::Seek(std::int64_t Sample) {
  if (Sample < 0) return false;
  return check(api_.demux_seek_sample, "mpc_demux_seek_sample")(FInstance, static_cast<mpc_uint64_t>(Sample)) ==
         MPC_STATUS_OK;
}

// ---- reader record (the library reads the stream through these) -------------------------------------

mpc_int32_t TMPCDecoder::ReadCB(mpc_reader* reader, void* ptr, mpc_int32_t size) {
  if (reader->data == nullptr || size < 0) return -1;
  try {
    return static_cast<mpc_int32_t>(stream_of(reader).Read(ptr, static_cast<std::size_t>(size)));
  } catch (const EAudioException&) {
    return -1;
  }
}

mpc_bool_t TMPCDecoder::SeekCB(mpc_reader* reader, mpc_int32_t offset) {
  if (reader->data == nullptr || offset < 0) return MPC_FALSE;
  try {
    return stream_of(reader).Seek(offset, SeekOrigin::soBeginning) == offset ? MPC_TRUE : MPC_FALSE;
  } catch (const EAudioException&) {
    return MPC_FALSE;
  }
}

mpc_int32_t TMPCDecoder::TellCB(mpc_reader* reader) {
  if (reader->data == nullptr) return -1;
  try {
    return static_cast<mpc_int32_t>(stream_of(reader).Position());
  } catch (const EAudioException&) {
    return -1;
  }
}

mpc_int32_t TMPCDecoder::GetSizeCB(mpc_reader* reader) {
  if (reader->data == nullptr) return -1;
  try {
    const std::int64_t size = stream_of(reader).Size();
    // The record's sizes are 32-bit: a larger file reads as its first 2 GiB.
    return static_cast<mpc_int32_t>(std::min<std::int64_t>(size, 0x7FFFFFFF));
  } catch (const EAudioException&) {
    return -1;
  }
}

mpc_bool_t TMPCDecoder::CanSeekCB(mpc_reader* reader) { return reader->data != nullptr ? MPC_TRUE : MPC_FALSE; }

}  // namespace sorvin

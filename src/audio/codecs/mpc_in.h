// mpc_in.h: TMPCIn, the reader of Musepack files (SV7 and SV8) through libmpcdec (bound at run time, see
// mpc_library.h), delivering integer PCM of the width OutBitsPerSample chooses (8, 16, 24 or 32 bits,
// whatever the file's own precision). The file's APEv2 tag fills the common tags.
//
// Size: the stream's sample count times the frame size (exact), or -1 when the stream does not know it.
// Threads: as every reader (audio_input.h); the library's reader callbacks run inside its calls on the
// thread that reads or seeks, under the data lock.
// Failure: "libmpcdec.so.6 library could not be loaded." at every open while the library is missing; a file
// that is not Musepack raises "Unable to read stream info!" from OpenFile (Valid() then reads false), with
// the field when its header announces what the format cannot hold. A frame that does not decode ends the
// data there: what was decoded before it is delivered, then the delivery ends with the damage recorded
// (audio_input.h): "Musepack stream is damaged at sample N", or "Musepack stream ends early: N of M samples" for a stream that stops
// before its stated length or before its end packet (a cut SV8 file): the run ends as an error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/codecs/detail/pcm_bytes.h"
#include "audio/pipeline/audio_input.h"

namespace sorvin {

class TMPCDecoder;
class TAPEv2Tags;

using TMPCInBuffer = codecs::detail::PcmBytes;

class TMPCIn : public TAudioTaggedFileIn {
 public:
  TMPCIn();
  ~TMPCIn() override;

  std::uint32_t OutBitsPerSample() const { return out_bits_; }
  // Only while the file is not open: 8 for V <= 7, V rounded up to a multiple of 8 up to 32, else 32.
  void OutBitsPerSample(std::uint32_t V);
  // Open the file first.
  const TAPEv2Tags& APEv2Tags();
  unsigned AverageBitrate();

  // "OutBitsPerSample" plus the base properties.
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  void OpenFile() override;
  void CloseFile() override;
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
  bool SeekInternal(std::int64_t& SampleNum) override;

 private:
  // Appends `count` decoded floats converted to FBPS-bit PCM.
  void append_converted(const float* samples, int count);
  // Raises the damage the last call found (after it delivered what was decoded before it) as EAudioDamage
  // (GetData records it); the delivery then ends (later calls deliver nothing).
  [[noreturn]] void report_damage();

  std::unique_ptr<TMPCDecoder> FDecoder;
  TMPCInBuffer FBuffer;      // the PCM handed out by the last call
  TMPCInBuffer FBufferRest;  // decoded bytes the last call did not hand out
  std::uint32_t out_bits_ = 16;
  bool stream_complete_ = true;  // an SV8 file ends with its stream-end packet (false: it is cut)
  std::string pending_damage_;   // found by the last call, raised by the next
  bool damage_reported_ = false; // until the next open or seek
};

// The sample conversions of the reader (tested on their own): a float in -1 ... 1 to the PCM value of the
// given width (8-bit unsigned, wider signed; 24-bit as the low 24 bits of the result).
std::int32_t MpcFloatToPcm(float x, int bits);
// `count` floats converted as MpcFloatToPcm does, stored little-endian in bits / 8 bytes each.
void MpcFloatsToPcm(const float* samples, int count, int bits, std::uint8_t* out);

}  // namespace sorvin

// wv_in.h: TWVIn, the reader of WavPack (".wv") files through libwavpack (bound at run time, see
// wavpack_library.h), with the correction file (".wvc" beside it, or an assigned stream) when a file is
// hybrid: with it the decode is lossless, without it the file still decodes (lossy).
//
// Delivery: 8-bit unsigned, 16/24/32-bit signed; float files as 32-bit integers (and, were the library to
// report another width, narrowed to it). Widths that are not whole bytes are delivered in the next whole
// byte width, as the library hands them over. Size: exact, or -1 when the file does not know its length.
// Tags: the APEv2 items (CommonTags from them) or, for a file with an ID3v1 tag, that tag (CommonTags from
// it); the "Cuesheet" item as Cuesheet().
//
// Threads: as every reader (audio_input.h). Failure: "libwavpack.so.1 library could not be loaded" at every
// open while the library is missing; "File name is not assigned"; 'Unable to open WavPack-stream! Error:
// "<text>"' (EWavpackException) for a file the library refuses (the file is closed again), and one naming
// the field for a header the format cannot hold; a damaged block or a cut end stops the data there: what
// was delivered before the call that met it stays delivered, and the delivery ends with the damage
// recorded (audio_input.h) as "WavPack stream is damaged at sample N (...)" or "WavPack stream ends early:
// N of M samples": the run ends as an error. A hybrid file without its correction file decodes lossy without an error;
// a correction file that does not check out (cut short, damaged, made for another file, refused by the library)
// is damage at the first sample it does not fit: "WavPack stream is damaged at sample N (its correction file
// x.wvc does not check out from there: ...)"; where the open finds it, ForeseenDamage tells it, and the
// delivery stops exactly there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/pipeline/audio_input.h"

namespace sorvin {

class TWavpackDecoder;

class TWVIn : public TAudioTaggedFileIn {
 public:
  TWVIn();
  ~TWVIn() override;

  // Borrowed; ignored while busy. nullptr returns to the ".wvc" file beside the audio file.
  void SetCorrectionsStream(TAudioFileStream* Value);
  // Each opens the file first.
  std::string Cuesheet();
  bool Hybrid();
  bool Lossless();
  bool float_source() override;
  TId3v1Tags& Id3v1Tags();
  TAPEv2Tags& APEv2Tags();

 protected:
  void OpenFile() override;
  void CloseFile() override;
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
  bool SeekInternal(std::int64_t& SampleNum) override;

 private:
  void read_tags(int mode);
  // Raises the damage a delivery met as EAudioDamage (GetData records it); the delivery then ends (later
  // calls deliver nothing).
  [[noreturn]] void report_damage(const std::string& text);
  // Finds where the correction stream the decoder uses stops fitting the file (correction_fault_): its
  // blocks, and the check of its first block.
  void check_corrections();
  std::string correction_damage(std::int64_t at) const;
  std::string ForeseenDamageInternal() override;

  bool FCorrectionsStreamAssigned = false;
  TAudioFileStream* FCorrectionsStream = nullptr;  // own_corrections_ or a borrowed one
  std::unique_ptr<TAudioFileStream> own_corrections_;
  std::unique_ptr<TWavpackDecoder> FDecoder;
  std::vector<std::int32_t> FBuffer;  // the decoded block (float samples are narrowed in place)
  std::vector<std::uint8_t> FPcm;     // the decoded block's integer samples packed to the delivered width
  bool FHybrid = false;
  bool FLossless = false;
  bool FFloat = false;
  std::string FCueSheet;
  bool damage_reported_ = false;  // until the next open or seek
  std::int64_t correction_fault_ = -1;  // the first sample the correction stream does not fit; -1 none known
};

}  // namespace sorvin

// flac_in.h: TFLACIn, the reader of FLAC files through libFLAC's stream decoder (bound at run time, see
// flac_library.h). The decoder reads through the reader's own file stream (callbacks), never a file name.
//
// Delivery: 8-bit streams as unsigned bytes (128 = silence), 16/24/32-bit as signed little-endian. A stream
// whose width is not a whole number of bytes (12, 20 bits, ...) is delivered left-justified in the next
// whole byte width (12 -> 16, 20 -> 24), so the pipeline always gets a width it can handle.
// Size: exact PCM bytes from the stream information, or -1 when the file does not know its length.
// Seeking lands on the exact sample requested, whatever block was delivered before.
//
// Threads: as every reader (audio_input.h): any thread, OpenFile/CloseFile under OpenCS, data under DataCS;
// the decoder's callbacks run inside the library calls of that thread.
// Failure: the library missing raises "libFLAC.so.12 library could not be loaded." at every open; a file
// whose metadata cannot be read is not Valid (no raise); stream information outside the pipeline's limits
// raises from the open, naming the field. Damaged frames are left out as libFLAC resynchronises (never
// replaced by silence) and recorded once (audio_input.h): "Sinc lost or corrupt data: x.flac is damaged at
// sample N"; a file that stops before its stream information's length records "x.flac ends early: N of M
// samples". A read error raises "Error reading FLAC file: <reason>"; a seek that failed while busy makes the
// next read raise "Seek failed: sample N of x.flac cannot be reached".
#pragma once

#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/pipeline/audio_input.h"

namespace sorvin {

class TVorbisTags;
struct FlacApi;

class TFLACIn : public TAudioTaggedFileIn {
 public:
  TFLACIn();
  ~TFLACIn() override;

  bool CheckMD5Signature() const { return FCheckMD5Signature; }
  void CheckMD5Signature(bool value) { FCheckMD5Signature = value; }
  // The MD5 check's result, known after the file was closed (true when not asked for).
  bool IsMD5SignatureValid() const { return FSignatureValid; }
  // Opens the file, then gives its comments.
  const TVorbisTags& VorbisComments();

  // "CheckMD5Signature" plus the base properties.
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  void OpenFile() override;
  void CloseFile() override;
  void GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) override;
  bool SeekInternal(std::int64_t& SampleNum) override;

 private:
  static FLAC__StreamDecoderReadStatus DecReadCBFunc(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                     size_t* bytes, void* client_data);
  static FLAC__StreamDecoderSeekStatus DecSeekCBFunc(const FLAC__StreamDecoder*, FLAC__uint64 offset,
                                                     void* client_data);
  static FLAC__StreamDecoderTellStatus DecTellCBFunc(const FLAC__StreamDecoder*, FLAC__uint64* offset,
                                                     void* client_data);
  static FLAC__StreamDecoderLengthStatus DecLengthCBFunc(const FLAC__StreamDecoder*, FLAC__uint64* length,
                                                         void* client_data);
  static FLAC__bool DecEOFCBFunc(const FLAC__StreamDecoder*, void* client_data);
  static FLAC__StreamDecoderWriteStatus DecWriteCBFunc(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                       const FLAC__int32* const buffer[], void* client_data);
  static void DecMetadataCBProc(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block,
                                void* client_data);
  static void DecErrorCBProc(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client_data);

  void read_comments(const FLAC__StreamMetadata_VorbisComment& comment);
  // Decodes until one audio block arrived or the stream ended; whether a block arrived.
  bool decode_next_block();
  void record_damage();
  void release_decoder();

  struct DecoderDeleter {
    const FlacApi* api;
    void operator()(FLAC__StreamDecoder* decoder) const;
  };

  bool EndOfMetadata = false;
  std::unique_ptr<TVorbisTags> FComments;
  std::vector<std::uint8_t> Buff;  // the current block in the pipeline's PCM form; only grows
  std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> _decoder{nullptr, DecoderDeleter{nullptr}};
  std::int32_t FBlockSize = 0;       // frames in the last block delivered (0 before the first)
  std::uint32_t BytesPerBlock = 0;   // bytes of PCM in that block
  std::uint32_t MinFrameSize = 0;
  std::uint32_t stream_bits_ = 0;    // the stream's own sample width; FBPS is it rounded up to whole bytes
  bool FCheckMD5Signature = false;
  bool FSignatureValid = false;
  bool block_arrived_ = false;       // the write callback delivered a block during the last library call
  bool decode_error_ = false;        // the error callback fired during the last library call
  bool damaged_frame_ = false;       // the frame libFLAC writes next failed its CRC (and is zero-filled)
  bool after_damage_ = false;        // no block with real samples came since the last damage
  bool pending_block_ = false;       // the block a seek delivered waits in Buff for the next read
  std::int64_t next_sample_ = 0;     // the stream sample after the last block delivered
  std::int64_t damage_at_ = -1;      // where frames went missing, until the next block shows it is damage
  std::int64_t stream_total_ = 0;    // the stream information's sample count (0 unknown)
  std::int64_t seek_failed_at_ = -1; // the target of a seek that failed while busy (-1 none)
  std::string read_failure_;         // the stream's text for a read that failed inside the library
};

}  // namespace sorvin

// mac_library.h: the Monkey's Audio binding of the reader and writer, kept in-process: TAPEDecompress
// (our own header reader for the information fields, FFmpeg's ape decoder with its CRC check on for the
// samples) and TAPECompress (our own encoder of the 3.99 layout), with the library's error codes, texts and
// handle-style calls. There is no outside library to load.
// Ownership: each owns the file it works on (by name, as the library did). Threads: one at a time.
// Failure: EAPEException "MACDll error: <text of the code>"; a reason from the system follows in brackets.
// Damaged frames (a bad CRC) are left out as the decoder goes on with the next frame, and a file cut short
// delivers the frames before the cut: Damage() tells which was met.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "audio/pipeline/audio_file_stream.h"

namespace sorvin {

namespace media {
class ApeEncoder;
class FfmpegAudioFile;
struct ApeHeader;
struct MediaDamage;
}  // namespace media
class TAudioStream;

std::string macErrorExplanation(int code);

class EAPEException : public std::runtime_error {
 public:
  explicit EAPEException(int code, const std::string& reason = {});
  int ErrorCode() const { return code_; }

 private:
  int code_;
};

class TAPEDecompress {
 public:
  // Opens and checks the header; raises EAPEException.
  explicit TAPEDecompress(const std::string& Filename);
  ~TAPEDecompress();

  // Up to Blocks sample frames into Buffer; BlocksRetrieved 0 at the end. A read error of the file raises
  // as the file stream raised it.
  void GetData(std::uint8_t* Buffer, std::int32_t Blocks, std::int32_t& BlocksRetrieved);
  // The damage met by the frames decoded so far (block numbers from the file's start).
  const media::MediaDamage& Damage() const;
  // Moves to the block; false when the decoder cannot seek there.
  bool Seek(std::int64_t BlockOffset);
  // Fields 1000 to 1030 (the file's information) and 2000 to 2005 (the decoder's progress).
  std::int64_t GetInfo(int Field, std::int64_t Param1 = 0, std::int64_t Param2 = 0);

  std::int64_t InfoSampleRate() { return GetInfo(1003); }
  std::int64_t InfoBitsPerSample() { return GetInfo(1004); }
  std::int64_t InfoChannels() { return GetInfo(1006); }
  std::int64_t InfoWavDataBytes() { return GetInfo(1013); }
  std::int64_t InfoWavTotalBytes() { return GetInfo(1014); }
  std::int64_t CurrentBlock() { return GetInfo(2000); }
  std::int64_t CurrentMS() { return GetInfo(2001); }
  std::int64_t TotalBlocks() { return GetInfo(2002); }
  std::int64_t LengthMS() { return GetInfo(2003); }
  std::int64_t CurrentBitrate() { return GetInfo(2004); }
  std::int64_t AverageBitrate() { return GetInfo(2005); }

 private:
  std::string FFilename;
  std::unique_ptr<TAudioFileStream> stream_;
  std::unique_ptr<TAudioStream> adapter_;
  std::unique_ptr<media::ApeHeader> header_;
  std::unique_ptr<media::FfmpegAudioFile> decoder_;
  const std::uint8_t* pending_ = nullptr;  // decoded bytes not yet handed out
  std::size_t pending_bytes_ = 0;
  std::int64_t current_block_ = 0;
  std::int64_t cut_block_ = -1;  // the first block of the frame a cut file ends inside (-1 none)
  bool in_pieces_ = false;       // the decoder hands out that frame's pieces
};

class TAPECompress {
 public:
  TAPECompress();
  ~TAPECompress();

  // Creates the file and starts the encoder; returns 0 or the error code (the file is not created for a
  // format the encoder refuses).
  int Start(const std::string& OutputFilename, std::uint32_t SampleRate, std::uint16_t BitsPerSample,
            std::uint16_t Channels, std::int64_t MaxAudioBytes, int CompressionLevel);
  // Hands PCM to the encoder; 0 or the error code (1001 for a failed write).
  int AddData(const std::uint8_t* Data, std::size_t Bytes);
  // Finishes the file; 0 or the error code. Blocks() tells how many were written.
  int Finish();
  std::int64_t Blocks() const { return blocks_; }
  // The reason of the last failure (the system's text), empty when none.
  const std::string& LastReason() const { return reason_; }
  TAudioFileStream* Stream() const { return stream_.get(); }
  // Closes the file; empty, or the system's text when the close failed (a write the disk reports only
  // there).
  std::string Close();

 private:
  std::unique_ptr<TAudioFileStream> stream_;
  std::unique_ptr<TAudioStream> adapter_;
  std::unique_ptr<media::ApeEncoder> encoder_;
  std::int64_t blocks_ = 0;
  std::string reason_;
};

}  // namespace sorvin

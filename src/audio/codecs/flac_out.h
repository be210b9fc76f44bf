// flac_out.h: TFLACOut, the writer of FLAC files through libFLAC's stream encoder (bound at run time, see
// flac_library.h). The encoder writes through the writer's file stream (callbacks); the Vorbis-comment
// block the library writes is replaced by the writer's own, built from Tags (vendor "VENDOR=Hacked").
//
// Input: 8-bit unsigned, 16/24/32-bit signed PCM of any channel count the library takes (1 to 8).
// Threads: Prepare, DoOutput and Done run on the output's worker; the setters on the main thread while idle.
// Failure (EAudioException): "libFLAC.so.12 library could not be loaded.", "File name is not assigned.",
// "Failed to initialize FLAC encoder." and the reason: a width, channel count or sample rate FLAC cannot
// take, or a setting out of its range, named with its range (both found before the file is made; a level
// above 8 is no such setting: it uses level 8), or a
// refusal of the library; "Failed to encode data." (a block, or the final flush in Done, that could not
// be written).
#pragma once

#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/pipeline/audio_output.h"

namespace sorvin {

class TVorbisTags;
struct FlacApi;

class TFLACOut : public TAudioFileOut {
 public:
  TFLACOut();
  ~TFLACOut() override;

  bool Verify() const { return FVerify; }
  void Verify(bool value) { FVerify = value; }
  std::uint16_t BlockSize() const { return FBlockSize; }  // sample frames per block
  void BlockSize(std::uint16_t value) { FBlockSize = value; }
  bool BestModelSearch() const { return FBestModelSearch; }
  void BestModelSearch(bool value);
  bool EnableMidSideStereo() const { return FEnableMidSideStereo; }
  void EnableMidSideStereo(bool value) { FEnableMidSideStereo = value; }
  bool EnableLooseMidSideStereo() const { return FEnableLooseMidSideStereo; }
  void EnableLooseMidSideStereo(bool value);
  std::uint16_t MaxLPCOrder() const { return FMaxLPCOrder; }  // 0: fixed predictors only
  void MaxLPCOrder(std::uint16_t value) { FMaxLPCOrder = value; }
  std::uint16_t QLPCoeffPrecision() const { return FQLPCoeffPrecision; }  // bits; 0: the encoder picks
  void QLPCoeffPrecision(std::uint16_t value) { FQLPCoeffPrecision = value; }
  bool QLPCoeffPrecisionSearch() const { return FQLPCoeffPrecisionSearch; }
  void QLPCoeffPrecisionSearch(bool value) { FQLPCoeffPrecisionSearch = value; }
  std::uint16_t MinResidualPartitionOrder() const { return FMinResidualPartitionOrder; }
  void MinResidualPartitionOrder(std::uint16_t value) { FMinResidualPartitionOrder = value; }
  std::uint16_t MaxResidualPartitionOrder() const { return FMaxResidualPartitionOrder; }
  void MaxResidualPartitionOrder(std::uint16_t value) { FMaxResidualPartitionOrder = value; }
  // 0..8 selects the library's preset; below 0 the explicit settings; a level above 8 is stored as 8
  // (SettingsNote says so).
  std::int32_t CompressionLevel() const { return FCompressionLevel; }
  void CompressionLevel(std::int32_t value);
  TVorbisTags& Tags() const { return *FTags; }
  void Tags(const TVorbisTags& value);

  // "CompressionLevel 12 uses level 8" after a level above 8 was set; else empty.
  std::string SettingsNote() const override;

  // The published properties above by name (Verify, BlockSize, ..., CompressionLevel) and "tag.NAME"
  // (see vorbis_comment_fields.h), plus the base's.
  bool set_property(const std::string& name, const std::string& value) override;

 protected:
  void Prepare() override;
  bool DoOutput(bool Abort) override;
  void Done() override;
  std::string WriteFailureMessage(const std::string& reason) const override;

 private:
  static FLAC__StreamEncoderWriteStatus EncWriteCBFunc(const FLAC__StreamEncoder*, const FLAC__byte buffer[],
                                                       size_t bytes, uint32_t samples, uint32_t current_frame,
                                                       void* client_data);
  static FLAC__StreamEncoderSeekStatus EncSeekCBFunc(const FLAC__StreamEncoder*, FLAC__uint64 offset,
                                                     void* client_data);
  static FLAC__StreamEncoderTellStatus EncTellCBFunc(const FLAC__StreamEncoder*, FLAC__uint64* offset,
                                                     void* client_data);
  static void EncMetadataCBFunc(const FLAC__StreamEncoder*, const FLAC__StreamMetadata*, void*) {}

  // Why the library would refuse (or quietly change) the settings for the input of channels_ channels
  // of bits_ bits at `rate`; empty when it takes them.
  std::string SettingsProblem(unsigned rate) const;
  // The comment block (metadata type 4) of the writer's tags; last_block sets the last-block flag.
  std::vector<std::uint8_t> BuildCommentsBlock(bool last_block) const;

  struct EncoderDeleter {
    const FlacApi* api;
    void operator()(FLAC__StreamEncoder* encoder) const;
  };

  std::vector<std::uint8_t> Buffer;
  std::int32_t FBufSize = 0;
  std::vector<FLAC__int32> samples_;
  std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> _encoder{nullptr, EncoderDeleter{nullptr}};
  bool encoder_initialized_ = false;
  bool FVerify = false;
  std::uint16_t FBlockSize = 4608;
  bool FBestModelSearch = false;
  bool FEnableMidSideStereo = true;
  std::uint16_t FMaxLPCOrder = 0;
  bool EndOfInput = false;
  bool FEnableLooseMidSideStereo = false;
  std::uint16_t FQLPCoeffPrecision = 0;
  bool FQLPCoeffPrecisionSearch = false;
  std::uint16_t FMaxResidualPartitionOrder = 0;
  std::uint16_t FMinResidualPartitionOrder = 0;
  std::int32_t FCompressionLevel = -1;
  std::int64_t asked_level_ = -1;  // the level last given, before it was mapped
  bool BolckInserted = false;
  unsigned channels_ = 0;
  unsigned bits_ = 0;
  std::unique_ptr<TVorbisTags> FTags;
};

}  // namespace sorvin

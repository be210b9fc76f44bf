/*
 * Builds the output writer for each conversion format with fixed settings. make_conversion_writer
 * is the entry point: make_writer picks and configures the writer, then share mode 0 is set on it.
 * FLAC, Monkey's Audio and Musepack take their settings through the public
 * apply_conversion_settings overloads, so a writer made elsewhere can be given the same settings.
 * WAV, Vorbis and WMA are set up inline. TrueAudio and Wavpack keep their own defaults.
 */
#include "audio/codecs/conversion_writers.h"

#include "audio/codecs/flac_out.h"
#include "audio/codecs/mac_out.h"
#include "audio/codecs/mpc_out.h"
#include "audio/codecs/tta_out.h"
#include "audio/codecs/vorbis_out.h"
#include "audio/codecs/wma_out.h"
#include "audio/codecs/wv_out.h"
#include "audio/wave/wave_out.h"

namespace sorvin {
namespace {

// Applies the matching overload, then returns the writer as its TAudioFileOut base.
template <class Writer>
std::unique_ptr<TAudioFileOut> with_conversion_settings(std::unique_ptr<Writer> writer) {
  apply_conversion_settings(*writer);
  return writer;
}

std::unique_ptr<TAudioFileOut> make_writer(ConversionFormat format) {
  switch (format) {
    case ConversionFormat::Wave: {
      auto out = std::make_unique<TWaveOut>();
      // WAV output is PCM with 1024 as its block size, and an existing file is rewritten.
      out->SetWavType(TWavType::wtPCM);
      out->SetBlockSize(1024);
      // Inputs of more than two channels or more than 16 bits get the extensible header, with its
      // channel mask.
      out->CreateNonMsHeaders(false);
      out->SetFileMode(TFileOutputMode::foRewrite);
      return out;
    }
    case ConversionFormat::TrueAudio:
      return std::make_unique<TTTAOut>();
    case ConversionFormat::OggVorbis: {
      auto out = std::make_unique<TVorbisOut>();
      // Vorbis is set by a compression value of 0.2, with the nominal, maximum and minimum
      // bitrates all left to automatic selection and serial 0.
      out->Compression(0.2F);
      out->DesiredNominalBitrate(TVorbisBitRate::brAutoSelect);
      out->DesiredMaximumBitrate(TVorbisBitRate::brAutoSelect);
      out->MinimumBitrate(TVorbisBitRate::brAutoSelect);
      out->SetFileMode(TFileOutputMode::foRewrite);
      out->Serial(0);
      return out;
    }
    case ConversionFormat::Flac:
      return with_conversion_settings(std::make_unique<TFLACOut>());
    case ConversionFormat::MonkeysAudio:
      return with_conversion_settings(std::make_unique<TMACOut>());
    case ConversionFormat::Musepack:
      return with_conversion_settings(std::make_unique<TMPCOut>());
    case ConversionFormat::Wavpack:
      return std::make_unique<TWVOut>();
    case ConversionFormat::WMA: {
      // WMA output is lossy at a fixed bitrate of 128, with VBR turned off.
      auto out = std::make_unique<TWMAOut>();
      out->DesiredBitrate(128);
      out->Lossless(false);
      out->VBR(false);
      out->VBRQuality(0);
      return out;
    }
  }
  // Reached only for a value outside the enumerators, such as a cast from an out-of-range combo
  // index; the caller then gets null.
  return nullptr;
}

}  // namespace

void apply_conversion_settings(TFLACOut& writer) {
  // Every tuning field is set explicitly, not only those that differ from the defaults, so earlier
  // settings on the writer do not carry through.
  writer.BlockSize(1024);
  writer.CompressionLevel(-1);
  writer.EnableMidSideStereo(true);
  writer.EnableLooseMidSideStereo(false);
  writer.BestModelSearch(false);
  writer.QLPCoeffPrecisionSearch(false);
  writer.Verify(false);
  writer.MaxLPCOrder(0);
  writer.QLPCoeffPrecision(0);
  writer.MinResidualPartitionOrder(0);
  writer.MaxResidualPartitionOrder(0);
}

void apply_conversion_settings(TMACOut& writer) {
  writer.SetCompressionLevel(2000);
  writer.MaxAudioBytes(-1);
}

void apply_conversion_settings(TMPCOut& writer) { writer.Quality(5.0F); }

std::unique_ptr<TAudioFileOut> make_conversion_writer(ConversionFormat format) {
  std::unique_ptr<TAudioFileOut> writer = make_writer(format);
  // Share mode is set only on a writer that was made; a null result passes through unchanged.
  if (writer) writer->ShareMode(0);
  return writer;
}

}  // namespace sorvin

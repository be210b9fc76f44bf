/*
 * Maps file extensions to factories for audio readers and writers. find_format takes a name's
 * extension and scans the rows in order, returning the first case-insensitive match. Rows for
 * ".aac", ".m4a", ".mp4" and ".mp3" have no writer, so those formats can only be read. The two
 * templates turn each reader class and conversion format into a plain function with the signature
 * FormatRow stores.
 */
#include "format_table.h"

#include "audio/codecs/aac_in.h"
#include "audio/codecs/conversion_writers.h"
#include "audio/codecs/flac_in.h"
#include "audio/codecs/mac_in.h"
#include "audio/codecs/mp3_in.h"
#include "audio/codecs/mp4_in.h"
#include "audio/codecs/mpc_in.h"
#include "audio/codecs/tta_in.h"
#include "audio/codecs/vorbis_in.h"
#include "audio/codecs/wma_in.h"
#include "audio/codecs/wv_in.h"
#include "audio/wave/wave_in.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::pipe {
namespace {

// One instantiation per reader class, each usable as a FormatRow::make_reader pointer.
template <class Reader>
std::unique_ptr<TAudioFileIn> make() {
  return std::make_unique<Reader>();
}

// The writers are the window's conversion writers, with the settings the window gives them.
template <ConversionFormat kFormat>
std::unique_ptr<TAudioFileOut> make_out() {
  return make_conversion_writer(kFormat);
}

}  // namespace

const std::vector<FormatRow>& format_table() {
  // A function-local static is built once, on the first call; the row pointers find_format returns
  // stay valid for the rest of the program.
  static const std::vector<FormatRow> rows = {
      {".wav", make<TWaveIn>, make_out<ConversionFormat::Wave>},
      {".wave", make<TWaveIn>, make_out<ConversionFormat::Wave>},
      {".flac", make<TFLACIn>, make_out<ConversionFormat::Flac>},
      {".ogg", make<TVorbisIn>, make_out<ConversionFormat::OggVorbis>},
      {".wv", make<TWVIn>, make_out<ConversionFormat::Wavpack>},
      {".mpc", make<TMPCIn>, make_out<ConversionFormat::Musepack>},
      {".aac", make<TAACIn>, nullptr},
      {".m4a", make<TMP4In>, nullptr},
      {".mp4", make<TMP4In>, nullptr},
      {".wma", make<TWMIn>, make_out<ConversionFormat::WMA>},
      {".mp3", make<TMP3In>, nullptr},
      {".tta", make<TTTAIn>, make_out<ConversionFormat::TrueAudio>},
      {".ape", make<TMACIn>, make_out<ConversionFormat::MonkeysAudio>},
  };
  return rows;
}

const FormatRow* find_format(const std::string& file_name) {
  // "song.FLAC" gives ".FLAC", which SameText matches to the ".flac" row; a name with no matching
  // row gives nullptr.
  const std::string extension = ExtractFileExt(file_name);
  for (const FormatRow& row : format_table()) {
    if (SameText(extension, row.extension)) return &row;
  }
  return nullptr;
}

}  // namespace sorvin::pipe

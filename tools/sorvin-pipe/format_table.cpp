#include "format_table.h"

#include "audio/codecs/aac_in.h"
#include "audio/codecs/flac_in.h"
#include "audio/codecs/flac_out.h"
#include "audio/codecs/mac_in.h"
#include "audio/codecs/mac_out.h"
#include "audio/codecs/mp3_in.h"
#include "audio/codecs/mp4_in.h"
#include "audio/codecs/mpc_in.h"
#include "audio/codecs/mpc_out.h"
#include "audio/codecs/tta_in.h"
#include "audio/codecs/tta_out.h"
#include "audio/codecs/vorbis_in.h"
#include "audio/codecs/vorbis_out.h"
#include "audio/codecs/wma_in.h"
#include "audio/codecs/wma_out.h"
#include "audio/codecs/wv_in.h"
#include "audio/codecs/wv_out.h"
#include "audio/wave/wave_in.h"
#include "audio/wave/wave_out.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/text_rules.h"

namespace sorvin::pipe {
namespace {

template <class Reader>
std::unique_ptr<TAudioFileIn> make() {
  return std::make_unique<Reader>();
}

template <class Writer>
std::unique_ptr<TAudioFileOut> make_out() {
  return std::make_unique<Writer>();
}

// The window's WMA writer (WMAOut1) stores DesiredBitrate 128, where the component's own is 0 (which no
// format matches); its other stored settings are the component's own.
std::unique_ptr<TAudioFileOut> make_wma_out() {
  auto writer = std::make_unique<TWMAOut>();
  writer->DesiredBitrate(128);
  return writer;
}

}  // namespace

const std::vector<FormatRow>& format_table() {
  static const std::vector<FormatRow> rows = {
      {".wav", make<TWaveIn>, make_out<TWaveOut>},
      {".wave", make<TWaveIn>, make_out<TWaveOut>},
      {".flac", make<TFLACIn>, make_out<TFLACOut>},
      {".ogg", make<TVorbisIn>, make_out<TVorbisOut>},
      {".wv", make<TWVIn>, make_out<TWVOut>},
      {".mpc", make<TMPCIn>, make_out<TMPCOut>},
      {".aac", make<TAACIn>, nullptr},
      {".m4a", make<TMP4In>, nullptr},
      {".mp4", make<TMP4In>, nullptr},
      {".wma", make<TWMIn>, make_wma_out},
      {".mp3", make<TMP3In>, nullptr},
      {".tta", make<TTTAIn>, make_out<TTTAOut>},
      {".ape", make<TMACIn>, make_out<TMACOut>},
  };
  return rows;
}

const FormatRow* find_format(const std::string& file_name) {
  const std::string extension = ExtractFileExt(file_name);
  for (const FormatRow& row : format_table()) {
    if (SameText(extension, row.extension)) return &row;
  }
  return nullptr;
}

}  // namespace sorvin::pipe

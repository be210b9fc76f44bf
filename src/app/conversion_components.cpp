/*
 * Holds the eight-entry rip format table and the source table, and builds one conversion writer
 * per rip format and one reader per source format, except CD audio. Readers are owned by readers_,
 * and by_extension_ keeps non-owning pointers to them, one per extension, so two extensions can
 * share one reader. The CD reader is owned separately. The destructor releases the writers before
 * the readers and the CD reader they read from.
 */
#include "app/conversion_components.h"

#include "audio/cd/cd_in.h"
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

namespace sorvin::app {

namespace {

// The row order matters: the constructor turns each index into a ConversionFormat, so row i must
// be that enum's format i.
constexpr RipFormatRow kFormats[kRipFormatCount] = {
    {".wav", " to Wave file.", "Wave"},           {".tta", " to TrueAudio file.", "TrueAudio"},
    {".ogg", " to OggVorbis file.", "OggVorbis"}, {".flac", " to Flac file.", "Flac"},
    {".ape", " to MonkeysAudio file.", "MonkeysAudio"}, {".mpc", " to MusePack file.", "MusePack"},
    {".wv", " to WavPack file.", "WavPack"},      {".wma", " to WMA file.", "WMA"},
};

// ".cda" is listed for its description only; no reader is registered for it, and CD tracks go
// through the CD reader.
constexpr RipSourceRow kSources[] = {
    {".cda", "CD audio file"},  {".wav", "Wave file"},      {".wave", "Wave file"},     {".tta", "TrueAudio file"},
    {".ogg", "OggVorbis file"}, {".flac", "Flac file"},     {".ape", "MonkeysAudio file"}, {".mpc", "MusePack file"},
    {".wv", "WavPack file"},    {".wma", "WMA file"},       {".mp3", "Mp3 file"},       {".m4a", "MPEG-4 file"},
    {".mp4", "MPEG-4 file"},    {".aac", "Raw audio file"},
};

}  // namespace

// There is no bounds check, so index must be in 0..kRipFormatCount-1.
const RipFormatRow& rip_format(int index) { return kFormats[index]; }

// The match is exact and case-sensitive: ".FLAC" gives -1 and ".flac" gives 3.
int rip_format_index(const std::string& extension) {
  for (int i = 0; i < kRipFormatCount; ++i) {
    if (extension == kFormats[i].extension) return i;
  }
  return -1;
}

// The returned pointer points into the static table, so it stays valid for the whole program.
const RipSourceRow* rip_source(const std::string& lower_extension) {
  for (const RipSourceRow& row : kSources) {
    if (lower_extension == row.extension) return &row;
  }
  return nullptr;
}

ConversionComponents::ConversionComponents() : cd_in_(std::make_unique<TCDIn>()) {
  static_assert(kRipFormatCount == kConversionFormatCount, "one conversion writer for each rip format");
  for (int i = 0; i < kRipFormatCount; ++i) {
    // A slot can stay empty; writer() then returns nullptr and writers() leaves it out.
    writers_[static_cast<std::size_t>(i)] = make_conversion_writer(static_cast<ConversionFormat>(i));
  }
  // WaveIn1 reads ".wav" and ".wave", MP4In1 ".m4a" and ".mp4".
  const auto add = [this](std::unique_ptr<TAudioFileIn> reader, std::initializer_list<const char*> extensions) {
    // The pointer is taken before the move, which stays valid because moving a unique_ptr does not
    // move the object it owns.
    for (const char* extension : extensions) by_extension_.emplace_back(extension, reader.get());
    readers_.push_back(std::move(reader));
  };
  add(std::make_unique<TWaveIn>(), {".wav", ".wave"});
  add(std::make_unique<TTTAIn>(), {".tta"});
  add(std::make_unique<TVorbisIn>(), {".ogg"});
  add(std::make_unique<TFLACIn>(), {".flac"});
  add(std::make_unique<TMACIn>(), {".ape"});
  add(std::make_unique<TMPCIn>(), {".mpc"});
  add(std::make_unique<TWVIn>(), {".wv"});
  // TMP3In goes through this lambda too, so it must convert to unique_ptr<TWMIn>.
  const auto windows_media = [](std::unique_ptr<TWMIn> in) {
    in->SetHighPrecision(false);
    in->SetOutputChannels(TChannelsNumber::cnMonoOrStereo);
    return in;
  };
  add(windows_media(std::make_unique<TWMIn>()), {".wma"});
  add(windows_media(std::make_unique<TMP3In>()), {".mp3"});
  add(std::make_unique<TMP4In>(), {".m4a", ".mp4"});
  add(std::make_unique<TAACIn>(), {".aac"});
}

// Without these resets, writers_, as the first-declared member, would be destroyed last, after
// readers_ and cd_in_.
ConversionComponents::~ConversionComponents() {
  // The writers go first: each stops its run before its input goes.
  for (auto& writer : writers_) writer.reset();
}

TAudioFileOut* ConversionComponents::writer(int index) const {
  if (index < 0 || index >= kRipFormatCount) return nullptr;
  return writers_[static_cast<std::size_t>(index)].get();
}

// Index 3 gives "Flac files cannot be written on this system yet."
std::string ConversionComponents::missing_writer_text(int index) {
  if (index < 0 || index >= kRipFormatCount) return "There is no writer for this file format.";
  return std::string(kFormats[index].format_name) + " files cannot be written on this system yet.";
}

std::vector<TAudioFileOut*> ConversionComponents::writers() const {
  std::vector<TAudioFileOut*> result;
  for (const auto& writer : writers_) {
    if (writer) result.push_back(writer.get());
  }
  return result;
}

// A linear scan that returns the first entry with an equal extension; the extension is not lowered
// here.
TAudioFileIn* ConversionComponents::reader(const std::string& lower_extension) const {
  for (const auto& [extension, reader] : by_extension_) {
    if (extension == lower_extension) return reader;
  }
  return nullptr;
}

std::string ConversionComponents::missing_reader_text(const std::string& lower_extension) {
  const RipSourceRow* row = rip_source(lower_extension);
  const std::string kind = row != nullptr ? row->description : lower_extension + " file";
  return kind + "s cannot be read on this system yet.";
}

// Each entry is one distinct reader, in registration order, so ".wav" and ".wave" contribute a
// single reader.
std::vector<TAudioFileIn*> ConversionComponents::readers() const {
  std::vector<TAudioFileIn*> result;
  for (const auto& reader : readers_) result.push_back(reader.get());
  return result;
}

}  // namespace sorvin::app

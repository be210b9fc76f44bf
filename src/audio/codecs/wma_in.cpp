#include "audio/codecs/wma_in.h"

#include <algorithm>
#include <mutex>

#include "audio/codecs/media_stream_adapter.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/property_value.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v1_genres.h"
#include "audio/tags/id3v2_tags.h"
#include "platform/text/text_rules.h"

namespace sorvin {
namespace {

// The speaker value handed to the reader set-up (255 for cnMaxAvailable, read as the signed byte -1).
std::int8_t speakers_of(TChannelsNumber channels) {
  switch (channels) {
    case TChannelsNumber::cnMaxAvailable:
      return -1;
    case TChannelsNumber::cnMonoOrStereo:
      return 0;
    case TChannelsNumber::cn5dot1:
      return 6;
    case TChannelsNumber::cn7dot1:
      return 8;
  }
  return 0;
}

}  // namespace

TWMIn::TWMIn() { FSeekable = true; }

TWMIn::~TWMIn() {
  ReleaseOutputs();
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Nothing to report from a destructor; the reader record is released regardless.
  }
}

void TWMIn::SetHighPrecision(bool Value) {
  if (IsBusy() || FOutputChannels != TChannelsNumber::cnMonoOrStereo) return;
  FHighPrecision = Value;
  reopen();
}

void TWMIn::SetOutputChannels(TChannelsNumber Value) {
  if (IsBusy()) return;
  if (Value != TChannelsNumber::cnMonoOrStereo) FHighPrecision = true;
  FOutputChannels = Value;
  reopen();
}

void TWMIn::reopen() {
  std::lock_guard lock(OpenCS);
  if (FOpened == 0) return;
  CloseFile();
  OpenFile();
}

bool TWMIn::GetHasAudio() {
  OpenFile();
  return reader.has_audio;
}

bool TWMIn::GetProtected() {
  OpenFile();
  return reader.is_protected;
}

std::uint32_t TWMIn::GetBitrate() {
  OpenFile();
  return media::lwma_reader_get_bitrate(reader);
}

bool TWMIn::GetIsVBR() {
  OpenFile();
  return media::lwma_reader_get_is_vbr(reader);
}

TId3v2Tags& TWMIn::GetId3v2Tags() {
  OpenFile();
  return *FId3v2Tags;
}

std::uint32_t TWMIn::GetFormatsCount() {
  if (IsBusy() || !HasSource()) return 0;
  std::lock_guard lock(OpenCS);
  OpenFile();
  return media::lwma_reader_get_format_count(reader, FHighPrecision);
}

TWMAFormatSpec TWMIn::GetFormatSpec(int Index) {
  if (IsBusy() || !HasSource() || Index < 0) return {};
  std::lock_guard lock(OpenCS);
  OpenFile();
  const media::WaveFormat format = media::lwma_reader_get_format(reader, FHighPrecision, static_cast<std::uint32_t>(Index));
  return {format.bits, format.channels, format.sample_rate};
}

void TWMIn::SetFormat(int AFormat) {
  if (IsBusy()) return;
  std::lock_guard lock(OpenCS);
  OpenFile();
  if (AFormat == -2) {
    media::lwma_reader_set_format(reader, true, 0);
    FFormat = 0;
  } else if (AFormat >= 0) {
    media::lwma_reader_set_format(reader, FHighPrecision, static_cast<std::uint32_t>(AFormat));
    FFormat = AFormat;
  }
  take_format();
}

bool TWMIn::set_property(const std::string& name, const std::string& value) {
  if (name == "HighPrecision") {
    SetHighPrecision(property_bool(name, value));
  } else if (name == "OutputChannels") {
    static constexpr const char* kNames[] = {"cnMaxAvailable", "cnMonoOrStereo", "cn5dot1", "cn7dot1"};
    for (std::size_t i = 0; i < 4; ++i) {
      if (SameText(value, kNames[i])) {
        SetOutputChannels(static_cast<TChannelsNumber>(i));
        return true;
      }
    }
    throw EAudioException("Invalid value '" + value + "' for " + name);
  } else {
    return TAudioTaggedFileIn::set_property(name, value);
  }
  return true;
}

void TWMIn::take_format() {
  FDuration = media::lwma_reader_get_duration(reader);
  std::uint32_t channels = 0;
  std::uint16_t bits = 0;
  std::uint32_t rate = 0;
  media::lwma_reader_get_audio_properties(reader, channels, bits, rate);
  FChan = channels;
  FBPS = bits;
  FSR = rate;
  // What the file says it holds: the format's own announcement (an MP3 Info tag), else the Windows Media
  // rule from the duration in hundredths of a second. The length is what a decode delivers (counted at
  // the open): the duration holds the encoder's padding, and a damaged file holds less.
  announced_samples_ = reader.announced_samples >= 0 ? reader.announced_samples : static_cast<std::int64_t>(FDuration) * FSR / 100;
  FTotalSamples = reader.total_samples >= 0 ? reader.total_samples : announced_samples_;
  FSize = FTotalSamples * FChan * (FBPS / 8);
  FSeekable = true;
}

void TWMIn::OpenFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened != 0) return;
  if (!HasSource()) throw EAudioException("File name is not assigned");
  OpenOwnStream();
  // libmpg123 reads a frame (a few hundred bytes) at a time.
  FStream->ReadAhead(kReadAheadBytes);
  FValid = false;
  const auto release = [this] {
    media::lwma_reader_free(reader);
    adapter_.reset();
    ReleaseOwnStream();
  };
  try {
    adapter_ = std::make_unique<TAudioStream>(*FStream);
    media::lwma_reader_init(reader, *adapter_, FHighPrecision, speakers_of(FOutputChannels));
  } catch (const EAudioException&) {
    release();
    throw;
  } catch (const std::exception& error) {
    // A header field the format does not allow: named by the stand-in.
    release();
    throw EAudioException(error.what());
  }
  FValid = reader.has_audio;
  if (!reader.reader) {
    // Not a file the stand-in can read: it stays closed.
    adapter_.reset();
    ReleaseOwnStream();
    return;
  }
  if (reader.is_protected) {
    media::lwma_reader_free(reader);
    adapter_.reset();
    ReleaseOwnStream();
    FValid = false;
    throw EAudioException("File is protected");
  }
  damage_reported_ = false;
  if (reader.has_audio) {
    take_format();
    FId3v2Tags->Clear();
    FCommonTags->Clear();
    const std::string artist = media::lwma_reader_get_author(reader);
    const std::string title = media::lwma_reader_get_title(reader);
    const std::string album = media::lwma_reader_get_album(reader);
    std::string genre = media::lwma_reader_get_genre(reader);
    // A genre given only by its number (an MP3 file's ID3v1 byte) is known by its name.
    const int genre_id = media::lwma_reader_get_genre_id(reader);
    if (genre.empty() && genre_id >= 0 && genre_id < kId3v1GenreCount) genre = Id3v1Genres[static_cast<std::size_t>(genre_id)];
    const std::string track = media::lwma_reader_get_track(reader);
    const std::string year = media::lwma_reader_get_year(reader);
    const std::string copyright = media::lwma_reader_get_copyright(reader);
    FId3v2Tags->SetArtist(artist);
    FId3v2Tags->SetTitle(title);
    FId3v2Tags->SetAlbum(album);
    FId3v2Tags->SetGenre(genre);
    FId3v2Tags->SetTrack(track);
    FId3v2Tags->SetYear(year);
    FId3v2Tags->SetComment(copyright);
    FCommonTags->SetArtist(artist);
    FCommonTags->SetTitle(title);
    FCommonTags->SetAlbum(album);
    FCommonTags->SetGenre(genre);
    FCommonTags->SetTrack(track);
    FCommonTags->SetYear(year);
  }
  FOpened = 1;
}

void TWMIn::CloseFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened <= 0) return;
  media::lwma_reader_free(reader);
  adapter_.reset();
  FOpened = 0;
  CloseOwnStream();
}

void TWMIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("The Stream is not opened");
  Buffer = nullptr;
  const std::int64_t size = FSize;
  if (size > 0) Bytes = static_cast<std::uint32_t>(std::clamp<std::int64_t>(size - FPosition, 0, Bytes));
  // Whole frames only (the decoded blocks are whole frames; a request is rounded down, never to nothing).
  const std::uint32_t frame = FChan * (FBPS / 8);
  if (frame > 1 && Bytes >= frame) Bytes -= Bytes % frame;
  if (Bytes == 0 || !reader.reader || damage_reported_) {
    Bytes = 0;
    return;
  }
  media::lwma_reader_get_data(reader, Buffer, Bytes);
  if (Bytes == 0) {
    if (delivery_meets_damage(0)) report_damage(reader.damage);
    return;
  }
  // A delivery that went past damage ends with its message. The last frame of the last block waits for
  // the next call, which reports it: the pipeline asks for nothing more once the size is reached.
  if (size > 0 && FPosition + Bytes >= size && delivery_meets_damage(Bytes)) {
    if (Bytes <= frame) report_damage(reader.damage);
    Bytes -= frame;
    reader.offset -= frame;
  }
}

bool TWMIn::delivery_meets_damage(std::uint32_t bytes_after_this) const {
  if (reader.damage.kind == media::StreamDamage::Kind::None) return false;
  const std::int64_t frame = static_cast<std::int64_t>(FChan) * (FBPS / 8);
  if (frame <= 0) return false;
  const std::int64_t start = FStartSample;
  const std::int64_t end = start + (FPosition + bytes_after_this) / frame;
  const std::int64_t at = reader.damage.frame;
  // Damage at the window's very end counts only where the window ends with the file (a window cut off
  // just before the damage is intact).
  return at >= start && (at < end || (at == end && end >= reader.total_samples));
}

std::string TWMIn::damage_text(const media::StreamDamage& damage) const {
  const std::string name = format_name();
  const std::string at = std::to_string(damage.frame);
  if (damage.kind != media::StreamDamage::Kind::EndsEarly) return name + " file is damaged at sample " + at;
  // The length an MP3 file's Info tag gives is exact; the one of a "Duration" holds the encoder's padding
  // (an intact file decodes to a little less), so it is only about what the whole file holds.
  if (announced_samples_ > damage.frame)
    return name + " file ends early: " + at + " of " + (reader.announced_samples >= 0 ? "" : "about ") +
           std::to_string(announced_samples_) + " samples";
  return name + " file ends early: its data stops after " + at + " samples";
}

void TWMIn::report_damage(const media::StreamDamage& damage) {
  damage_reported_ = true;
  throw EAudioDamage(damage_text(damage));
}

// The open decodes the whole file to count it, so it knows the damage a delivery will meet.
std::string TWMIn::ForeseenDamageInternal() {
  return reader.damage.kind == media::StreamDamage::Kind::None ? std::string() : damage_text(reader.damage);
}

bool TWMIn::SeekInternal(std::int64_t& SampleNum) {
  // Without a length ("Duration" missing) there is nothing to measure a seek against: it fails rather
  // than dividing by zero, and reading goes on from where it was.
  if (!Busy || !reader.reader || FTotalSamples <= 0 || SampleNum < 0) return false;
  damage_reported_ = false;
  return media::lwma_reader_seek_sample(reader, SampleNum);
}

}  // namespace sorvin

#include "audio/codecs/mp4_in.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "audio/codecs/aac_library.h"
#include "audio/codecs/aac_silent_frame.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v1_genres.h"
#include "platform/media/mp4_file.h"

namespace sorvin {
namespace {

constexpr std::size_t kOutputBytes = 2072576;

// An AAC frame holds at most 6,144 bits per channel (ISO/IEC 14496-3, 4.5.3.1); a larger sample is not one.
constexpr std::int64_t kMaxFrameBytesPerChannel = 768;

// The box reader's view of the reader's file stream; stream errors read as a short count.
class StreamMp4Source final : public media::Mp4Source {
 public:
  explicit StreamMp4Source(TAudioFileStream& stream) : stream_(stream) {}
  std::size_t read(void* buffer, std::size_t count) override {
    try {
      return stream_.Read(buffer, count);
    } catch (const EAudioException&) {
      return 0;
    }
  }
  bool seek(std::uint64_t position) override {
    try {
      return stream_.Seek(static_cast<std::int64_t>(position), SeekOrigin::soBeginning) ==
             static_cast<std::int64_t>(position);
    } catch (const EAudioException&) {
      return false;
    }
  }
  std::uint64_t size() override {
    try {
      return static_cast<std::uint64_t>(std::max<std::int64_t>(stream_.Size(), 0));
    } catch (const EAudioException&) {
      return 0;
    }
  }

 private:
  TAudioFileStream& stream_;
};

// The channel configuration field of an AudioSpecificConfig (ISO/IEC 14496-3, 1.6.2.1): after the 5-bit
// object type (31: 6 more bits) and the 4-bit frequency index (15: a 24-bit frequency follows). -1 when the
// bytes end first. FAAD2's own parse reports a mono stream as stereo, so the bits are read here.
int channel_configuration(const std::vector<std::uint8_t>& config) {
  std::size_t bit = 0;
  const auto take = [&](int count) -> int {
    int value = 0;
    for (int i = 0; i < count; ++i, ++bit) {
      if (bit / 8 >= config.size()) return -1;
      value = (value << 1) | ((config[bit / 8] >> (7 - bit % 8)) & 1);
    }
    return value;
  };
  int object = take(5);
  if (object == 31) object = take(6);
  const int frequency = take(4);
  if (object < 0 || frequency < 0) return -1;
  if (frequency == 15 && take(24) < 0) return -1;
  return take(4);
}

// The channels of an AudioSpecificConfig's channel configuration (ISO/IEC 14496-3, 1.6.3.5: 1 to 6 are that
// many, 7 is 7.1); 0 for 0 (a program configuration element gives them) and unknown values.
int channels_of_configuration(int configuration) {
  if (configuration >= 1 && configuration <= 6) return configuration;
  return configuration == 7 ? 8 : 0;
}

}  // namespace

TMP4In::TMP4In() : _Buf(kOutputBytes) {}

TMP4In::~TMP4In() {
  ReleaseOutputs();
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Nothing to report to in a destructor; the decoder and stream are released regardless.
  }
}

std::uint32_t TMP4In::Bitrate() {
  OpenFile();
  return FBitrate;
}

int TMP4In::GetAACTrack() {
  const FaadApi& api = faad_api();
  for (int track = 0; track < MP4Handle->total_tracks(); ++track) {
    std::vector<std::uint8_t> config = MP4Handle->decoder_config(track);
    if (config.empty()) continue;
    mp4AudioSpecificConfig asc{};
    if (static_cast<signed char>(api.ParseAudioSpecificConfig(config.data(), config.size(), &asc)) >= 0)
      return track;
  }
  return -1;
}

void TMP4In::OpenFile() {
  const FaadApi& api = faad_api();
  std::lock_guard lock(OpenCS);
  if (FOpened != 0) return;
  FValid = false;
  try {
    if (!HasSource()) throw EAudioException("Failed to open stream");
    OpenOwnStream();
  } catch (const EAudioException&) {
    throw EAudioException("Failed to open stream");
  }
  // Each frame is a seek and a read of a few hundred bytes, the frames mostly one after the other.
  FStream->ReadAhead(kReadAheadBytes);
  try {
    source_ = std::make_unique<StreamMp4Source>(*FStream);
    HDecoder = std::make_unique<FaadDecoder>(api);
    if (HDecoder->get() == nullptr) throw EAudioException("Unable to open file.");
    NeAACDecConfigurationPtr config = api.GetCurrentConfiguration(HDecoder->get());
    FBPS = FaadOutputBits(config->outputFormat);
    // Every channel of the track is delivered (in WAV order): a down-mix to two would not match the
    // channel count the track announces.
    config->downMatrix = 0;
    api.SetConfiguration(HDecoder->get(), config);
    std::string reason;
    MP4Handle = media::Mp4File::open_read(*source_, &reason);
    if (!MP4Handle) throw EAudioException(reason.empty() ? "Unable to open file." : "Unable to open file. (" + reason + ")");
    FTrack = GetAACTrack();
    if (FTrack < 0) throw EAudioException("Unable to find correct AAC sound track in the MP4 file.");
    std::vector<std::uint8_t> decoder_config = MP4Handle->decoder_config(FTrack);
    unsigned long rate = 0;
    unsigned char channels = 0;
    if (api.Init2(HDecoder->get(), decoder_config.data(), static_cast<unsigned long>(decoder_config.size()), &rate,
                  &channels) < 0)
      throw EAudioException("Unable to find correct AAC sound track in the MP4 file.");
    FSR = MP4Handle->sample_rate(FTrack);
    // The decoder's channel count, which reflects its down-mix of wider tracks, is what it delivers.
    FChan = channels != 0 ? channels : MP4Handle->channel_count(FTrack);
    FTimescale = MP4Handle->time_scale(FTrack);
    mp4AudioSpecificConfig asc{};
    api.ParseAudioSpecificConfig(decoder_config.data(), decoder_config.size(), &asc);
    const int configuration = channel_configuration(decoder_config);
    mono_ = configuration == 1 && asc.sbr_present_flag != 1 && FChan == 2;
    // The bound on a frame's size scales with the channels the stream declares, wherever it declares them
    // (the sample entry of a 5.1 track often says 2); never below a stereo frame's.
    declared_channels_ = std::max<std::int64_t>({2, MP4Handle->channel_count(FTrack), channels, channels_of_configuration(configuration)});
    if (mono_) FChan = 1;
    FSamples = MP4Handle->num_samples(FTrack);
    frame_length_ = asc.sbr_present_flag == 1 ? 2048 : 1024;
    if (FSR < asc.samplingFrequency) FSR = static_cast<std::uint32_t>(asc.samplingFrequency);
    if (FSR == 0 || FChan == 0) throw EAudioException("Unable to find correct AAC sound track in the MP4 file.");
    silent_frame_ = asc.sbr_present_flag == 1 ? std::vector<std::uint8_t>()
                                               : silent_aac_frame(asc.objectTypeIndex, configuration);
    choose_presentation();
    FSeekable = FSize > 0;
    FCommonTags->Clear();
    FCommonTags->SetArtist(MP4Handle->meta("artist"));
    FCommonTags->SetTitle(MP4Handle->meta("title"));
    FCommonTags->SetAlbum(MP4Handle->meta("album"));
    FCommonTags->SetYear(MP4Handle->meta("date").substr(0, 4));
    std::string genre = MP4Handle->meta("genre");
    const int genre_number = MP4Handle->genre_number();
    if (genre.empty() && genre_number >= 0 && genre_number < kId3v1GenreCount)
      genre = Id3v1Genres[static_cast<std::size_t>(genre_number)];
    FCommonTags->SetGenre(genre);
    if (MP4Handle->meta_track() > 0) FCommonTags->SetTrack(std::to_string(MP4Handle->meta_track()));
    FBitrate = MP4Handle->avg_bitrate(FTrack);
  } catch (...) {
    MP4Handle.reset();
    HDecoder.reset();
    source_.reset();
    ReleaseOwnStream();
    throw;
  }
  FValid = true;
  go_to(0);
  next_gap_ = 0;
  damage_reported_ = false;
  FOpened = 1;
}

void TMP4In::choose_presentation() {
  const std::int64_t decodable = static_cast<std::int64_t>(FSamples) * frame_length_;
  // Without an edit list the file plays from the second frame: the first holds the encoder's priming.
  start_decode_ = frame_length_;
  std::int64_t length = -1;
  const std::vector<media::Mp4Edit>& edits = MP4Handle->edits(FTrack);
  const std::uint32_t media_scale = MP4Handle->time_scale(FTrack);
  const std::uint32_t movie_scale = MP4Handle->movie_time_scale();
  // The edit that plays: the first that is not empty (an empty one only delays the presentation). Its length
  // holds when it is the only one; an edit at another speed leaves the list aside (the media plays whole).
  const media::Mp4Edit* playing = nullptr;
  int playing_edits = 0;
  bool plain = media_scale > 0;
  for (const media::Mp4Edit& edit : edits) {
    if (edit.media_time < 0) continue;
    if (edit.rate != 1) plain = false;
    if (playing == nullptr) playing = &edit;
    ++playing_edits;
  }
  if (plain && playing != nullptr) {
    // Media time counts in the track's time scale, the output in samples at the output rate (twice the
    // core rate with SBR).
    const auto to_samples = [this](std::uint64_t time, std::uint32_t scale) {
      return static_cast<std::int64_t>((static_cast<long double>(time) * FSR) / scale + 0.5L);
    };
    start_decode_ = std::min(to_samples(static_cast<std::uint64_t>(playing->media_time), media_scale), decodable);
    if (playing_edits == 1 && playing->duration > 0 && movie_scale > 0) length = to_samples(playing->duration, movie_scale);
  }
  // The first frame's own output needs the frame of silence ahead of it; without one (a stream whose
  // elements it cannot stand for) the presentation starts with the second frame's.
  if (start_decode_ < frame_length_ && silent_frame_.empty()) {
    if (length >= 0) length = std::max<std::int64_t>(0, length - (frame_length_ - start_decode_));
    start_decode_ = frame_length_;
  }
  FTotalSamples = std::max<std::int64_t>(0, decodable - start_decode_);
  if (length >= 0) FTotalSamples = std::min(FTotalSamples, length);
  FSize = FTotalSamples * FChan * (FBPS / 8);
}

void TMP4In::go_to(std::int64_t sample) {
  // Reading frame i gives decode samples [i L, (i + 1) L) once frame i - 1 has gone through the decoder (the
  // overlap of the filter bank); frame 0 gives them after the frame of silence. So decoding starts one frame
  // before the frame that holds the sample (its output dropped), or with that silence, and the samples
  // before the one sought are dropped too: the delivery starts on its exact sample.
  const std::int64_t decode_sample = start_decode_ + sample;
  const std::int64_t frame = decode_sample / frame_length_;
  prime_next_ = frame == 0;
  discard_next_frame_ = frame > 0;
  FSampleId = static_cast<std::int32_t>(std::min<std::int64_t>(frame > 0 ? frame - 1 : 0, FSamples));
  skip_bytes_ = static_cast<std::uint32_t>((decode_sample - frame * frame_length_) * FChan * (FBPS / 8));
  FBOffset = FBytesRead = 0;
}

void TMP4In::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("The Stream is not opened");
  if (!HDecoder || !FValid || damage_reported_) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  const FaadApi& api = faad_api();
  if (prime_next_) {
    // The silence ahead of the first frame: what the decoder gives for it lies before the stream.
    prime_next_ = false;
    NeAACDecFrameInfo info{};
    api.Decode(HDecoder->get(), &info, silent_frame_.data(), static_cast<unsigned long>(silent_frame_.size()));
    if (info.error != 0)
      report_damage("the decoder refuses the silence ahead of the first frame: " + std::string(api.GetErrorMessage(info.error)));
  }
  while (FBOffset >= FBytesRead) {
    if (FSampleId >= FSamples) {
      Buffer = nullptr;
      Bytes = 0;
      return;
    }
    // Frames of a lost movie fragment: what follows them is delivered on, the hole is told.
    const std::vector<std::int32_t>& gaps = MP4Handle->sample_gaps(FTrack);
    for (; next_gap_ < gaps.size() && gaps[next_gap_] <= FSampleId; ++next_gap_) {
      if (gaps[next_gap_] == FSampleId)
        RecordDamage("Error reading data. (MP4 file is damaged at sample " + std::to_string(sample_reached()) +
                     ": the frames of a movie fragment are missing before it)");
    }
    const std::int64_t sample_bytes = MP4Handle->sample_size(FTrack, FSampleId);
    if (sample_bytes > kMaxFrameBytesPerChannel * declared_channels_)
      report_damage("AAC frame " + std::to_string(FSampleId) + " is said to hold " + std::to_string(sample_bytes) +
                    " bytes, more than an AAC frame can");
    if (!MP4Handle->read_sample(FTrack, FSampleId, sample_)) {
      if (FPosition >= FSize) {
        FSampleId = FSamples;
        Buffer = nullptr;
        Bytes = 0;
        return;
      }
      report_early_end();
    }
    NeAACDecFrameInfo info{};
    void* samples =
        api.Decode(HDecoder->get(), &info, sample_.data(), static_cast<unsigned long>(sample_.size()));
    if (info.error != 0)
      report_damage("AAC frame " + std::to_string(FSampleId) + " does not decode: " + api.GetErrorMessage(info.error));
    const std::size_t bytes = static_cast<std::size_t>(info.samples) * (FBPS / 8);
    FBytesRead = static_cast<std::uint32_t>(std::min(bytes, _Buf.size()));
    if (samples != nullptr && FBytesRead > 0) std::memcpy(_Buf.data(), samples, FBytesRead);
    else FBytesRead = 0;
    if (mono_) FBytesRead = static_cast<std::uint32_t>(FaadKeepMono(_Buf.data(), FBytesRead, info, FBPS / 8));
    else FaadToWaveOrder(_Buf.data(), FBytesRead, info, FBPS / 8);
    FBOffset = 0;
    ++FSampleId;
    // The last frame there is: a file cut off inside a movie fragment had more to follow.
    if (FSampleId == FSamples && MP4Handle->fragments_cut())
      RecordDamage("Error reading data. (MP4 file ends early: " + std::to_string(FTotalSamples) +
                   " samples, then the file is cut off)");
    if (discard_next_frame_) {
      discard_next_frame_ = false;
      FBytesRead = 0;
      continue;
    }
    if (skip_bytes_ > 0) {
      FBOffset = std::min(skip_bytes_, FBytesRead);
      skip_bytes_ -= FBOffset;
    }
  }
  Bytes = std::min(Bytes, FBytesRead - FBOffset);
  Buffer = _Buf.data() + FBOffset;
  FBOffset += Bytes;
}

std::int64_t TMP4In::sample_reached() const {
  const std::int64_t frame = static_cast<std::int64_t>(FChan) * (FBPS / 8);
  return frame > 0 ? FStartSample + FPosition / frame : 0;
}

void TMP4In::report_damage(const std::string& what) {
  damage_reported_ = true;
  throw EAudioDamage("Error reading data. (MP4 file is damaged at sample " + std::to_string(sample_reached()) + ": " +
                        what + ")");
}

void TMP4In::report_early_end() {
  damage_reported_ = true;
  throw EAudioDamage("Error reading data. (MP4 file ends early: " + std::to_string(sample_reached()) + " of " +
                        std::to_string(FStartSample + FTotalSamples) + " samples)");
}

bool TMP4In::SeekInternal(std::int64_t& SampleNum) {
  if (FSamples == 0 || FTotalSamples == 0 || !FSeekable || SampleNum < 0) return false;
  const std::int64_t target = std::min<std::int64_t>(SampleNum, FTotalSamples);
  go_to(target);
  SampleNum = target;
  damage_reported_ = false;
  const std::vector<std::int32_t>& gaps = MP4Handle->sample_gaps(FTrack);
  next_gap_ = static_cast<std::size_t>(std::lower_bound(gaps.begin(), gaps.end(), FSampleId) - gaps.begin());
  return true;
}

void TMP4In::CloseFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened <= 0) return;
  HDecoder.reset();
  MP4Handle.reset();
  source_.reset();
  CloseOwnStream();
  FBOffset = FBytesRead = 0;
  FOpened = 0;
}

}  // namespace sorvin

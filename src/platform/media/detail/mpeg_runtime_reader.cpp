// The MP3 side of the Windows Media stand-in: libmpg123 over the borrowed source, gapless, 16-bit PCM at
// the file's own rate and channels. The length is found when the file is opened: for a file whose frames
// follow each other without a gap, a sound Info tag that counts them all gives it, else libmpg123's scan of
// the frames; a file with a gap or a frame
// the parser refuses is counted by decoding it once (a scan's frame count does not know what gapless
// decoding of damaged data gives, nor at which sample the damage lies). Seeks land on the exact frame. Attributes come from the ID3v2 tag (else the ID3v1 tag, whose genre byte is the
// number attribute "WM/GenreID").
//
// Damage, found by that count: libmpg123 skips bytes that are not a frame to find the next one (as mpg123
// plays such a file) and stops where it cannot; a frame that does not follow its predecessor's end, a
// decode error, a cut last frame and fewer samples than the Info tag announces are recorded.
//
// Files whose sample rate or channel count changes part-way (files joined end to end, as joined podcasts and
// radio recordings are): every part is decoded whole at its own rate and brought to the first part's format
// by a Pcm16Converter of its own (libswresample), so that it keeps its speed and pitch. The length is then
// the count of a whole decode, and a seek decodes from the start to the frame asked for, so that it lands
// exactly where a delivery from the start has that frame.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/media/detail/runtime_reader.h"
#include "platform/media/pcm16_converter.h"

namespace sorvin::media::detail {
namespace {

// Samples of the longest MPEG audio frame (MPEG-1 layer II and III).
constexpr std::int64_t kMaxFrameSamples = 1152;

// Where an ID3v2 tag at the source's start ends (its size: four 7-bit bytes, the 10-byte header not
// included); 0 without one.
std::int64_t id3v2_tag_end(MediaSource& source) {
  std::uint8_t head[10];
  if (!source.seek(0) || source.read(head, sizeof head) != sizeof head || std::memcmp(head, "ID3", 3) != 0) return 0;
  return 10 + ((std::int64_t{head[6] & 0x7F} << 21) | ((head[7] & 0x7F) << 14) | ((head[8] & 0x7F) << 7) | (head[9] & 0x7F));
}

struct Callbacks {
  MediaSource* source;
  std::exception_ptr failure;
};

ssize_t read_callback(void* handle, void* buffer, size_t count) {
  auto* callbacks = static_cast<Callbacks*>(handle);
  try {
    return static_cast<ssize_t>(callbacks->source->read(buffer, count));
  } catch (...) {
    callbacks->failure = std::current_exception();
    return -1;
  }
}

off_t seek_callback(void* handle, off_t offset, int whence) {
  auto* callbacks = static_cast<Callbacks*>(handle);
  try {
    MediaSource& source = *callbacks->source;
    std::int64_t target = offset;
    if (whence == SEEK_CUR) target += source.position();
    if (whence == SEEK_END) {
      const std::int64_t size = source.size();
      if (size < 0) return -1;
      target += size;
    }
    if (target < 0 || !source.seek(target)) return -1;
    return static_cast<off_t>(target);
  } catch (...) {
    callbacks->failure = std::current_exception();
    return -1;
  }
}

std::string text_of(const mpg123_string* text) {
  if (text == nullptr || text->p == nullptr || text->fill == 0) return {};
  return std::string(text->p, strnlen(text->p, text->fill));
}

std::string fixed_text(const char* field, std::size_t width) {
  std::string text(field, strnlen(field, width));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // ID3v1 texts are Latin-1: widen them to UTF-8.
  std::string utf8;
  for (unsigned char c : text) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

class MpegRuntimeReader final : public RuntimeReader {
 public:
  explicit MpegRuntimeReader(MediaSource& source) { callbacks_.source = &source; }
  ~MpegRuntimeReader() override {
    if (handle_ != nullptr) {
      mpg123_close(handle_);
      mpg123_delete(handle_);
    }
  }

  bool open() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int error = MPG123_OK;
    handle_ = mpg123_new(nullptr, &error);
    if (handle_ == nullptr) return false;
    mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0);
    mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_FUZZY, 0);
    // Enough frames decoded before a seek target that the decoder's memory (bit reservoir, overlap,
    // filter bank) is what a decode from the start would hold: a seek gives the same samples.
    mpg123_param(handle_, MPG123_PREFRAMES, 8, 0);
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i) mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(handle_, read_callback, seek_callback, nullptr) != MPG123_OK) return false;
    if (!callbacks_.source->seek(0)) return false;
    if (mpg123_open_handle(handle_, &callbacks_) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
      throw_failure();
      // MPEG audio that stops before its first whole frame is a cut file, not some other kind of file.
      if (frame_header_at(static_cast<off_t>(id3v2_tag_end(*callbacks_.source)))) throw std::runtime_error("MP3 file ends early: it stops inside its first frame");
      return false;
    }
    // The format stays fixed from here on: the pipeline's format cannot change within a file.
    mpg123_format_none(handle_);
    mpg123_format(handle_, rate, channels, MPG123_ENC_SIGNED_16);
    format_ = {static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(rate), 16};
    // An Info tag (its encoder delay is known) makes the length before decoding the encoder's own count;
    // one beyond a frame's samples for every byte of the file is a damaged tag, and ignored as mpg123 does.
    long delay = -1;
    if (mpg123_getstate(handle_, MPG123_ENC_DELAY, &delay, nullptr) == MPG123_OK && delay >= 0) {
      tagged_frames_ = mpg123_framelength(handle_);
      const off_t length = mpg123_length(handle_);
      const std::int64_t file_bytes = callbacks_.source->size();
      if (length >= 0 && (file_bytes < 0 || length <= file_bytes * kMaxFrameSamples)) announced_ = static_cast<std::int64_t>(length);
    }
    mpg123_frameinfo info{};
    if (mpg123_info(handle_, &info) == MPG123_OK) {
      bitrate_ = info.bitrate > 0 ? static_cast<std::int64_t>(info.bitrate) * 1000 : 0;
      is_vbr_ = info.vbr != MPG123_CBR;
    }
    if (!count()) return false;
    read_tags();
    // Decoding starts from a fresh open: after the count a seek to 0 would start from a decoder state
    // that gives samples a little off from every other decoder's.
    return restart();
  }

  int output_count() override { return 1; }
  WaveFormat output_media_type(int) override { return format_; }
  void set_discrete(int, bool) override {}
  void set_speakers(int, int) override {}
  std::vector<WaveFormat> output_formats(int) override { return {format_}; }
  void set_output_format(int, const WaveFormat&) override {}
  bool select_output(int) override { return true; }
  std::int64_t exact_samples() override { return total_; }
  StreamDamage counted_damage() override { return damage_; }
  // Without an Info tag nothing is announced beyond what decodes (the "Duration" attribute is the count).
  std::int64_t announced_samples() override { return announced_ >= 0 ? announced_ : total_; }

  bool attribute(const std::string& name, AsfAttribute& value) override {
    value = {};
    if (name == "Duration") {
      if (total_ <= 0) return false;
      value.number = total_ * 10'000'000 / format_.sample_rate;
      return true;
    }
    if (name == "Bitrate") {
      value.number = bitrate_;
      return bitrate_ > 0;
    }
    if (name == "IsVBR") {
      value.number = is_vbr_ ? 1 : 0;
      return true;
    }
    if (name == "WM/GenreID") {
      value.number = genre_id_;
      return genre_id_ >= 0;
    }
    const auto found = texts_.find(name);
    if (found == texts_.end()) return false;
    value.is_text = true;
    value.text = found->second;
    return true;
  }

  bool next_sample(const std::uint8_t*& data, std::size_t& size) override {
    if (mixed_) {
      if (held_at_ >= held_.size() && !next_mixed()) return false;
      const std::vector<std::int16_t>& from = held_at_ < held_.size() ? held_ : out_;
      const std::size_t at = held_at_ < held_.size() ? held_at_ : 0;
      data = reinterpret_cast<const std::uint8_t*>(from.data() + at);
      size = (from.size() - at) * 2;
      held_at_ = held_.size();
      return true;
    }
    unsigned char* audio = nullptr;
    std::size_t bytes = 0;
    for (;;) {
      const int result = decode_frame(audio, bytes);
      if (result == MPG123_NEW_FORMAT) continue;
      if (result != MPG123_OK) return false;
      if (bytes == 0) continue;
      data = audio;
      size = bytes;
      return true;
    }
  }

  bool seek_sample(std::int64_t frame) override {
    if (total_ >= 0 && frame > total_) return false;
    if (mixed_) return seek_mixed(frame);
    const off_t result = mpg123_seek(handle_, static_cast<off_t>(frame), SEEK_SET);
    throw_failure();
    return result >= 0;
  }

 private:
  // total_ and damage_, from the scan where it can tell them, else from a decode. False when the source cannot be opened again for the decode.
  bool count() {
    if (scan_count()) return true;
    if (!restart()) return false;
    if (!mixed_) decode_count();
    if (mixed_) {
      // Every part is decoded in its own format from here on.
      allow_every_format();
      if (!restart()) return false;
      mixed_count();
    }
    return true;
  }

  void allow_every_format() {
    mpg123_format_none(handle_);
    const long* rates = nullptr;
    std::size_t rate_count = 0;
    mpg123_rates(&rates, &rate_count);
    for (std::size_t i = 0; i < rate_count; ++i) mpg123_format(handle_, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  }

  // Whether the frames so far, with `info` the last one parsed, hold a part in another rate or channel
  // count than the first part: kPartFrames frames in a row of one other format. A lone frame of another
  // format is a damaged header, not a part (libmpg123 finds its way back behind it).
  static constexpr int kPartFrames = 8;
  bool other_part(const mpg123_frameinfo& info, std::pair<long, int>& run_format, int& run) const {
    const int channels = info.mode == MPG123_M_MONO ? 1 : 2;
    if (static_cast<std::uint32_t>(info.rate) == format_.sample_rate && static_cast<std::uint32_t>(channels) == format_.channels) {
      run = 0;
      return false;
    }
    const std::pair<long, int> format{info.rate, channels};
    run = run > 0 && run_format == format ? run + 1 : 1;
    run_format = format;
    return run >= kPartFrames;
  }

  // ---- files in more than one format ------------------------------------------------------------

  // The next block of the mixed file's PCM in the first part's format into out_: false at the end.
  bool next_mixed() {
    out_.clear();
    for (;;) {
      unsigned char* audio = nullptr;
      std::size_t bytes = 0;
      const int result = decode_frame(audio, bytes);
      if (result == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
          mixed_status_ = MPG123_ERR;
          finish_part();
          return !out_.empty();
        }
        start_part({static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(rate), 16});
        if (!out_.empty()) return true;
        continue;
      }
      if (result != MPG123_OK) {
        mixed_status_ = result;
        finish_part();
        return !out_.empty();
      }
      if (bytes == 0) continue;
      const auto* samples = reinterpret_cast<const std::int16_t*>(audio);
      const std::size_t frames = bytes / (2u * part_.channels);
      if (converter_) {
        converter_->convert(samples, frames, out_);
      } else {
        out_.assign(samples, samples + frames * part_.channels);
      }
      if (!out_.empty()) return true;
    }
  }

  // A part of the file in `format` begins: what the last part's converter still holds goes out first.
  void start_part(const WaveFormat& format) {
    finish_part();
    part_ = format;
    if (format.sample_rate != format_.sample_rate || format.channels != format_.channels)
      converter_ = std::make_unique<Pcm16Converter>(format.channels, format.sample_rate, format_.channels,
                                                    format_.sample_rate);
  }

  void finish_part() {
    if (!converter_) return;
    converter_->drain(out_);
    converter_.reset();
  }

  void reset_parts() {
    converter_.reset();
    part_ = format_;
    out_.clear();
    held_.clear();
    held_at_ = 0;
    mixed_status_ = MPG123_OK;
  }

  // total_ and damage_ of a mixed file, by a whole decode; the decoder is opened again after it.
  void mixed_count() {
    reset_parts();
    std::int64_t frames = 0;
    while (next_mixed()) frames += static_cast<std::int64_t>(out_.size() / format_.channels);
    total_ = frames;
    damage_ = {};
    if (mixed_status_ != MPG123_DONE) damage_ = {StreamDamage::Kind::Damaged, frames};
    reset_parts();
  }

  // From the start to `frame`: the same decode and conversion as a delivery from the start.
  bool seek_mixed(std::int64_t frame) {
    if (!restart()) return false;
    reset_parts();
    std::int64_t left = frame;
    while (left > 0) {
      if (!next_mixed()) return false;
      const auto frames = static_cast<std::int64_t>(out_.size() / format_.channels);
      if (frames > left) {
        held_.assign(out_.begin() + left * format_.channels, out_.end());
        held_at_ = 0;
        break;
      }
      left -= frames;
    }
    return true;
  }

  // Opens the source again from its start (the format chosen stays): false when it cannot.
  bool restart() {
    mpg123_close(handle_);
    const bool opened = callbacks_.source->seek(0) && mpg123_open_handle(handle_, &callbacks_) == MPG123_OK;
    throw_failure();
    return opened;
  }

  // Parses every frame without decoding it: false (nothing set) when a frame does not follow its
  // predecessor's end, the parser fails, or the source cannot be scanned; the decode tells those apart.
  bool scan_count() {
    // A sound Info tag that counts exactly the frames the walk finds already gives the length libmpg123's
    // scan would find (the tag's frames less its delay and padding): the scan, a second pass over every
    // frame, is left out. Any other file is scanned as well.
    if (tagged_frames_ >= 0 && announced_ >= 0) {
      if (!restart()) return false;
      const FrameWalk walk = walk_frames();
      mixed_ = walk.formats_vary;
      if (!walk.contiguous || mixed_) return false;
      if (walk.frames == tagged_frames_) {
        set_scanned_total(announced_, walk.next_at);
        return true;
      }
      if (!restart()) return false;
    }
    if (mpg123_scan(handle_) != MPG123_OK) {
      throw_failure();
      return false;
    }
    // Fewer frames than the Info tag counts (a cut file, a damaged tag) make the scan give up gapless
    // trimming, so its length is no longer what the decode gives.
    if (tagged_frames_ >= 0 && mpg123_framelength(handle_) < tagged_frames_) return false;
    const off_t length = mpg123_length(handle_);
    if (length < 0 || !restart()) return false;
    const FrameWalk walk = walk_frames();
    mixed_ = walk.formats_vary;
    if (!walk.contiguous || mixed_) return false;
    set_scanned_total(static_cast<std::int64_t>(length), walk.next_at);
    return true;
  }

  struct FrameWalk {
    bool contiguous = true;  // every frame starts where its predecessor ends, and the parser took them all
    bool formats_vary = false;  // a frame of another rate or channel count than the first part's
    off_t frames = 0;
    off_t next_at = -1;      // where a frame after the last one would start; -1 when unknown
  };

  // Every frame from a fresh open, parsed and not decoded, so the first frame is the first one it reads.
  FrameWalk walk_frames() {
    FrameWalk walk;
    std::pair<long, int> run_format;
    int run = 0;
    for (;;) {
      const int result = mpg123_framebyframe_next(handle_);
      throw_failure();
      if (result == MPG123_DONE) break;
      if (result != MPG123_OK && result != MPG123_NEW_FORMAT) {
        walk.contiguous = false;
        break;
      }
      const off_t at = mpg123_framepos(handle_);
      if (walk.next_at >= 0 && at != walk.next_at) {
        walk.contiguous = false;
        break;
      }
      ++walk.frames;
      mpg123_frameinfo info{};
      const bool known = mpg123_info(handle_, &info) == MPG123_OK;
      walk.next_at = known ? at + info.framesize : -1;
      if (known && other_part(info, run_format, run)) {
        walk.formats_vary = true;
        break;
      }
    }
    return walk;
  }

  void set_scanned_total(std::int64_t length, off_t next_at) {
    total_ = length;
    damage_ = {};
    if ((next_at >= 0 && frame_header_at(next_at)) || announced_ > total_) damage_ = {StreamDamage::Kind::EndsEarly, total_};
  }

  // Decodes the whole stream: total_ and damage_.
  void decode_count() {
    const std::size_t frame_bytes = 2u * format_.channels;
    std::int64_t frames = 0;
    off_t next_at = -1;  // where the frame after the last one decoded should start
    damage_ = {};
    const auto note = [&](StreamDamage::Kind kind) {
      if (damage_.kind == StreamDamage::Kind::None) damage_ = {kind, frames};
    };
    std::pair<long, int> run_format;
    int run = 0;
    for (;;) {
      unsigned char* audio = nullptr;
      std::size_t bytes = 0;
      const int result = decode_frame(audio, bytes);
      if (result == MPG123_NEW_FORMAT) continue;
      if (result == MPG123_DONE) break;
      if (result != MPG123_OK) {
        note(StreamDamage::Kind::Damaged);
        break;
      }
      const off_t at = mpg123_framepos(handle_);
      if (next_at >= 0 && at != next_at) note(StreamDamage::Kind::Damaged);
      mpg123_frameinfo info{};
      const bool known = mpg123_info(handle_, &info) == MPG123_OK;
      if (known && other_part(info, run_format, run)) {
        mixed_ = true;  // counted again, part by part
        return;
      }
      next_at = known ? at + info.framesize : -1;
      frames += static_cast<std::int64_t>(bytes / frame_bytes);
    }
    total_ = frames;
    if (next_at >= 0 && frame_header_at(next_at)) note(StreamDamage::Kind::EndsEarly);
    if (announced_ > frames) note(StreamDamage::Kind::EndsEarly);
  }

  // Whether a frame header starts at `offset` (a frame libmpg123 did not give: cut short).
  bool frame_header_at(off_t offset) {
    std::uint8_t header[4];
    MediaSource& source = *callbacks_.source;
    if (!source.seek(offset) || source.read(header, sizeof header) != sizeof header) return false;
    // Sync, a layer, a bitrate index other than "bad" and a sampling index other than "reserved".
    return header[0] == 0xFF && (header[1] & 0xE0) == 0xE0 && (header[1] & 0x06) != 0 && (header[2] & 0xF0) != 0xF0 &&
           (header[2] & 0x0C) != 0x0C;
  }

  // Decodes the next frame into `audio` and `bytes` and gives libmpg123's result; a read failure of the
  // source raises.
  int decode_frame(unsigned char*& audio, std::size_t& bytes) {
    off_t frame_number = 0;
    const int result = mpg123_decode_frame(handle_, &frame_number, &audio, &bytes);
    throw_failure();
    return result;
  }

  void throw_failure() {
    if (callbacks_.failure) {
      std::exception_ptr failure = callbacks_.failure;
      callbacks_.failure = nullptr;
      std::rethrow_exception(failure);
    }
  }

  void put(const char* name, const std::string& text) {
    if (!text.empty()) texts_[name] = text;
  }

  void read_tags() {
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if (mpg123_id3(handle_, &v1, &v2) != MPG123_OK) return;
    if (v2 != nullptr && v2->text != nullptr && v2->texts > 0) {
      for (std::size_t i = 0; i < v2->texts; ++i) {
        const mpg123_text& frame = v2->text[i];
        const std::string id(frame.id, 4);
        const std::string text = text_of(&frame.text);
        if (id == "TPE1") put("Author", text);
        else if (id == "TIT2") put("Title", text);
        else if (id == "TALB") put("WM/AlbumTitle", text);
        else if (id == "TCON") put("WM/Genre", text);
        else if (id == "TRCK") put("WM/Track", text);
        else if (id == "TYER" || id == "TDRC") put("WM/Year", text);
        else if (id == "TCOP") put("Copyright", text);
      }
      return;
    }
    if (v1 != nullptr && std::memcmp(v1->tag, "TAG", 3) == 0) {
      put("Title", fixed_text(v1->title, 30));
      put("Author", fixed_text(v1->artist, 30));
      put("WM/AlbumTitle", fixed_text(v1->album, 30));
      put("WM/Year", fixed_text(v1->year, 4));
      // ID3v1.1: a zero byte before the last comment byte marks a track number.
      if (v1->comment[28] == 0 && v1->comment[29] != 0)
        put("WM/Track", std::to_string(static_cast<unsigned char>(v1->comment[29])));
      // The genre is only a byte here (255: none); the reader names it from the ID3v1 genre list.
      genre_id_ = v1->genre;
    }
  }

  Callbacks callbacks_{};
  mpg123_handle* handle_ = nullptr;
  WaveFormat format_;
  std::int64_t total_ = -1;
  std::int64_t announced_ = -1;  // the Info tag's count; -1 without one
  off_t tagged_frames_ = -1;      // the Info tag's frame count, also a damaged one; -1 without a tag
  StreamDamage damage_;
  std::int64_t bitrate_ = 0;
  bool is_vbr_ = false;
  int genre_id_ = -1;  // the ID3v1 genre byte of a file without an ID3v2 tag, else -1
  std::map<std::string, std::string> texts_;
  // A file in more than one format (see the opening).
  bool mixed_ = false;
  WaveFormat part_;                            // the present part's own format
  std::unique_ptr<Pcm16Converter> converter_;  // the present part's, when its format is not the first's
  std::vector<std::int16_t> out_;              // the block next_mixed made last
  std::vector<std::int16_t> held_;             // after a seek: the rest of the block the target lies in
  std::size_t held_at_ = 0;                    // samples of held_ handed out
  int mixed_status_ = MPG123_OK;               // how the mixed decode ended
};

}  // namespace

// An ID3v2 tag in front that claims more bytes than the file holds (libmpg123 would look for audio
// behind its end and find none).
void check_id3v2_size(MediaSource& source) {
  const std::int64_t end = id3v2_tag_end(source);
  const std::int64_t size = source.size();
  if (size >= 0 && end > size)
    throw std::runtime_error("MP3 header is invalid: its ID3v2 tag gives a size of " + std::to_string(end - 10) +
                             " bytes, the file has " + std::to_string(size));
}

std::unique_ptr<RuntimeReader> open_mpeg_runtime_reader(MediaSource& source) {
  check_id3v2_size(source);
  auto reader = std::make_unique<MpegRuntimeReader>(source);
  if (!reader->open()) return nullptr;
  return reader;
}

}  // namespace sorvin::media::detail

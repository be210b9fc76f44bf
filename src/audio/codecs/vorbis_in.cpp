#include "audio/codecs/vorbis_in.h"

#include "audio/codecs/channel_order.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>
#include <mutex>
#include <numeric>

#include "audio/codecs/ogg_link_serials.h"
#include "audio/codecs/vorbis_comment_fields.h"
#include "audio/codecs/vorbis_library.h"
#include "audio/pipeline/audio_exception.h"
#include "audio/pipeline/pcm_limits.h"
#include "audio/tags/vorbis_tags.h"
#include "platform/media/pcm16_converter.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/number_text.h"
#include "platform/text/text_rules.h"

namespace sorvin {
namespace {

// What libvorbisfile's open codes (vorbis/codec.h) mean, after the code itself.
std::string open_error_reason(int code) {
  switch (code) {
    case OV_EREAD: return " (the file could not be read)";
    case OV_ENOTVORBIS: return " (not an Ogg Vorbis stream)";
    case OV_EBADHEADER: return " (the Vorbis headers are damaged)";
    case OV_EVERSION: return " (a Vorbis version this library does not read)";
    case OV_EFAULT: return " (the Vorbis library failed)";
    default: return "";
  }
}

// The comment names the reader keeps (a later comment of a name replaces an earlier one).
constexpr const char* kReadComments[] = {"artist", "album", "title", "date", "genre", "tracknumber"};

// The longest Ogg page: a 27-byte header, 255 lacing values and 255 segments of 255 bytes.
constexpr std::int64_t kMaxOggPageBytes = 27 + 255 + 255 * 255;

std::uint64_t le64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// The last page of a file cut inside it: its header (up to the granule position and serial number) is
// there, its segments are not. Found among the file's last bytes; the stream is moved back to `resume`.
struct CutPage {
  bool found = false;
  bool last_of_stream = false;  // the page carries the end-of-stream flag: its granule is the length
  std::uint32_t serial = 0;
  std::int64_t granule = -1;
  std::int64_t offset = -1;  // of its header in the file
};

CutPage find_cut_last_page(TAudioFileStream& stream, std::int64_t resume) {
  CutPage cut;
  const std::int64_t size = stream.Size();
  const std::int64_t tail = std::min(size, kMaxOggPageBytes);
  if (tail < 27) return cut;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tail));
  stream.Seek(size - tail, SeekOrigin::soBeginning);
  const std::size_t got = stream.Read(bytes.data(), bytes.size());
  stream.Seek(resume, SeekOrigin::soBeginning);
  bytes.resize(got);
  for (std::size_t at = bytes.size() >= 4 ? bytes.size() - 4 : 0; at-- > 0;) {
    if (std::memcmp(bytes.data() + at, "OggS", 4) != 0) continue;
    const std::size_t left = bytes.size() - at;
    if (left < 27 || bytes[at + 4] != 0) return cut;  // a header without its serial, or no page at all
    const std::size_t segments = bytes[at + 26];
    std::size_t page = 27 + segments;
    if (left >= page) {
      for (std::size_t i = 0; i < segments; ++i) page += bytes[at + 27 + i];
    }
    if (left >= page) return cut;  // the last page is whole
    cut.found = true;
    cut.offset = size - tail + static_cast<std::int64_t>(at);
    cut.last_of_stream = (bytes[at + 5] & 0x04) != 0;
    cut.granule = static_cast<std::int64_t>(le64(bytes.data() + at + 6));
    cut.serial = static_cast<std::uint32_t>(bytes[at + 14] | bytes[at + 15] << 8 | bytes[at + 16] << 16 |
                                            static_cast<std::uint32_t>(bytes[at + 17]) << 24);
    return cut;
  }
  return cut;
}

}  // namespace

TVorbisIn::TVorbisIn() : FComments(std::make_unique<TVorbisTags>()) {}

TVorbisIn::~TVorbisIn() {
  ReleaseOutputs();
  try {
    CloseFile();
  } catch (const std::exception&) {
    // Nothing to report from a destructor; the library record and stream are released regardless.
  }
}

const TVorbisTags& TVorbisIn::Comments() {
  OpenFile();
  return *FComments;
}
std::int32_t TVorbisIn::MaxBitrate() {
  OpenFile();
  return FMaxBitrate;
}
std::int32_t TVorbisIn::NominalBitrate() {
  OpenFile();
  return FNominalBitrate;
}
std::int32_t TVorbisIn::MinBitrate() {
  OpenFile();
  return FMinBitrate;
}

std::int32_t TVorbisIn::BitStreams() {
  if (!Busy || !file_live_) return 0;
  const VorbisFileApi& file = vorbis_libraries().file;
  return file.seekable(VFile.get()) ? static_cast<std::int32_t>(file.streams(VFile.get())) : 0;
}

std::int32_t TVorbisIn::InstantBitRate() {
  if (!Busy || !file_live_) return 0;
  return static_cast<std::int32_t>(vorbis_libraries().file.bitrate_instant(VFile.get()));
}

std::int32_t TVorbisIn::CurrentBitStream() {
  if (!Busy || !file_live_ || !vorbis_libraries().file.seekable(VFile.get())) return -1;
  return VFile->current_link;
}

void TVorbisIn::CurrentBitStream(std::int32_t BS) {
  if (!Busy || !file_live_) return;
  std::lock_guard lock(DataCS);
  if (!vorbis_libraries().file.seekable(VFile.get()) || BS < 0 || BS >= BitStreams()) return;
  FStream->Seek(VFile->offsets[BS], SeekOrigin::soBeginning);
}

void TVorbisIn::clear_file() {
  if (file_live_) vorbis_libraries().file.clear(VFile.get());  // closes the stream through cbClose
  file_live_ = false;
  VFile.reset();
}

void TVorbisIn::OpenFile() {
  const VorbisLibraries libs = vorbis_libraries();
  std::lock_guard lock(OpenCS);
  if (FOpened != 0) return;
  FValid = true;
  read_failure_.clear();
  try {
    OpenOwnStream();
  } catch (const std::exception&) {
    FValid = false;
    throw EAudioException("Failed to open stream");
  }
  if (FStream == nullptr) {
    FValid = false;
    throw EAudioException("Failed to open stream");
  }
  const CutPage cut = FStream->Size() > 0 ? find_cut_last_page(*FStream, FStream->Position()) : CutPage{};
  // Links that share a serial number (files joined end to end) are shown to the library apart.
  serials_ = FStream->Size() > 0 ? OggLinkSerials::scan(*FStream) : OggLinkSerials{};
  VFile = std::make_unique<OggVorbis_File>();
  std::memset(VFile.get(), 0, sizeof(OggVorbis_File));
  const ov_callbacks callbacks{cbRead, cbSeek, cbClose, cbTell};
  const int result = libs.file.test_callbacks(this, VFile.get(), nullptr, 0, callbacks);
  if (result != 0) {
    // The library has cleared its record without closing our stream: close it here, or the file
    // would stay open (and locked against writers) until the next open.
    VFile.reset();
    ReleaseOwnStream();
    FValid = false;
    if (!read_failure_.empty()) read_failed(result);  // the medium failed, not the file
    throw EAudioException("Failed to open an ogg file: " + IntToStr(result) + open_error_reason(result) +
                          (cut.found ? ": " + ExtractFileName(FWideFileName) + " ends early, inside its headers" : ""));
  }
  file_live_ = true;
  FOpened = 1;
  if (libs.file.test_open(VFile.get()) != 0) {
    // The library cleared the record (and forgot the stream) on failure: reading it would use freed
    // state. The file is not readable.
    file_live_ = false;
    VFile.reset();
    ReleaseOwnStream();
    FValid = false;
    FChan = FSR = 0;
    FSize = 0;
    // The library reads the file's last pages here: a read error of the medium is said, not taken for
    // a file that is not Ogg Vorbis.
    if (!read_failure_.empty()) read_failed(OV_EREAD);
    return;
  }
  FComments->Clear();
  if (vorbis_comment* comment = libs.file.comment(VFile.get(), -1)) {
    for (int i = 0; i < comment->comments; ++i) {
      if (comment->user_comments[i] == nullptr || comment->comment_lengths[i] < 0) continue;
      const std::string entry(comment->user_comments[i], static_cast<std::size_t>(comment->comment_lengths[i]));
      const std::size_t equals = entry.find('=');
      if (equals == std::string::npos) continue;
      const std::string name = LowerCase(entry.substr(0, equals));
      for (const char* field : kReadComments) {
        if (name == field) FComments->SetValue(field, TagValue::WideText(entry.substr(equals + 1)));
      }
    }
  }
  fill_common_tags(*FComments, *FCommonTags);
  vorbis_info* info = libs.file.info(VFile.get(), -1);
  if (info == nullptr || info->channels <= 0 || info->rate <= 0) {
    FValid = false;
    FChan = FSR = 0;
    FSize = 0;
    return;
  }
  // The identification header's fields size everything that follows.
  FValid = false;
  CheckPcmFormat(static_cast<std::uint32_t>(info->channels),
                 static_cast<std::uint32_t>(std::min<long>(info->rate, 0xFFFFFFFF)), 0);
  FValid = true;
  FChan = static_cast<std::uint32_t>(info->channels);
  FSR = static_cast<std::uint32_t>(info->rate);
  FBPS = 16;
  FMaxBitrate = static_cast<std::int32_t>(info->bitrate_upper);
  FNominalBitrate = static_cast<std::int32_t>(info->bitrate_nominal);
  FMinBitrate = static_cast<std::int32_t>(info->bitrate_lower);
  // The links of a chained file are delivered one after the other in the first link's format.
  links_.clear();
  converts_ = false;
  std::int64_t total = -1;
  if (libs.file.seekable(VFile.get())) {
    const long links = libs.file.streams(VFile.get());
    total = 0;
    for (long link = 0; link < links; ++link) {
      vorbis_info* other = libs.file.info(VFile.get(), static_cast<int>(link));
      const ogg_int64_t frames = libs.file.pcm_total(VFile.get(), static_cast<int>(link));
      if (other == nullptr || other->channels <= 0 || other->rate <= 0 || other->rate > 0x7FFFFFFF || frames < 0) {
        FValid = false;
        return;
      }
      links_.push_back({static_cast<std::uint32_t>(other->channels), static_cast<std::uint32_t>(other->rate), frames});
      converts_ = converts_ || links_.back().channels != FChan || links_.back().rate != FSR;
      total += link_frames_out(links_.size() - 1, frames);
    }
    // libvorbisfile skips a first link whose audio lies in one page unless the stream is first moved to
    // its start (oggdec loses that link too).
    if (links > 1 && libs.file.pcm_seek(VFile.get(), 0) != 0) {
      FValid = false;
      return;
    }
  } else {
    const ogg_int64_t frames = libs.file.pcm_total(VFile.get(), -1);
    total = frames >= 0 ? frames : -1;
  }
  FSize = total >= 0 ? total * 2 * FChan : -1;
  // A file cut inside a page: the library reads to the last whole page. When the cut page is the stream's
  // last, its granule position tells how long the stream was; otherwise the length is lost with the cut.
  cut_ = cut.found && libs.file.seekable(VFile.get()) && VFile->links > 0 &&
         static_cast<std::uint32_t>(VFile->serialnos[VFile->links - 1]) == serials_.seen_serial(cut.offset, cut.serial);
  announced_frames_ = -1;
  if (cut_ && cut.last_of_stream) {
    const std::size_t last = links_.size() - 1;
    const std::int64_t before = total - link_frames_out(last, links_[last].frames);
    announced_frames_ = before + link_frames_out(last, cut.granule - VFile->pcmlengths[2 * last]);
  }
  cursec = -1;
  link_ = -1;
  converter_.reset();
  pending_.clear();
  skip_samples_ = 0;
  pending_at_ = 0;
  decoder_ended_ = false;
  BufStart = 1;
  BufEnd = 0;
}

void TVorbisIn::CloseFile() {
  std::lock_guard lock(OpenCS);
  if (FOpened == 0) return;
  clear_file();
  CloseOwnStream();
  FOpened = 0;
}

void TVorbisIn::GetDataInternal(std::uint8_t*& Buffer, std::uint32_t& Bytes) {
  if (!Busy) throw EAudioException("The Stream is not opened");
  if (!file_live_ || !FValid) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  if (BufEnd < BufStart) {
    BufStart = 1;
    BufEnd = 0;
    // Whole frames only: the library refuses to decode into room for less than one.
    const std::uint32_t fill = kFillBytes / (2 * FChan) * (2 * FChan);
    if (converts_) {
      fill_converted(fill);
      TakeFromBuffer(buf.data(), Buffer, Bytes);
      return;
    }
    const VorbisFileApi& file = vorbis_libraries().file;
    const std::int64_t size = FSize;
    // The stream's Vorbis channel order becomes the pipeline's WAV order.
    const std::vector<int> wave_order = vorbis_to_wave_order(FChan);
    // The end mark is the reader's own: the bytes already in the buffer are still handed out first.
    while (!decoder_ended_ && BufEnd < fill) {
      const long got = file.read(VFile.get(), reinterpret_cast<char*>(buf.data() + BufEnd),
                                 static_cast<int>(fill - BufEnd), 0, 2, 1, &cursec);
      if (got == OV_HOLE) {
        // Lost pages (damage): the library has found the next page and decodes on from there, as
        // oggdec does; the samples of the lost pages are left out, never replaced by silence.
        RecordDamage(DamagedAtText(FStartSample + (FPosition + BufEnd) / (2 * FChan)));
        continue;
      }
      if (got < 0) read_failed(got);
      if (got == 0) {
        decoder_ended_ = true;
        record_early_end(FStartSample + (FPosition + BufEnd) / (2 * FChan));
        break;
      }
      move_channels(buf.data() + BufEnd, static_cast<std::size_t>(got) / (2 * FChan), FChan, 2, wave_order);
      BufEnd += static_cast<std::uint32_t>(got);
      if (size >= 0 && FPosition + BufEnd >= size) {
        BufEnd = static_cast<std::uint32_t>(std::max<std::int64_t>(0, size - FPosition));
        record_early_end(FStartSample + size / (2 * FChan));
        break;
      }
    }
  }
  TakeFromBuffer(buf.data(), Buffer, Bytes);
}

void TVorbisIn::fill_converted(std::uint32_t fill) {
  const VorbisFileApi& file = vorbis_libraries().file;
  const std::int64_t size = FSize;
  const std::uint32_t frame_bytes = 2 * FChan;
  decoded_.resize(kFillBytes);
  while (BufEnd < fill) {
    if (skip_samples_ > 0 && pending_at_ < pending_.size()) {
      const std::size_t dropped = std::min(skip_samples_, pending_.size() - pending_at_);
      pending_at_ += dropped;
      skip_samples_ -= dropped;
      continue;
    }
    if (pending_at_ < pending_.size()) {
      const std::size_t bytes = std::min<std::size_t>((pending_.size() - pending_at_) * 2, fill - BufEnd);
      std::memcpy(buf.data() + BufEnd, pending_.data() + pending_at_, bytes);
      pending_at_ += bytes / 2;
      BufEnd += static_cast<std::uint32_t>(bytes);
      if (size >= 0 && FPosition + BufEnd >= size) {
        BufEnd = static_cast<std::uint32_t>(std::max<std::int64_t>(0, size - FPosition));
        record_early_end(FStartSample + size / frame_bytes);
        return;
      }
      continue;
    }
    pending_.clear();
    pending_at_ = 0;
    if (decoder_ended_) return;
    const long got = file.read(VFile.get(), reinterpret_cast<char*>(decoded_.data()), static_cast<int>(decoded_.size()),
                               0, 2, 1, &cursec);
    if (got == OV_HOLE) {
      RecordDamage(DamagedAtText(FStartSample + (FPosition + BufEnd) / frame_bytes));
      continue;
    }
    if (got < 0) read_failed(got);
    if (got == 0) {
      decoder_ended_ = true;
      finish_link();
      record_early_end(FStartSample + (FPosition + BufEnd) / frame_bytes +
                       static_cast<std::int64_t>(pending_.size() / FChan));
      continue;
    }
    if (cursec != link_) {
      finish_link();
      start_link(cursec, 0);
    }
    const LinkFormat& link = links_[static_cast<std::size_t>(link_)];
    const std::size_t frames = static_cast<std::size_t>(got) / (2 * link.channels);
    move_channels(decoded_.data(), frames, link.channels, 2, vorbis_to_wave_order(link.channels));
    const auto* samples = reinterpret_cast<const std::int16_t*>(decoded_.data());
    if (converter_) {
      try {
        converter_->convert(samples, frames, pending_);
      } catch (const std::exception& failure) {
        read_failure_ = failure.what();
        read_failed(0);
      }
    } else {
      pending_.insert(pending_.end(), samples, samples + frames * link.channels);
    }
  }
}

std::int64_t TVorbisIn::link_frames_out(std::size_t link, std::int64_t frames) const {
  if (link >= links_.size() || links_[link].rate == FSR) return frames;
  return media::Pcm16Converter::frames_for(frames, links_[link].rate, FSR);
}

void TVorbisIn::finish_link() {
  if (!converter_) return;
  try {
    converter_->drain(pending_);
  } catch (const std::exception& failure) {
    read_failure_ = failure.what();
    read_failed(0);
  }
}

void TVorbisIn::start_link(int link, std::int64_t in_frame) {
  if (link < 0 || static_cast<std::size_t>(link) >= links_.size()) read_failed(OV_EBADLINK);
  link_ = link;
  converter_.reset();
  const LinkFormat& format = links_[static_cast<std::size_t>(link)];
  if (format.channels == FChan && format.rate == FSR) return;
  try {
    converter_ = std::make_unique<media::Pcm16Converter>(format.channels, format.rate, FChan, FSR);
    converter_->restart(in_frame);
  } catch (const std::exception& failure) {
    read_failure_ = failure.what();
    read_failed(0);
  }
}

void TVorbisIn::record_early_end(std::int64_t delivered_frames) {
  if (FEndSample != -1) return;  // a window that ends before the file's end
  const std::int64_t size = FSize;
  const std::int64_t total = std::max<std::int64_t>(announced_frames_, size >= 0 ? FStartSample + size / (2 * FChan) : -1);
  if (delivered_frames < total) {
    RecordDamage(EndsEarlyText(delivered_frames, total));
  } else if (cut_) {
    RecordDamage(ExtractFileName(FWideFileName) + " ends early: " + std::to_string(delivered_frames) +
                 " samples, then the file is cut off");
  }
}

void TVorbisIn::read_failed(long code) {
  std::string reason = read_failure_;
  read_failure_.clear();
  if (reason.empty()) {
    switch (code) {
      case OV_EBADLINK: reason = "a link of the stream is damaged"; break;
      case OV_EREAD: reason = "the file could not be read"; break;
      default: reason = "the Vorbis library failed (" + IntToStr(code) + ")"; break;
    }
  }
  throw EAudioException("Error reading " + ExtractFileName(FWideFileName) + ": " + reason);
}

bool TVorbisIn::SeekInternal(std::int64_t& SampleNum) {
  OpenFile();
  if (!file_live_) return false;
  // In a converted chain, SampleNum counts frames at the first link's rate: the link that holds it is
  // found, and the stream moved to a frame of that link's own rate well before it that falls on a frame
  // of the first link's rate too, so the resampled frames fall where a delivery from the start puts them;
  // from there the resampler runs afresh and what it gives before SampleNum is dropped. By SampleNum its
  // filter holds only the link's own frames again, as in the delivery from the start: the window is that
  // delivery's slice, sample for sample.
  std::int64_t target = SampleNum;
  std::size_t link = 0;
  std::int64_t in_link = 0;
  std::int64_t skip_frames = 0;
  if (converts_) {
    std::int64_t in_before = 0;
    std::int64_t out_before = 0;
    for (; link + 1 < links_.size(); ++link) {
      const std::int64_t out = link_frames_out(link, links_[link].frames);
      if (SampleNum < out_before + out) break;
      out_before += out;
      in_before += links_[link].frames;
    }
    const LinkFormat& format = links_[link];
    const std::int64_t common = std::gcd(static_cast<std::int64_t>(format.rate), static_cast<std::int64_t>(FSR));
    const std::int64_t in_step = format.rate / common;
    const std::int64_t out_step = FSR / common;
    // Input frames the resampler's filter reaches back (its taps span 32 frames of the lower rate).
    const std::int64_t reach = 256 * std::max<std::int64_t>(1, (format.rate + FSR - 1) / FSR);
    const std::int64_t steps_back = (reach + in_step - 1) / in_step;
    const std::int64_t step = std::max<std::int64_t>(0, (SampleNum - out_before) / out_step - steps_back);
    in_link = std::clamp<std::int64_t>(step * in_step, 0, format.frames);
    target = in_before + in_link;
    skip_frames = SampleNum - out_before - link_frames_out(link, in_link);
  }
  const bool ok = seek_exactly(target);
  BufStart = 1;
  BufEnd = 0;
  decoder_ended_ = false;
  pending_.clear();
  pending_at_ = 0;
  skip_samples_ = 0;
  if (converts_ && ok) {
    start_link(static_cast<int>(link), in_link);
    skip_samples_ = static_cast<std::size_t>(std::max<std::int64_t>(0, skip_frames)) * FChan;
  }
  // A reader that had reached its end delivers again from the new position.
  if (ok) _EndOfStream = false;
  return ok;
}

bool TVorbisIn::seek_exactly(std::int64_t frame) {
  const VorbisFileApi& file = vorbis_libraries().file;
  // Inside a later link of a chain libvorbisfile can land past the frame asked for (it tells where): the
  // stream is then moved to an earlier frame and decoded forward to the one asked for.
  std::int64_t previous_start = -1;
  for (const std::int64_t back : {std::int64_t{0}, std::int64_t{4096}, std::int64_t{65536}, frame}) {
    const std::int64_t start = std::max<std::int64_t>(0, frame - back);
    if (start == previous_start) continue;
    previous_start = start;
    if (file.pcm_seek(VFile.get(), start) != 0) return false;
    std::int64_t at = file.pcm_tell(VFile.get());
    decoded_.resize(kFillBytes);
    while (at >= 0 && at < frame) {
      const int link = VFile->ready_state >= STREAMSET ? VFile->current_link : 0;
      const std::int64_t frame_bytes =
          2 * (static_cast<std::size_t>(link) < links_.size() ? links_[static_cast<std::size_t>(link)].channels : FChan);
      const std::int64_t room = std::min<std::int64_t>((frame - at) * frame_bytes, kFillBytes / frame_bytes * frame_bytes);
      int section = -1;
      const long got = file.read(VFile.get(), reinterpret_cast<char*>(decoded_.data()), static_cast<int>(room), 0, 2, 1,
                                 &section);
      if (got <= 0 && got != OV_HOLE) return false;
      at = file.pcm_tell(VFile.get());
    }
    if (at == frame) return true;
  }
  return false;
}

// ---- stream callbacks ----------------------------------------------------------------------------

size_t TVorbisIn::cbRead(void* ptr, size_t size, size_t nmemb, void* datasource) {
  auto& reader = *static_cast<TVorbisIn*>(datasource);
  if (size == 0 || reader.FStream == nullptr) return 0;
  try {
    const std::int64_t at = reader.FStream->Position();
    const std::size_t got = reader.FStream->Read(ptr, size * nmemb);
    reader.serials_.patch(at, static_cast<std::uint8_t*>(ptr), got);
    return got / size;
  } catch (const std::exception& failure) {
    reader.read_failure_ = failure.what();
    errno = EIO;  // the library tells a read error from the end by errno
    return 0;
  }
}

int TVorbisIn::cbSeek(void* datasource, std::int64_t offset, int whence) {
  auto& reader = *static_cast<TVorbisIn*>(datasource);
  if (!reader.FSeekable || reader.FStream == nullptr) return -1;
  try {
    const SeekOrigin origin = whence == SEEK_CUR   ? SeekOrigin::soCurrent
                              : whence == SEEK_END ? SeekOrigin::soEnd
                                                   : SeekOrigin::soBeginning;
    reader.FStream->Seek(offset, origin);
    return 0;
  } catch (const std::exception&) {
    return -1;
  }
}

int TVorbisIn::cbClose(void* datasource) {
  auto& reader = *static_cast<TVorbisIn*>(datasource);
  try {
    if (reader.FStreamAssigned) {
      if (reader.FStream != nullptr) reader.FStream->Seek(0, SeekOrigin::soBeginning);
    } else {
      reader.ReleaseOwnStream();
    }
  } catch (const std::exception&) {
    // The library ignores the result; the stream is released in any case.
  }
  return 0;
}

long TVorbisIn::cbTell(void* datasource) {
  auto& reader = *static_cast<TVorbisIn*>(datasource);
  try {
    return reader.FStream == nullptr ? -1 : static_cast<long>(reader.FStream->Position());
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace sorvin

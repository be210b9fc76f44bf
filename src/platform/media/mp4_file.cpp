/*
 * Opens an MP4 container by walking its top-level box headers from an Mp4Source. It reads the
 * movie box into memory and hands it to Mp4MovieParser, which, as a friend, fills the Mp4File's
 * track list, movie time scale and metadata. finish_track turns each track's raw sample tables
 * into prefix sums and first-sample indexes, so per-sample queries become binary searches or array
 * lookups. When the movie box holds mvex, open_read then calls read_fragments, which feeds each
 * moof after the movie box to the fragment reader and falls back to the mfra index when the box
 * chain breaks. Sample queries try the fragment runs first and then the sample table; read_sample
 * combines a sample's size and offset, then seeks the source and reads.
 */
#include "platform/media/mp4_file.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/media/detail/mp4_boxes.h"
#include "platform/media/detail/mp4_fragments.h"
#include "platform/media/detail/mp4_track.h"

namespace sorvin::media {

using detail::find_box;
using detail::split_boxes;
using Box = detail::Mp4Box;
using Cursor = detail::Mp4Cursor;

// The movie box is read into memory: real ones are a few megabytes even for hours of audio, so a larger one
// is refused rather than allocated.
constexpr std::uint64_t kMaxMovieBytes = 64u << 20;

// Filled by parse_user_data; track and total_tracks stay 0, and genre stays -1, when their items
// are absent or too short.
struct Mp4File::Meta {
  std::map<std::string, std::string> texts;
  int track = 0;
  int total_tracks = 0;
  int genre = -1;
};

namespace {

// The length field of an MPEG-4 descriptor (ISO/IEC 14496-1, 8.3.3): up to four 7-bit groups.
bool descriptor_length(Cursor& cursor, std::uint32_t& length) {
  // Each byte adds its low 7 bits, and a set high bit means another byte follows, e.g. 0x81 0x10
  // gives (1 << 7) | 0x10 = 144.
  length = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t byte = 0;
    if (!cursor.u8(byte)) return false;
    length = (length << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) return true;
  }
  // After four bytes the loop stops even if the fourth still has its high bit set, so the length
  // is at most 28 bits.
  return true;
}

}  // namespace

// Fills an Mp4File from the in-memory payload of a moov box. It keeps the trex defaults so that
// tracks both before and after the mvex box receive them.
class Mp4MovieParser {
 public:
  explicit Mp4MovieParser(Mp4File& file) : file_(file) {}

  bool parse_movie(const std::uint8_t* data, std::size_t size) {
    std::vector<Box> boxes;
    if (!split_boxes(data, size, boxes)) return false;
    for (const Box& box : boxes) {
      if (box.type == "trak") {
        Mp4File::Track track;
        // A trak that fails to parse or to finish still takes a slot, so track indexes follow the
        // order of the trak boxes.
        if (parse_track(box, track) && finish_track(track)) file_.tracks_.push_back(std::move(track));
        else file_.tracks_.push_back(Mp4File::Track{});  // keeps the numbering; reads as an empty track
      } else if (box.type == "mvhd") {
        parse_movie_header(box);
      } else if (box.type == "udta") {
        parse_user_data(box);
      } else if (box.type == "mvex") {
        // Set before the extends are parsed; open_read reads it through fragmented() to decide
        // whether to look for moof boxes.
        fragmented_ = true;
        parse_movie_extends(box);
      }
    }
    return true;
  }

  // The movie extends box announces movie fragments after the movie box (ISO/IEC 14496-12, 8.8.1).
  bool fragmented() const { return fragmented_; }

 private:
  // trex (8.8.3): each track's default sample duration and size, for its fragments.
  void parse_movie_extends(const Box& mvex) {
    std::vector<Box> boxes;
    split_boxes(mvex.payload, mvex.payload_size, boxes);
    for (const Box& box : boxes) {
      if (box.type != "trex") continue;
      Cursor c(box.payload, box.payload_size);
      std::uint32_t track_id = 0, duration = 0, size = 0;
      // trex layout: version and flags (4), track ID, default sample description index (4,
      // skipped), default duration, default size. A trex too short for these is ignored.
      if (!c.skip(4) || !c.u32(track_id) || !c.skip(4) || !c.u32(duration) || !c.u32(size)) continue;
      // Tracks parsed before the mvex box get their defaults here. A track with no tkhd keeps
      // track_id 0, and 0 never matches.
      for (Mp4File::Track& track : file_.tracks_) {
        if (track.track_id != 0 && track.track_id == track_id) {
          track.trex_duration = duration;
          track.trex_size = size;
        }
      }
      // Kept so that parse_track can apply the defaults to tracks whose trak comes after this
      // mvex.
      trex_.push_back({track_id, duration, size});
    }
  }

  // mvhd (8.2.2): version 1 has 64-bit creation and modification times before the time scale.
  void parse_movie_header(const Box& mvhd) {
    Cursor c(mvhd.payload, mvhd.payload_size);
    std::uint32_t version = 0, scale = 0;
    c.u8(version);
    c.skip(3);
    // The skip covers two 32-bit times in version 0 and two 64-bit times in version 1. A short box
    // fails the cursor, so movie_time_scale_ stays 0.
    c.skip(version == 1 ? 16 : 8);
    if (c.u32(scale)) file_.movie_time_scale_ = scale;
  }

  // elst (8.6.6): version 1 has 64-bit durations and media times. A list that does not fit its box is left
  // out whole (the media then plays whole), as a partial list would cut the audio somewhere else.
  static void parse_edit_list(const Box& edts, Mp4File::Track& track) {
    std::vector<Box> boxes;
    split_boxes(edts.payload, edts.payload_size, boxes);
    const Box* elst = find_box(boxes, "elst");
    if (elst == nullptr) return;
    Cursor c(elst->payload, elst->payload_size);
    std::uint32_t version = 0, count = 0;
    if (!c.u8(version) || !c.skip(3) || !c.u32(count)) return;
    // Version 1 entries are 8 + 8 + 4 bytes and version 0 entries 4 + 4 + 4. The count is checked
    // against the remaining bytes before allocating, so a huge count cannot allocate.
    const std::size_t entry_bytes = version == 1 ? 20 : 12;
    if (count > c.remaining() / entry_bytes) return;
    std::vector<Mp4Edit> edits(count);
    for (Mp4Edit& edit : edits) {
      std::uint32_t rate = 0;
      if (version == 1) {
        std::uint64_t media_time = 0;
        c.u64(edit.duration);
        c.u64(media_time);
        edit.media_time = static_cast<std::int64_t>(media_time);
      } else {
        std::uint32_t duration = 0, media_time = 0;
        c.u32(duration);
        c.u32(media_time);
        edit.duration = duration;
        // The cast to a signed 32-bit value makes 0xFFFFFFFF read as -1, the empty edit.
        edit.media_time = static_cast<std::int32_t>(media_time);
      }
      c.u32(rate);
      // The arithmetic shift keeps the integer part, e.g. 0x00010000 gives 1.
      edit.rate = static_cast<std::int32_t>(rate) >> 16;  // 16.16 fixed point
    }
    // Edits are stored only if every read succeeded; otherwise the track keeps no list.
    if (c.ok()) track.edits = std::move(edits);
  }

  bool parse_track(const Box& trak, Mp4File::Track& track) {
    std::vector<Box> boxes;
    if (!split_boxes(trak.payload, trak.payload_size, boxes)) return false;
    if (const Box* edts = find_box(boxes, "edts")) parse_edit_list(*edts, track);
    if (const Box* tkhd = find_box(boxes, "tkhd")) {
      // Version 1 has 64-bit creation and modification times before the track ID (8.3.2).
      Cursor c(tkhd->payload, tkhd->payload_size);
      std::uint32_t version = 0, track_id = 0;
      c.u8(version);
      c.skip(3);
      c.skip(version == 1 ? 16 : 8);
      // A truncated tkhd leaves track_id at 0, which no trex entry matches.
      if (c.u32(track_id)) track.track_id = track_id;
    }
    // Applies defaults from an mvex box that came before this trak.
    for (const auto& [track_id, duration, size] : trex_) {
      if (track.track_id != 0 && track.track_id == track_id) {
        track.trex_duration = duration;
        track.trex_size = size;
      }
    }
    const Box* mdia = find_box(boxes, "mdia");
    // Without mdia, minf or stbl the track fails and is stored as an empty slot.
    if (mdia == nullptr) return false;
    std::vector<Box> media;
    if (!split_boxes(mdia->payload, mdia->payload_size, media)) return false;
    if (const Box* mdhd = find_box(media, "mdhd")) {
      Cursor c(mdhd->payload, mdhd->payload_size);
      std::uint32_t version = 0;
      c.u8(version);
      c.skip(3);
      // Version 1 skips two 64-bit times and then reads a 64-bit duration; version 0 skips two
      // 32-bit times.
      if (version == 1) {
        std::uint32_t scale = 0;
        std::uint64_t duration = 0;
        c.skip(16);
        c.u32(scale);
        c.u64(duration);
        track.time_scale = scale;
        track.duration = duration;
      } else {
        std::uint32_t scale = 0, duration = 0;
        c.skip(8);
        c.u32(scale);
        c.u32(duration);
        track.time_scale = scale;
        // The all-ones duration is stored as 0, so track_duration falls back to summing the stts
        // entries.
        track.duration = duration == 0xFFFFFFFFu ? 0 : duration;
      }
      // A truncated mdhd fails the whole track rather than leaving it with a wrong time scale.
      if (!c.ok()) return false;
    }
    if (const Box* hdlr = find_box(media, "hdlr")) {
      Cursor c(hdlr->payload, hdlr->payload_size);
      std::uint32_t handler = 0;
      // Skips the version and flags (4) and pre_defined (4) to reach the handler type, which is
      // compared as a big-endian four-byte code.
      c.skip(8);
      if (c.u32(handler)) {
        if (handler == 0x736F756E) track.type = Mp4TrackType::Audio;        // "soun"
        else if (handler == 0x76696465) track.type = Mp4TrackType::Video;   // "vide"
        else if (handler == 0x6F647372 || handler == 0x73646573) track.type = Mp4TrackType::System;
      }
    }
    const Box* minf = find_box(media, "minf");
    if (minf == nullptr) return false;
    std::vector<Box> info;
    if (!split_boxes(minf->payload, minf->payload_size, info)) return false;
    const Box* stbl = find_box(info, "stbl");
    if (stbl == nullptr) return false;
    std::vector<Box> table;
    if (!split_boxes(stbl->payload, stbl->payload_size, table)) return false;
    // Unknown children are ignored. If the same table appears twice, the later one replaces the
    // earlier. A failure in any recognised table fails the track.
    for (const Box& box : table) {
      bool ok = true;
      if (box.type == "stsd") ok = parse_sample_description(box, track);
      else if (box.type == "stsz") ok = parse_sample_sizes(box, track);
      else if (box.type == "stco" || box.type == "co64") ok = parse_chunk_offsets(box, track);
      else if (box.type == "stsc") ok = parse_pairs(box, track.sample_to_chunk, 12);
      else if (box.type == "stts") ok = parse_pairs(box, track.time_to_sample, 8);
      if (!ok) return false;
    }
    return true;
  }

  bool parse_sample_description(const Box& stsd, Mp4File::Track& track) {
    Cursor c(stsd.payload, stsd.payload_size);
    std::uint32_t count = 0;
    // After version and flags comes the entry count; a count of 0 leaves the track with no entry
    // type and no audio fields.
    if (!c.skip(4) || !c.u32(count)) return false;
    if (count == 0) return true;
    std::vector<Box> entries;
    // A damaged later entry does not spoil the first, which is the one the samples use here.
    split_boxes(c.here(), c.remaining(), entries);
    // A nonzero count whose first entry cannot be split fails the track.
    if (entries.empty()) return false;
    const Box& entry = entries.front();
    track.entry_type = entry.type;
    // Parsing goes on into the audio fields only when the handler said audio or the entry is
    // "mp4a"; other tracks keep just the entry type.
    if (track.type != Mp4TrackType::Audio && entry.type != "mp4a") return true;
    // AudioSampleEntry (14496-12, 12.2.3): 6 reserved + data reference index, then version, 6 bytes,
    // channel count, sample size, 4 bytes, sample rate as 16.16; version 1 (QuickTime) adds 16 bytes.
    Cursor e(entry.payload, entry.payload_size);
    std::uint32_t version = 0, channels = 0, rate = 0;
    e.skip(8);
    e.u16(version);
    e.skip(6);
    e.u16(channels);
    e.skip(6);
    e.u32(rate);
    if (!e.ok()) return false;
    track.channels = channels;
    // The rate is 16.16 fixed point, e.g. 44100 << 16 gives 44100 Hz.
    track.sample_rate = rate >> 16;
    if (version == 1) e.skip(16);
    else if (version == 2) e.skip(36);
    // If the skip runs past the entry, the rate and channels are kept and the track simply has no
    // decoder configuration.
    if (!e.ok()) return true;
    std::vector<Box> children;
    split_boxes(e.here(), e.remaining(), children);
    const Box* esds = find_box(children, "esds");
    if (esds == nullptr) {
      // A QuickTime "wave" box may hold the esds.
      if (const Box* wave = find_box(children, "wave")) {
        std::vector<Box> inner;
        split_boxes(wave->payload, wave->payload_size, inner);
        if (const Box* found = find_box(inner, "esds")) return parse_esds(*found, track);
      }
      return true;
    }
    return parse_esds(*esds, track);
  }

  // ES_Descriptor (tag 3) > DecoderConfigDescriptor (tag 4) > DecoderSpecificInfo (tag 5),
  // ISO/IEC 14496-1, 7.2.6.
  bool parse_esds(const Box& esds, Mp4File::Track& track) {
    Cursor c(esds.payload, esds.payload_size);
    std::uint32_t tag = 0, length = 0;
    // esds is a full box, so its 4 bytes of version and flags are skipped. Every early return here
    // gives true, so a damaged descriptor costs only the configuration, never the track.
    if (!c.skip(4) || !c.u8(tag) || !descriptor_length(c, length)) return true;
    if (tag == 3) {
      std::uint32_t flags = 0;
      // Skips the 2-byte ES ID. The flags then announce optional fields: 0x80 a 2-byte dependency
      // ID, 0x40 a length-prefixed URL, 0x20 a 2-byte OCR ID.
      c.skip(2);
      c.u8(flags);
      if (flags & 0x80) c.skip(2);
      if (flags & 0x40) {
        std::uint32_t url_length = 0;
        c.u8(url_length);
        c.skip(url_length);
      }
      if (flags & 0x20) c.skip(2);
      // The decoder config descriptor is nested inside tag 3. A stream that starts directly with
      // tag 4 is accepted as well.
      if (!c.u8(tag) || !descriptor_length(c, length)) return true;
    }
    if (tag != 4) return true;
    std::uint32_t max_rate = 0, avg_rate = 0;
    // Skips the object type (1), the stream type byte (1) and the 3-byte buffer size to reach the
    // two 32-bit bitrates.
    c.skip(5);
    c.u32(max_rate);
    c.u32(avg_rate);
    if (!c.ok()) return true;
    track.max_bitrate = max_rate;
    track.avg_bitrate = avg_rate;
    // Only a DecoderSpecificInfo (tag 5) directly after the bitrates yields a configuration.
    if (!c.u8(tag) || !descriptor_length(c, length) || tag != 5) return true;
    if (length > c.remaining()) return true;  // a lying length: no configuration rather than a wrong one
    track.config.assign(c.here(), c.here() + length);
    return true;
  }

  bool parse_sample_sizes(const Box& stsz, Mp4File::Track& track) {
    Cursor c(stsz.payload, stsz.payload_size);
    std::uint32_t fixed = 0, count = 0;
    if (!c.skip(4) || !c.u32(fixed) || !c.u32(count)) return false;
    // With a fixed size of 0 each sample has its own 32-bit size, and the count is checked against
    // the remaining bytes before resizing.
    if (fixed == 0) {
      if (count > c.remaining() / 4) return false;
      track.sizes.resize(count);
      for (std::uint32_t& size : track.sizes) c.u32(size);
    } else if (std::uint64_t{fixed} * count > file_.source_size_) {
      return false;  // the samples could not all be in the file
    }
    track.fixed_sample_size = fixed;
    track.sample_count = count;
    track.has_stsz = true;
    return true;
  }

  bool parse_chunk_offsets(const Box& box, Mp4File::Track& track) {
    const bool wide = box.type == "co64";
    Cursor c(box.payload, box.payload_size);
    std::uint32_t count = 0;
    if (!c.skip(4) || !c.u32(count)) return false;
    // co64 entries are 8 bytes and stco entries 4; the count must fit the box before the vector is
    // resized.
    if (count > c.remaining() / (wide ? 8 : 4)) return false;
    track.chunk_offsets.resize(count);
    for (std::uint64_t& offset : track.chunk_offsets) {
      if (wide) {
        c.u64(offset);
      } else {
        std::uint32_t value = 0;
        c.u32(value);
        offset = value;
      }
    }
    track.has_stco = true;
    return true;
  }

  // stsc entries are 12 bytes (first chunk, samples per chunk, description index), stts entries 8.
  static bool parse_pairs(const Box& box, std::vector<std::pair<std::uint32_t, std::uint32_t>>& out,
                          std::size_t entry_bytes) {
    Cursor c(box.payload, box.payload_size);
    std::uint32_t count = 0;
    if (!c.skip(4) || !c.u32(count)) return false;
    if (count > c.remaining() / entry_bytes) return false;
    out.resize(count);
    for (auto& [first, second] : out) {
      c.u32(first);
      c.u32(second);
      // The third stsc field, the sample description index, is skipped because every sample is
      // read with the first entry.
      if (entry_bytes == 12) c.skip(4);
    }
    return true;
  }

  // Builds the lookup tables; a sample table that contradicts itself leaves the track without samples.
  bool finish_track(Mp4File::Track& track) {
    // Without both a size table and a chunk table no sample can be located, so the track keeps no
    // table samples but still counts as parsed.
    if (!track.has_stsz || !track.has_stco) {
      track.sample_count = 0;
      return true;
    }
    const std::uint64_t samples = track.sample_count;
    if (track.fixed_sample_size == 0) {
      // size_prefix[i] is the byte total of the first i samples, e.g. sizes 10, 20, 30 give 0, 10,
      // 30, 60. sample_offset takes differences of it.
      track.size_prefix.resize(track.sizes.size() + 1);
      for (std::size_t i = 0; i < track.sizes.size(); ++i)
        track.size_prefix[i + 1] = track.size_prefix[i] + track.sizes[i];
    }
    // Samples per chunk from stsc: entry i applies from its first chunk up to the next entry's.
    const std::size_t chunks = track.chunk_offsets.size();
    // Each slot starts at the sample count, so chunks past the last sample point at the end.
    track.chunk_first_sample.assign(chunks + 1, samples);
    std::uint64_t next_sample = 0;
    std::size_t entry = 0;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
      // stsc first-chunk numbers are 1-based, hence chunk + 1. For example, entries (1,3) and
      // (3,2) over 4 chunks give chunk first samples 0, 3, 6, 8 and an end of 10.
      while (entry + 1 < track.sample_to_chunk.size() && track.sample_to_chunk[entry + 1].first <= chunk + 1)
        ++entry;
      track.chunk_first_sample[chunk] = std::min(next_sample, samples);
      // An empty stsc gives 0 samples per chunk, so the track ends up with no table samples.
      const std::uint64_t per_chunk = track.sample_to_chunk.empty() ? 0 : track.sample_to_chunk[entry].second;
      next_sample = std::min(next_sample + per_chunk, samples);
    }
    // Samples the chunks do not cover cannot be located: the track ends where the chunks end.
    track.sample_count = static_cast<std::uint32_t>(next_sample);
    // The sentinel holds the end; sample_offset leaves it out of its search, so the chunk it finds
    // is always a real one.
    track.chunk_first_sample[chunks] = next_sample;
    std::uint64_t first = 0;
    track.stts_first_sample.reserve(track.time_to_sample.size() + 1);
    // stts_first_sample[i] is the first sample of entry i, plus a final total. For example,
    // entries (100,1024) and (1,960) give 0, 100, 101.
    for (const auto& [count, delta] : track.time_to_sample) {
      track.stts_first_sample.push_back(first);
      first += count;
    }
    track.stts_first_sample.push_back(first);
    return true;
  }

  void parse_user_data(const Box& udta) {
    std::vector<Box> boxes;
    split_boxes(udta.payload, udta.payload_size, boxes);
    const Box* meta = find_box(boxes, "meta");
    // meta needs at least its 4 bytes of version and flags before children can follow.
    if (meta == nullptr || meta->payload_size < 4) return;
    std::vector<Box> inner;
    // "meta" is a full box: version and flags come before its children.
    split_boxes(meta->payload + 4, meta->payload_size - 4, inner);
    const Box* ilst = find_box(inner, "ilst");
    if (ilst == nullptr) return;
    std::vector<Box> items;
    split_boxes(ilst->payload, ilst->payload_size, items);
    auto& m = *file_.meta_;
    for (const Box& item : items) {
      std::vector<Box> parts;
      split_boxes(item.payload, item.payload_size, parts);
      const Box* data = find_box(parts, "data");
      if (data == nullptr || data->payload_size < 8) continue;
      const std::uint8_t* value = data->payload + 8;  // type indicator and locale
      const std::size_t length = data->payload_size - 8;
      // The bytes are taken as text whatever the type indicator says. A later item of the same
      // kind overwrites an earlier one.
      const std::string text(reinterpret_cast<const char*>(value), length);
      const std::string& type = item.type;
      if (type == "\xA9nam") m.texts["title"] = text;
      else if (type == "\xA9" "ART") m.texts["artist"] = text;
      else if (type == "\xA9" "alb") m.texts["album"] = text;
      else if (type == "\xA9" "day") m.texts["date"] = text;
      else if (type == "\xA9gen") m.texts["genre"] = text;
      else if (type == "\xA9wrt") m.texts["writer"] = text;
      else if (type == "\xA9" "cmt") m.texts["comment"] = text;
      else if (type == "\xA9too") m.texts["tool"] = text;
      else if (type == "trkn" && length >= 6) {
        // trkn holds 2 reserved bytes, then a 16-bit big-endian track number and total, e.g. 00 00
        // 00 03 00 0C gives track 3 of 12.
        m.track = (value[2] << 8) | value[3];
        m.total_tracks = (value[4] << 8) | value[5];
      } else if (type == "gnre" && length >= 2) {
        const int stored = (value[0] << 8) | value[1];
        // The stored genre is 1-based, so a stored 18 gives 17, and a stored 0 gives -1.
        m.genre = stored > 0 ? stored - 1 : -1;
      }
    }
  }

  // One trex entry's defaults, kept for tracks parsed after the mvex box.
  struct TrackExtends {
    std::uint32_t track_id, duration, size;
  };

  Mp4File& file_;
  bool fragmented_ = false;
  std::vector<TrackExtends> trex_;  // for tracks that come after the mvex box
};

std::size_t MemoryMp4Source::read(void* buffer, std::size_t count) {
  // seek never sets position_ past size_, so the subtraction cannot wrap; at the end the read
  // returns 0.
  const std::size_t n = std::min(count, size_ - position_);
  if (n > 0) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  return n;
}

bool MemoryMp4Source::seek(std::uint64_t position) {
  if (position > size_) return false;
  // Seeking to exactly size_ is allowed; reads from there return 0 bytes.
  position_ = static_cast<std::size_t>(position);
  return true;
}

// Private, so only open_read creates files. meta_ is always allocated, so the metadata accessors
// can dereference it.
Mp4File::Mp4File(Mp4Source& source, std::uint64_t source_size)
    : source_(source), source_size_(source_size), meta_(std::make_unique<Meta>()) {}

Mp4File::~Mp4File() = default;

namespace {

// A top-level box as its header gives it.
struct BoxHeader {
  std::string type;
  std::uint64_t size = 0;         // header included; size 0 in the file means "to the end of the file"
  std::uint64_t header_size = 8;  // 16 with a 64-bit size
};

// The header of the box at `position`; false when it cannot be read.
bool read_box_header(Mp4Source& source, std::uint64_t position, std::uint64_t total, BoxHeader& box) {
  std::uint8_t header[16];
  if (!source.seek(position) || source.read(header, 8) != 8) return false;
  box.type.assign(reinterpret_cast<const char*>(header + 4), 4);
  // The first byte is widened to 64 bits before the 24-bit shift, so a high bit set in it does not
  // pass through a signed int.
  box.size = (std::uint64_t{header[0]} << 24) | (header[1] << 16) | (header[2] << 8) | header[3];
  box.header_size = 8;
  // A 32-bit size of 1 means a 64-bit size follows the type. The stored size always includes the
  // header, which whole() relies on.
  if (box.size == 1) {
    if (source.read(header + 8, 8) != 8) return false;
    box.size = 0;
    for (int i = 8; i < 16; ++i) box.size = (box.size << 8) | header[i];
    box.header_size = 16;
  } else if (box.size == 0) {
    // Size 0 runs to the end of the file. Callers only read headers with at least 8 bytes left, so
    // this is at least 8.
    box.size = total - position;
  }
  return true;
}

bool whole(const BoxHeader& box, std::uint64_t position, std::uint64_t total) {
  // Callers keep position at or below total, so total - position does not wrap.
  return box.size >= box.header_size && box.size <= total - position;
}

}  // namespace

std::unique_ptr<Mp4File> Mp4File::open_read(Mp4Source& source, std::string* reason) {
  // Every failure path goes through this lambda, so reason is set only on failure and only when a
  // pointer was given.
  const auto refuse = [reason](std::string why) -> std::unique_ptr<Mp4File> {
    if (reason != nullptr) *reason = std::move(why);
    return nullptr;
  };
  const std::uint64_t total = source.size();
  std::uint64_t position = 0;
  bool mp4 = false;  // a box of an MP4 file was met (the file type box, or the media data)
  // Top-level boxes are walked by their headers only (mdat can be gigabytes).
  while (total - position >= 8) {
    BoxHeader box;
    if (!read_box_header(source, position, total, box)) return refuse("the file cannot be read");
    const std::string& type = box.type;
    // Once an ftyp or mdat has been seen, including the current box, failures give a reason.
    // Before that, an empty reason marks bytes that are not MP4 at all.
    mp4 = mp4 || type == "ftyp" || type == "mdat";
    if (box.size < box.header_size) return refuse(mp4 ? "the '" + type + "' box has an invalid size" : "");
    if (box.size > total - position) {
      if (!mp4) return refuse("");
      return refuse("the file ends early: its '" + type + "' box needs " + std::to_string(box.size) +
                    " bytes, only " + std::to_string(total - position) + " are there");
    }
    // read_box_header left the source just after the header, so the payload read continues from
    // there.
    if (type == "moov") {
      const std::uint64_t payload = box.size - box.header_size;
      if (payload > kMaxMovieBytes) return refuse("its movie box of " + std::to_string(payload) + " bytes is too large");
      std::vector<std::uint8_t> movie(static_cast<std::size_t>(payload));
      if (source.read(movie.data(), movie.size()) != movie.size()) return refuse("the file cannot be read");
      std::unique_ptr<Mp4File> file(new Mp4File(source, total));
      Mp4MovieParser parser(*file);
      if (!parser.parse_movie(movie.data(), movie.size())) return refuse("its movie box is damaged");
      // Fragments are looked for from the first box after the movie box.
      if (parser.fragmented()) file->read_fragments(position + box.size);
      // Boxes after the movie box of an unfragmented file are not examined, while a movie box
      // placed after mdat is still found because the walk goes on.
      return file;
    }
    // box.size is at least the header size, so each pass advances by 8 bytes or more.
    position += box.size;
  }
  return refuse(mp4 ? "it has no movie box" : "");
}

void Mp4File::read_fragments(std::uint64_t position) {
  detail::Mp4FragmentReader fragments(tracks_, source_size_);
  const std::uint64_t total = source_size_;
  std::vector<std::uint8_t> payload;
  // read_box_header leaves the source just past the moof header, so the payload read starts there.
  // The buffer is reused across fragments.
  const auto read_moof = [&](std::uint64_t at, const BoxHeader& box) {
    const std::uint64_t size = box.size - box.header_size;
    // The resize is clamped, so an oversized moof does not allocate before it is refused and
    // counted as lost.
    payload.resize(static_cast<std::size_t>(std::min(size, kMaxMovieBytes)));
    if (size > kMaxMovieBytes || source_.read(payload.data(), payload.size()) != payload.size()) {
      fragments.fragment_lost();
      return;
    }
    fragments.read_moof(payload.data(), payload.size(), at);
  };
  BoxHeader box;
  bool broken = false;
  for (; total - position >= 8; position += box.size) {
    // An unreadable header becomes an empty type, which the next check treats as a break.
    if (!read_box_header(source_, position, total, box)) box = BoxHeader{};
    if (box.type.empty() || !whole(box, position, total)) {
      broken = true;
      break;
    }
    if (box.type == "moof") read_moof(position, box);
  }
  // A chain that runs cleanly to the end of the file needs no index.
  if (!broken) return;
  // The chain of boxes breaks here (a damaged size, or the file ends inside the box). The fragments
  // behind the break can only be found through the index at the file's end, when it is there.
  bool recovered = false;
  // Listed offsets below next_free are skipped. This drops fragments at or before the break, which
  // the chain already read, and any moof overlapping one just read.
  std::uint64_t next_free = position + 1;  // the listed fragments are read once each, without overlap
  for (const std::uint64_t at : indexed_fragments()) {
    BoxHeader listed;
    // A listed offset is used only if a whole moof box really starts there.
    if (at < next_free || at > total - 8 || !read_box_header(source_, at, total, listed) || listed.type != "moof" ||
        !whole(listed, at, total))
      continue;
    // The fragment reader is told of one loss, just before the first recovered fragment, so the
    // samples behind the break count as a gap.
    if (!recovered) fragments.fragment_lost();
    recovered = true;
    read_moof(at, listed);
    next_free = at + listed.size;
  }
  // Whatever followed the break is lost, unless the break is the index itself.
  if (!recovered && box.type != "mfra") fragments_cut_ = true;
}

std::vector<std::uint64_t> Mp4File::indexed_fragments() {
  // The movie fragment random access offset box ends the file and gives the size of the index (8.8.11).
  const std::uint64_t total = source_size_;
  std::uint8_t mfro[16];
  // mfro is 16 bytes: size, type, version and flags, and the 32-bit size of the whole mfra box,
  // read from its last four bytes.
  if (total < 16 || !source_.seek(total - 16) || source_.read(mfro, 16) != 16 || std::memcmp(mfro + 4, "mfro", 4) != 0)
    return {};
  const std::uint64_t size = (std::uint64_t{mfro[12]} << 24) | (mfro[13] << 16) | (mfro[14] << 8) | mfro[15];
  BoxHeader mfra;
  // The size must lie within the file, and its payload must fit the same limit as a movie box. The
  // mfra header found there must agree with it exactly.
  if (size < 16 || size > total || size - 8 > kMaxMovieBytes || !read_box_header(source_, total - size, total, mfra) ||
      mfra.type != "mfra" || mfra.size != size)
    return {};
  std::vector<std::uint8_t> payload(static_cast<std::size_t>(size - mfra.header_size));
  if (source_.read(payload.data(), payload.size()) != payload.size()) return {};
  return detail::mfra_moof_offsets(payload.data(), payload.size());
}

const Mp4File::Track* Mp4File::track_at(int track) const {
  // Negative or too-large indexes give nullptr, which every accessor turns into its empty or zero
  // result.
  if (track < 0 || static_cast<std::size_t>(track) >= tracks_.size()) return nullptr;
  return &tracks_[static_cast<std::size_t>(track)];
}

int Mp4File::total_tracks() const { return static_cast<int>(tracks_.size()); }

Mp4TrackType Mp4File::track_type(int track) const {
  const Track* t = track_at(track);
  return t ? t->type : Mp4TrackType::Unknown;
}

const std::vector<std::uint8_t>& Mp4File::decoder_config(int track) const {
  // A static empty vector lets a reference be returned for a bad track.
  static const std::vector<std::uint8_t> kNone;
  const Track* t = track_at(track);
  return t ? t->config : kNone;
}

std::int32_t Mp4File::num_samples(int track) const {
  const Track* t = track_at(track);
  if (t == nullptr) return 0;
  // Table and fragment samples together are clamped to the int32 maximum because samples are
  // addressed by int32_t.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(t->total_samples(), 0x7FFFFFFF));
}

std::uint32_t Mp4File::time_scale(int track) const {
  const Track* t = track_at(track);
  return t ? t->time_scale : 0;
}

std::uint32_t Mp4File::movie_time_scale() const { return movie_time_scale_; }

const std::vector<Mp4Edit>& Mp4File::edits(int track) const {
  static const std::vector<Mp4Edit> kNone;
  const Track* t = track_at(track);
  return t ? t->edits : kNone;
}

std::uint64_t Mp4File::track_duration(int track) const {
  const Track* t = track_at(track);
  if (t == nullptr) return 0;
  std::uint64_t table = t->duration;
  if (table == 0) {
    // Sums count × delta over stts, e.g. (100,1024) gives 102400. Fragment durations are added in
    // either case.
    for (const auto& [count, delta] : t->time_to_sample) table += std::uint64_t{count} * delta;
  }
  return table + t->fragment_duration;
}

namespace {

// The run of fragment samples that holds `sample` (at or after the sample table's), and its place in it.
const Mp4File::Track::Run* find_run(const Mp4File::Track& track, std::uint64_t sample, std::uint64_t& index) {
  // Only samples past the sample table can lie in fragment runs. The search relies on runs being
  // ascending by first_sample.
  if (sample < track.sample_count || sample >= track.total_samples()) return nullptr;
  const auto after = std::upper_bound(track.runs.begin(), track.runs.end(), sample,
                                      [](std::uint64_t s, const Mp4File::Track::Run& run) { return s < run.first_sample; });
  if (after == track.runs.begin()) return nullptr;
  const Mp4File::Track::Run& run = *(after - 1);
  index = sample - run.first_sample;
  // A sample after a run's end but before the next run's start lies in a gap and yields nullptr.
  return index < run.count ? &run : nullptr;
}

}  // namespace

std::int64_t Mp4File::sample_duration(int track, std::int32_t sample) const {
  const Track* t = track_at(track);
  if (t == nullptr || sample < 0) return -1;
  std::uint64_t index = 0;
  if (const Track::Run* run = find_run(*t, static_cast<std::uint64_t>(sample), index))
    return run->durations_each ? t->run_durations[run->duration_index + index] : run->duration;
  if (t->time_to_sample.empty()) return -1;
  const auto& firsts = t->stts_first_sample;
  const auto it = std::upper_bound(firsts.begin(), firsts.end(), static_cast<std::uint64_t>(sample));
  // With firsts 0, 100, 101, sample 100 maps to entry 1 (960), while sample 101 reaches end() and
  // gives -1, as stts covers no more samples.
  if (it == firsts.begin() || it == firsts.end()) return -1;
  return t->time_to_sample[static_cast<std::size_t>(it - firsts.begin() - 1)].second;
}

std::int64_t Mp4File::sample_size(int track, std::int32_t sample) const {
  const Track* t = track_at(track);
  if (t == nullptr || sample < 0) return -1;
  std::uint64_t index = 0;
  if (const Track::Run* run = find_run(*t, static_cast<std::uint64_t>(sample), index)) {
    if (!run->sizes_each) return run->size;
    const std::size_t at = run->size_index + static_cast<std::size_t>(index);
    // run_size_sums is a prefix sum, so neighbouring entries differ by one sample's size.
    return static_cast<std::int64_t>(t->run_size_sums[at + 1] - t->run_size_sums[at]);
  }
  if (static_cast<std::uint32_t>(sample) >= t->sample_count) return -1;
  // The sample is below sample_count, which equals sizes.size() or less when sizes are per sample,
  // so the index is in range.
  return t->fixed_sample_size != 0 ? t->fixed_sample_size : t->sizes[static_cast<std::size_t>(sample)];
}

std::int64_t Mp4File::sample_offset(int track, std::int32_t sample) const {
  const Track* t = track_at(track);
  if (t == nullptr || sample < 0) return -1;
  std::uint64_t index = 0;
  if (const Track::Run* run = find_run(*t, static_cast<std::uint64_t>(sample), index)) {
    // A run fits in 64 bits as a whole (the fragment reader checks it), so no sample of it overflows.
    const std::uint64_t before =
        run->sizes_each ? t->run_size_sums[run->size_index + static_cast<std::size_t>(index)] - t->run_size_sums[run->size_index]
                        : index * run->size;
    const std::uint64_t offset = run->offset + before;
    // Offsets beyond the int64 maximum cannot be returned as a signed value and give -1.
    return offset > 0x7FFFFFFFFFFFFFFFull ? -1 : static_cast<std::int64_t>(offset);
  }
  if (static_cast<std::uint32_t>(sample) >= t->sample_count) return -1;
  const auto& firsts = t->chunk_first_sample;
  const std::uint64_t s = static_cast<std::uint64_t>(sample);
  // The chunk holding the sample: the last chunk whose first sample is at or before it.
  auto it = std::upper_bound(firsts.begin(), firsts.end() - 1, s);
  if (it == firsts.begin()) return -1;
  const std::size_t chunk = static_cast<std::size_t>(it - firsts.begin() - 1);
  const std::uint64_t first = firsts[chunk];
  std::uint64_t before = 0;
  if (t->fixed_sample_size != 0) before = (s - first) * t->fixed_sample_size;
  else before = t->size_prefix[s] - t->size_prefix[first];
  const std::uint64_t offset = t->chunk_offsets[chunk] + before;
  // A sum smaller than the chunk offset means the addition wrapped.
  if (offset < t->chunk_offsets[chunk] || offset > 0x7FFFFFFFFFFFFFFFull) return -1;
  return static_cast<std::int64_t>(offset);
}

bool Mp4File::read_sample(int track, std::int32_t sample, std::vector<std::uint8_t>& out) {
  const std::int64_t size = sample_size(track, sample);
  const std::int64_t offset = sample_offset(track, sample);
  if (size < 0 || offset < 0) return false;
  const std::uint64_t end = static_cast<std::uint64_t>(offset) + static_cast<std::uint64_t>(size);
  // Both values are non-negative here, and a sample reaching past the end of the source is refused
  // before anything is resized or read.
  if (end > source_size_) return false;
  out.resize(static_cast<std::size_t>(size));
  if (!source_.seek(static_cast<std::uint64_t>(offset))) return false;
  return source_.read(out.data(), out.size()) == out.size();
}

const std::vector<std::int32_t>& Mp4File::sample_gaps(int track) const {
  static const std::vector<std::int32_t> kNone;
  const Track* t = track_at(track);
  return t ? t->gaps : kNone;
}

bool Mp4File::fragments_cut() const { return fragments_cut_; }

std::uint32_t Mp4File::sample_rate(int track) const {
  const Track* t = track_at(track);
  if (t == nullptr) return 0;
  // Entries that give a rate of 0 fall back to the track's time scale.
  return t->sample_rate != 0 ? t->sample_rate : t->time_scale;
}

std::uint32_t Mp4File::channel_count(int track) const {
  const Track* t = track_at(track);
  return t ? t->channels : 0;
}

std::uint32_t Mp4File::avg_bitrate(int track) const {
  const Track* t = track_at(track);
  return t ? t->avg_bitrate : 0;
}

std::uint32_t Mp4File::max_bitrate(int track) const {
  const Track* t = track_at(track);
  return t ? t->max_bitrate : 0;
}

std::string Mp4File::sample_entry_type(int track) const {
  const Track* t = track_at(track);
  return t ? t->entry_type : std::string();
}

std::string Mp4File::meta(const std::string& name) const {
  const auto it = meta_->texts.find(name);
  // Names that were never set, or that are unknown, give an empty string, as do items whose data
  // was empty.
  return it == meta_->texts.end() ? std::string() : it->second;
}

int Mp4File::meta_track() const { return meta_->track; }
int Mp4File::meta_total_tracks() const { return meta_->total_tracks; }
int Mp4File::genre_number() const { return meta_->genre; }

}  // namespace sorvin::media

/*
 * Reads fragmented-MP4 moof boxes into the tracks' run tables. read_moof splits a moof into its
 * traf boxes, read_traf parses tfhd, tfdt and trun into local runs with per-sample size and
 * duration lists, and add_runs appends them to the track only when the whole traf parsed. A traf
 * whose track ID matches no track is parsed for its data extent but stored nowhere. Per-track
 * state keeps a lost flag and the expected next decode time, from which add_runs records gaps.
 * mfra_moof_offsets lists the distinct moof offsets named in an mfra's tfra boxes, in ascending
 * order.
 */
#include "platform/media/detail/mp4_fragments.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "platform/media/detail/mp4_boxes.h"

namespace sorvin::media::detail {
namespace {

using Run = Mp4File::Track::Run;

// tfhd flags (ISO/IEC 14496-12, 8.8.7.1).
constexpr std::uint32_t kBaseDataOffset = 0x000001;
constexpr std::uint32_t kSampleDescriptionIndex = 0x000002;
constexpr std::uint32_t kDefaultDuration = 0x000008;
constexpr std::uint32_t kDefaultSize = 0x000010;
constexpr std::uint32_t kDefaultFlags = 0x000020;
constexpr std::uint32_t kDefaultBaseIsMoof = 0x020000;
// trun flags (8.8.8.1).
constexpr std::uint32_t kDataOffset = 0x000001;
constexpr std::uint32_t kFirstSampleFlags = 0x000004;
constexpr std::uint32_t kSampleDuration = 0x000100;
constexpr std::uint32_t kSampleSize = 0x000200;
constexpr std::uint32_t kSampleFlags = 0x000400;
constexpr std::uint32_t kSampleCompositionOffset = 0x000800;
constexpr std::uint32_t kPerSampleFields = kSampleDuration | kSampleSize | kSampleFlags | kSampleCompositionOffset;

// The largest offset; checks compare against it minus an addend, so a sum that would wrap is
// rejected before it is formed.
constexpr std::uint64_t kNoRoom = std::numeric_limits<std::uint64_t>::max();

}  // namespace

Mp4FragmentReader::Mp4FragmentReader(std::vector<Mp4File::Track>& tracks, std::uint64_t source_size)
    : tracks_(tracks), states_(tracks.size()), source_size_(source_size) {}

// Returns the index in tracks_ of the first track with this ID, or -1; read_traf still parses a -1
// traf so that the next traf's base is right.
int Mp4FragmentReader::track_index(std::uint32_t track_id) const {
  if (track_id == 0) return -1;  // not a track's ID (8.3.2.3): a track without tkhd must not take fragments
  for (std::size_t i = 0; i < tracks_.size(); ++i)
    if (tracks_[i].track_id == track_id) return static_cast<int>(i);
  return -1;
}

// Every sample holds at least a byte of the file (an AAC frame many more): more samples than bytes are a
// lying count.
std::uint64_t Mp4FragmentReader::samples_left() const {
  // Example: a 1000-byte source whose tracks already hold 300 samples lets later truns add at most
  // 700 more; once the stored samples reach the size, any non-empty trun fails.
  std::uint64_t samples = 0;
  for (const Mp4File::Track& track : tracks_) samples += track.total_samples();
  return samples < source_size_ ? source_size_ - samples : 0;
}

void Mp4FragmentReader::fragment_lost() {
  // A damaged box hides which track lost data, so every track is marked, and the next add_runs on
  // each records a gap unless decode times rule it out.
  for (TrackState& state : states_) state.lost = true;
}

void Mp4FragmentReader::read_moof(const std::uint8_t* payload, std::size_t size, std::uint64_t moof_offset) {
  std::vector<Mp4Box> boxes;
  // A damaged box inside the moof loses what follows it.
  if (!split_boxes(payload, size, boxes)) fragment_lost();
  // data_end carries where the previous traf's data ended, which is the default base of the next
  // traf; it starts at the moof's own offset.
  bool first_traf = true;
  std::uint64_t data_end = moof_offset;
  for (const Mp4Box& box : boxes) {
    if (box.type != "traf") continue;
    std::vector<Run> runs;
    std::vector<std::uint32_t> sizes, durations;
    int track = -1;
    bool has_decode_time = false;
    std::uint64_t decode_time = 0;
    const bool whole = read_traf(box.payload, box.payload_size, moof_offset, first_traf, data_end, track, runs,
                                 sizes, durations, has_decode_time, decode_time);
    first_traf = false;
    // A partly read traf adds none of its runs and leaves data_end as it was; only its own track
    // is marked lost when the track is known, every track otherwise.
    if (!whole) {
      if (track >= 0) states_[static_cast<std::size_t>(track)].lost = true;
      else fragment_lost();
      continue;
    }
    if (track >= 0) add_runs(track, runs, sizes, durations, has_decode_time, decode_time);
  }
}

bool Mp4FragmentReader::read_traf(const std::uint8_t* payload, std::size_t size, std::uint64_t moof_offset,
                                  bool first_traf, std::uint64_t& data_end, int& track, std::vector<Run>& runs,
                                  std::vector<std::uint32_t>& sizes, std::vector<std::uint32_t>& durations,
                                  bool& has_decode_time, std::uint64_t& decode_time) {
  std::vector<Mp4Box> boxes;
  if (!split_boxes(payload, size, boxes)) return false;
  const Mp4Box* tfhd = find_box(boxes, "tfhd");
  if (tfhd == nullptr) return false;
  Mp4Cursor header(tfhd->payload, tfhd->payload_size);
  std::uint32_t version = 0, flags = 0, track_id = 0;
  if (!header.u8(version) || !header.u24(flags) || !header.u32(track_id)) return false;
  track = track_index(track_id);
  // The base of the data offsets: given, the moof's first byte, or where the previous traf's data ended.
  std::uint64_t base = (flags & kDefaultBaseIsMoof) || first_traf ? moof_offset : data_end;
  // A failed optional read here only marks the cursor; the single ok() check below catches any
  // field that ran past the tfhd.
  if (flags & kBaseDataOffset) header.u64(base);
  if (flags & kSampleDescriptionIndex) header.skip(4);
  // Defaults come from the track's trex values unless tfhd overrides them; a traf of an unknown
  // track starts from 0.
  std::uint32_t default_duration = track >= 0 ? tracks_[static_cast<std::size_t>(track)].trex_duration : 0;
  std::uint32_t default_size = track >= 0 ? tracks_[static_cast<std::size_t>(track)].trex_size : 0;
  if (flags & kDefaultDuration) header.u32(default_duration);
  if (flags & kDefaultSize) header.u32(default_size);
  if (flags & kDefaultFlags) header.skip(4);
  if (!header.ok()) return false;

  if (const Mp4Box* tfdt = find_box(boxes, "tfdt")) {
    Mp4Cursor time(tfdt->payload, tfdt->payload_size);
    std::uint32_t time_version = 0, time_flags = 0;
    time.u8(time_version);
    time.u24(time_flags);
    // Version 1 carries a 64-bit decode time, any other version a 32-bit one.
    if (time_version == 1) {
      time.u64(decode_time);
    } else {
      std::uint32_t time32 = 0;
      time.u32(time32);
      decode_time = time32;
    }
    if (!time.ok()) return false;
    has_decode_time = true;
  }

  // One budget for all truns of this traf, taken from samples_left, so a huge sample count fails
  // before any vector grows.
  std::uint64_t budget = samples_left();
  std::uint64_t next_offset = base;  // a trun without a data offset follows the one before it
  for (const Mp4Box& box : boxes) {
    if (box.type != "trun") continue;
    Mp4Cursor run_box(box.payload, box.payload_size);
    std::uint32_t run_version = 0, run_flags = 0, count = 0;
    if (!run_box.u8(run_version) || !run_box.u24(run_flags) || !run_box.u32(count)) return false;
    std::uint64_t offset = next_offset;
    if (run_flags & kDataOffset) {
      std::uint32_t raw = 0;
      if (!run_box.u32(raw)) return false;
      // The data offset is a signed 32-bit value relative to base; for example, base 100 with a
      // delta of -200 is rejected, as is a positive delta that would pass kNoRoom.
      const std::int64_t delta = static_cast<std::int32_t>(raw);
      if (delta < 0 ? static_cast<std::uint64_t>(-delta) > base : base > kNoRoom - static_cast<std::uint64_t>(delta))
        return false;
      offset = base + static_cast<std::uint64_t>(delta);
    }
    if (run_flags & kFirstSampleFlags) run_box.skip(4);
    if (!run_box.ok()) return false;
    // Each per-sample field present costs 4 bytes: flags 0x300 (duration and size) give 8, so a
    // count above remaining / 8 cannot be backed by the box and is refused.
    const std::size_t field_bytes = 4 * static_cast<std::size_t>(std::popcount(run_flags & kPerSampleFields));
    if (field_bytes > 0 && count > run_box.remaining() / field_bytes) return false;
    // An empty trun adds no run and leaves next_offset where it was.
    if (count == 0) continue;
    if (count > budget) return false;
    budget -= count;
    Run run;
    run.count = count;
    run.offset = offset;
    run.sizes_each = (run_flags & kSampleSize) != 0;
    run.durations_each = (run_flags & kSampleDuration) != 0;
    run.size = default_size;
    run.duration = default_duration;
    // Both indexes point into this traf's local lists; add_runs shifts them onto the track's
    // tables.
    run.size_index = sizes.size();
    run.duration_index = durations.size();
    std::uint64_t bytes = 0;
    if (field_bytes > 0) {
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        // Fields are read in their order within each entry: duration, size, flags, composition
        // offset.
        if (run.durations_each && run_box.u32(value)) durations.push_back(value);
        if (run.sizes_each && run_box.u32(value)) {
          sizes.push_back(value);
          bytes += value;
        }
        if (run_flags & kSampleFlags) run_box.skip(4);
        if (run_flags & kSampleCompositionOffset) run_box.skip(4);
      }
      if (!run_box.ok()) return false;
    }
    // Without per-sample sizes the run spans count × default size; the division check keeps that
    // product from wrapping.
    if (!run.sizes_each) {
      if (default_size != 0 && count > kNoRoom / default_size) return false;
      bytes = std::uint64_t{count} * default_size;
    }
    if (offset > kNoRoom - bytes) return false;
    next_offset = offset + bytes;
    runs.push_back(run);
  }
  // The end of the last run becomes the base of the next traf that gives none.
  data_end = next_offset;
  return true;
}

void Mp4FragmentReader::add_runs(int track_number, std::vector<Run>& runs, const std::vector<std::uint32_t>& sizes,
                                 const std::vector<std::uint32_t>& durations, bool has_decode_time,
                                 std::uint64_t decode_time) {
  Mp4File::Track& track = tracks_[static_cast<std::size_t>(track_number)];
  TrackState& state = states_[static_cast<std::size_t>(track_number)];
  const std::uint64_t first = track.total_samples();
  // A fragment that starts later than the one before it ended leaves out what lay between.
  const bool gap = has_decode_time && state.decode_time_known ? decode_time > state.next_decode_time : state.lost;
  // Gap positions are int32, so only sample numbers up to 0x7FFFFFFF are kept, and the same
  // position is not stored twice.
  if (gap && first <= 0x7FFFFFFF && (track.gaps.empty() || track.gaps.back() != static_cast<std::int32_t>(first)))
    track.gaps.push_back(static_cast<std::int32_t>(first));
  state.lost = false;

  // run_size_sums is used as running totals whose back() is the bytes so far, holding one entry
  // more than the sizes stored; size_base is that count of sizes.
  const std::size_t size_base = track.run_size_sums.size() - 1;
  const std::size_t duration_base = track.run_durations.size();
  for (const std::uint32_t size : sizes) track.run_size_sums.push_back(track.run_size_sums.back() + size);
  track.run_durations.insert(track.run_durations.end(), durations.begin(), durations.end());
  std::uint64_t duration = 0;
  for (const std::uint32_t each : durations) duration += each;
  std::uint64_t next_sample = first;
  for (Run& run : runs) {
    run.first_sample = next_sample;
    next_sample += run.count;
    run.size_index += size_base;
    run.duration_index += duration_base;
    // A run without per-sample durations adds count × its default duration.
    if (!run.durations_each) duration += run.count * run.duration;
    track.runs.push_back(run);
  }
  // Samples past track.sample_count, counted through the end of these runs.
  track.fragment_samples = next_sample - track.sample_count;
  track.fragment_duration += duration;
  // The next expected decode time: this traf's tfdt when given, otherwise the previous
  // expectation, plus this traf's duration.
  state.next_decode_time = (has_decode_time ? decode_time : state.next_decode_time) + duration;
  state.decode_time_known = state.decode_time_known || has_decode_time;
}

std::vector<std::uint64_t> mfra_moof_offsets(const std::uint8_t* payload, std::size_t size) {
  std::vector<Mp4Box> boxes;
  split_boxes(payload, size, boxes);  // the tfra boxes before a damaged one still count
  std::vector<std::uint64_t> offsets;
  for (const Mp4Box& box : boxes) {
    if (box.type != "tfra") continue;
    // tfra (8.8.10): track ID, the byte lengths of the traf, trun and sample numbers, then the entries.
    Mp4Cursor c(box.payload, box.payload_size);
    std::uint32_t version = 0, flags = 0, track_id = 0, lengths = 0, count = 0;
    if (!c.u8(version) || !c.u24(flags) || !c.u32(track_id) || !c.u32(lengths) || !c.u32(count)) continue;
    // lengths packs three 2-bit codes, each a field of code + 1 bytes; lengths 0 gives 3 bytes per
    // entry, one for each field.
    const std::size_t number_bytes = ((lengths >> 4) & 3) + ((lengths >> 2) & 3) + (lengths & 3) + 3;
    // Each entry first holds a time and a moof offset, 8 bytes each in version 1 and 4 otherwise.
    const std::size_t entry_bytes = (version == 1 ? 16 : 8) + number_bytes;
    // The count is cut to the entries the box can hold, so a lying count reads nothing past it.
    count = static_cast<std::uint32_t>(std::min<std::size_t>(count, c.remaining() / entry_bytes));
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t moof = 0;
      if (version == 1) {
        c.skip(8);
        c.u64(moof);
      } else {
        std::uint32_t moof32 = 0;
        c.skip(4);
        c.u32(moof32);
        moof = moof32;
      }
      c.skip(number_bytes);
      offsets.push_back(moof);
    }
  }
  // Several tracks' tfra boxes can name the same moof, hence the sort and the removal of
  // duplicates.
  std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  return offsets;
}

}  // namespace sorvin::media::detail

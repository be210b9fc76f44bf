// mp4_track.h: what the MP4 box reader keeps of one track: the sample table of the movie box and the runs
// of samples its movie fragments add behind those. Shared by the movie parser and the fragment reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/mp4_file.h"

namespace sorvin::media {

struct Mp4File::Track {
  Mp4TrackType type = Mp4TrackType::Unknown;
  std::uint32_t track_id = 0;  // tkhd; movie fragments name their track by it
  std::uint32_t time_scale = 0;
  std::uint64_t duration = 0;
  std::string entry_type;
  std::uint32_t sample_rate = 0;
  std::uint32_t channels = 0;
  std::uint32_t avg_bitrate = 0;
  std::uint32_t max_bitrate = 0;
  std::vector<std::uint8_t> config;
  std::vector<Mp4Edit> edits;  // edts/elst
  // stsz: either one size for every sample or a table.
  std::uint32_t fixed_sample_size = 0;
  std::uint32_t sample_count = 0;  // of the sample table; the fragments' samples follow them
  std::vector<std::uint32_t> sizes;
  // stco / co64.
  std::vector<std::uint64_t> chunk_offsets;
  // stsc entries: first chunk (1-based), samples per chunk.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sample_to_chunk;
  // stts entries: count, delta.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> time_to_sample;
  bool has_stsz = false;
  bool has_stco = false;

  // Built after parsing: the first sample of each chunk, prefix sums of the sizes (table case) and of the
  // durations' entry counts.
  std::vector<std::uint64_t> chunk_first_sample;
  std::vector<std::uint64_t> size_prefix;
  std::vector<std::uint64_t> stts_first_sample;

  // Movie fragments (moof, ISO/IEC 14496-12, 8.8): the track's defaults from its trex, and one run per
  // trun: samples that lie one after the other in the file, numbered on from the sample table's.
  std::uint32_t trex_duration = 0;
  std::uint32_t trex_size = 0;
  struct Run {
    std::uint64_t first_sample = 0;  // counted from the track's first sample
    std::uint64_t count = 0;
    std::uint64_t offset = 0;        // of its first sample in the file
    bool sizes_each = false;         // per-sample sizes in run_size_sums, else `size` for every sample
    bool durations_each = false;     // per-sample durations in run_durations, else `duration`
    std::uint32_t size = 0;
    std::uint32_t duration = 0;
    std::size_t size_index = 0;      // the run_size_sums entry before its first sample
    std::size_t duration_index = 0;  // the run_durations entry of its first sample
  };
  std::vector<Run> runs;
  std::vector<std::uint64_t> run_size_sums{0};  // running sum over the per-sample sizes of all runs
  std::vector<std::uint32_t> run_durations;
  std::uint64_t fragment_samples = 0;
  std::uint64_t fragment_duration = 0;
  std::vector<std::int32_t> gaps;  // samples before which samples of a damaged or lost fragment are missing

  std::uint64_t total_samples() const { return sample_count + fragment_samples; }
};

}  // namespace sorvin::media

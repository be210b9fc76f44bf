// mp4_fragments.h: the movie fragments of a fragmented MP4 file (ISO/IEC 14496-12, 8.8): each moof box adds
// runs of samples to the tracks it names (traf, tfhd, tfdt, trun), and an mfra box lists where the moof
// boxes are, for a file whose box chain is broken before them.
// Every count and offset is checked against the box that holds it and the file: a fragment that does not
// fit is left out (and marks a gap), the samples of all tracks never outnumber the file's bytes, and the
// runs never take more memory than a small multiple of the trun boxes that describe them.
// Used by Mp4File::open_read only; one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/detail/mp4_track.h"

namespace sorvin::media::detail {

class Mp4FragmentReader {
 public:
  Mp4FragmentReader(std::vector<Mp4File::Track>& tracks, std::uint64_t source_size);

  // The payload of one moof box whose first byte is at `moof_offset` in the file.
  void read_moof(const std::uint8_t* payload, std::size_t size, std::uint64_t moof_offset);
  // A fragment the file should hold cannot be read: the next fragment of each track that does not show by
  // its decode time (tfdt) what is missing starts behind a gap.
  void fragment_lost();

 private:
  struct TrackState {
    bool decode_time_known = false;
    std::uint64_t next_decode_time = 0;  // where the track's next fragment should start, in its time scale
    bool lost = false;                   // a fragment was lost since the track's last one
  };
  struct TrafDefaults {
    std::uint64_t base_offset = 0;
    std::uint32_t duration = 0;
    std::uint32_t size = 0;
  };

  // Reads one traf into `runs` (not yet the track's); false when it is damaged. `data_end` is where the
  // traf's data ends (the next traf's implicit base).
  bool read_traf(const std::uint8_t* payload, std::size_t size, std::uint64_t moof_offset, bool first_traf,
                 std::uint64_t& data_end, int& track, std::vector<Mp4File::Track::Run>& runs,
                 std::vector<std::uint32_t>& sizes, std::vector<std::uint32_t>& durations, bool& has_decode_time,
                 std::uint64_t& decode_time);
  void add_runs(int track, std::vector<Mp4File::Track::Run>& runs, const std::vector<std::uint32_t>& sizes,
                const std::vector<std::uint32_t>& durations, bool has_decode_time, std::uint64_t decode_time);
  int track_index(std::uint32_t track_id) const;
  std::uint64_t samples_left() const;

  std::vector<Mp4File::Track>& tracks_;
  std::vector<TrackState> states_;
  std::uint64_t source_size_;
};

// The offsets of the moof boxes that the tfra boxes of an mfra payload list, ascending, without repeats.
std::vector<std::uint64_t> mfra_moof_offsets(const std::uint8_t* payload, std::size_t size);

}  // namespace sorvin::media::detail

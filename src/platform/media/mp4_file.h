// mp4_file.h: a small reader of the MP4 / M4A container (ISO/IEC 14496-12 and -14): the track list, each
// track's sample table (sizes, offsets, durations), its decoder configuration (the esds descriptor of an
// "mp4a" entry) and the iTunes-style metadata items. Only what an audio reader needs. Movie fragments
// (moof boxes after a movie box with mvex) add their runs of samples behind those of the sample table,
// found by the chain of top-level boxes or, behind a break in it, by the fragment index (mfra).
//
// Ownership: Mp4File borrows its source for its whole life; the source must outlive it. open_read reads the
// "moov" box into memory once, and each "moof" box in turn; samples are read from the source on demand.
// Threads: one thread at a time per file (the source moves).
// Failure: open_read returns nullptr for a source that is not an MP4 file it can read. Every box size and
// every count is checked against the bytes that really remain in its parent (and the file), so lying sizes
// and counts never read out of bounds, loop without end or allocate more than the file's own size; a table
// that does not fit makes the file unreadable, a fragment that does not fit is left out (sample_gaps).
// Queries with an out-of-range track or sample give 0, -1 or
// an empty result as documented.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sorvin::media {

// The bytes an Mp4File reads: a file, or memory in tests.
class Mp4Source {
 public:
  virtual ~Mp4Source() = default;
  // Bytes read into buffer; fewer than count only at the end.
  virtual std::size_t read(void* buffer, std::size_t count) = 0;
  // Moves to the absolute byte position; false when it cannot.
  virtual bool seek(std::uint64_t position) = 0;
  // Total bytes of the source.
  virtual std::uint64_t size() = 0;
};

class MemoryMp4Source final : public Mp4Source {
 public:
  MemoryMp4Source(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t read(void* buffer, std::size_t count) override;
  bool seek(std::uint64_t position) override;
  std::uint64_t size() override { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

enum class Mp4TrackType { Unknown, Audio, Video, System };

// One entry of a track's edit list (elst, ISO/IEC 14496-12, 8.6.6): `duration` of the presentation, in the
// movie's time scale, plays the track's media from `media_time`, in the track's time scale (-1: an empty
// edit, nothing plays); `rate` 1 plays it at its own speed (0 holds one frame).
struct Mp4Edit {
  std::uint64_t duration = 0;
  std::int64_t media_time = 0;
  std::int32_t rate = 1;
};

class Mp4File {
 public:
  // Reads the movie box; nullptr when the source holds no readable MP4 movie, with why in `reason` when
  // it is given ("the file ends early: ..."; empty for bytes that are no MP4 file at all).
  static std::unique_ptr<Mp4File> open_read(Mp4Source& source, std::string* reason = nullptr);
  ~Mp4File();
  Mp4File(const Mp4File&) = delete;
  Mp4File& operator=(const Mp4File&) = delete;

  int total_tracks() const;
  Mp4TrackType track_type(int track) const;
  // The decoder-specific configuration (the AudioSpecificConfig of an AAC track); empty when none.
  const std::vector<std::uint8_t>& decoder_config(int track) const;
  // Samples (for AAC: access units, one AAC frame each) of the track; 0 for a bad track.
  std::int32_t num_samples(int track) const;
  // Media time units per second (mdhd); 0 for a bad track.
  std::uint32_t time_scale(int track) const;
  // The movie's time scale (mvhd), in which edit durations count; 0 when it gives none.
  std::uint32_t movie_time_scale() const;
  // The track's edit list in its order; empty when it has none (the media plays whole).
  const std::vector<Mp4Edit>& edits(int track) const;
  // The track's length in its time scale (mdhd duration, else the sum of the sample durations).
  std::uint64_t track_duration(int track) const;
  // Duration of one sample in time-scale units; -1 out of range.
  std::int64_t sample_duration(int track, std::int32_t sample) const;
  // Byte size and absolute file offset of one sample; -1 out of range.
  std::int64_t sample_size(int track, std::int32_t sample) const;
  std::int64_t sample_offset(int track, std::int32_t sample) const;
  // Reads one sample's bytes into `out`; false when out of range or the bytes are not all in the source.
  bool read_sample(int track, std::int32_t sample, std::vector<std::uint8_t>& out);
  // From the audio sample entry: Hz (the time scale when the entry gives 0), channels; 0 when unknown.
  std::uint32_t sample_rate(int track) const;
  std::uint32_t channel_count(int track) const;
  // From the decoder configuration descriptor, bits per second; 0 when unknown.
  std::uint32_t avg_bitrate(int track) const;
  std::uint32_t max_bitrate(int track) const;
  // The sample entry's four-character code ("mp4a", "avc1", ...); "" when none.
  std::string sample_entry_type(int track) const;
  // Movie fragments: the samples before which samples of a damaged or lost fragment are missing (the next
  // fragment starts later than the one before ended, by its decode time), ascending; empty when none.
  const std::vector<std::int32_t>& sample_gaps(int track) const;
  // Whether the samples end where the file breaks off inside a box after the movie box (cut short, or a
  // damaged box size that the fragment index cannot bridge): more were to follow the last one.
  bool fragments_cut() const;

  // Metadata text items (moov/udta/meta/ilst), UTF-8; "" when absent. Names: "title", "artist", "album",
  // "date", "genre" (the text item only; the numbered standard genre is genre_number), "writer", "comment",
  // "tool".
  std::string meta(const std::string& name) const;
  // The track number of "trkn" (0 when absent) and the ID3v1 genre number of "gnre" (its stored value
  // minus one; -1 when absent).
  int meta_track() const;
  int meta_total_tracks() const;
  int genre_number() const;

  struct Track;
  struct Meta;

 private:
  Mp4File(Mp4Source& source, std::uint64_t source_size);
  const Track* track_at(int track) const;
  // Reads the movie fragments from the top-level box at `position` on.
  void read_fragments(std::uint64_t position);
  // The moof offsets the fragment index at the file's end lists; empty without one.
  std::vector<std::uint64_t> indexed_fragments();

  Mp4Source& source_;
  std::uint64_t source_size_;
  std::vector<Track> tracks_;
  std::unique_ptr<Meta> meta_;
  std::uint32_t movie_time_scale_ = 0;
  bool fragments_cut_ = false;
  friend class Mp4MovieParser;
};

}  // namespace sorvin::media

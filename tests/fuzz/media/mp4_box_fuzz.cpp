// Fuzz target: a whole file through the MP4 box reader (movie fragments included), then every query on
// every track. Nothing may crash, hang, or read or allocate beyond what the input holds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/mp4_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvin::media;
  MemoryMp4Source source(data, size);
  auto file = Mp4File::open_read(source);
  if (!file) return 0;
  std::vector<std::uint8_t> sample;
  for (int track = -1; track <= file->total_tracks(); ++track) {
    file->track_type(track);
    file->decoder_config(track);
    file->time_scale(track);
    file->track_duration(track);
    file->sample_rate(track);
    file->channel_count(track);
    file->avg_bitrate(track);
    const std::int32_t count = file->num_samples(track);
    if (static_cast<std::uint64_t>(count) > size) __builtin_trap();  // more samples than bytes: a lying count
    for (std::int32_t i = -1; i <= count && i < 4096; ++i) {
      file->sample_duration(track, i);
      file->sample_size(track, i);
      if (file->read_sample(track, i, sample) && sample.size() > size) __builtin_trap();
    }
    for (const std::int32_t gap : file->sample_gaps(track)) {
      if (gap < 0 || gap > count) __builtin_trap();  // a gap lies before one of the track's samples
    }
  }
  file->fragments_cut();
  file->meta("title");
  file->meta_track();
  file->genre_number();
  return 0;
}

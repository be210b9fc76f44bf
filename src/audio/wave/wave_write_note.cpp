#include "audio/wave/wave_write_note.h"

#include <sys/stat.h>

#include <exception>
#include <string_view>

#include "audio/wave/wave_repair.h"

namespace sorvin {

namespace {

constexpr std::string_view kRecordingPrefix = "Sorvin4WaveRecording-";
constexpr std::string_view kAppendPrefix = "Sorvin4WaveAppend-";
// The chunks an append took off its file, under the token of its note.
constexpr std::string_view kChunksPrefix = "Sorvin4WaveChunks-";
// As many as the WAV writer holds (it refuses files with more behind their audio).
constexpr std::size_t kMaxChunkBytes = 16 * 1024 * 1024;

std::string_view prefix_of(WaveWrite kind) { return kind == WaveWrite::Recording ? kRecordingPrefix : kAppendPrefix; }

}  // namespace

JobRecord note_wave_write(const std::string& record_folder, const std::string& file, WaveWrite kind) {
  return JobRecord::create(record_folder, prefix_of(kind), random_token(), file);
}

WaveAppendNote WaveAppendNote::create(const std::string& record_folder, const std::string& file) {
  WaveAppendNote note;
  note.record_folder_ = record_folder;
  note.token_ = random_token();
  note.note_ = JobRecord::create(record_folder, kAppendPrefix, note.token_, file);
  return note;
}

void WaveAppendNote::keep_trailing_chunks(const std::vector<std::uint8_t>& chunks) {
  chunks_ = JobRecord::create(record_folder_, kChunksPrefix, token_, std::string(chunks.begin(), chunks.end()));
}

void WaveAppendNote::leave_for_mend() {
  chunks_.leave();
  note_.leave();
}

std::vector<MendedWave> mend_noted_waves(const std::string& record_folder) {
  std::vector<MendedWave> mended;
  for (const WaveWrite kind : {WaveWrite::Recording, WaveWrite::Append}) {
    take_job_records(record_folder, prefix_of(kind), [&](const std::string& token, const std::string& path) {
      const std::string chunks =
          kind == WaveWrite::Append ? take_job_record(record_folder, kChunksPrefix, token, kMaxChunkBytes) : "";
      struct stat info {};
      if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
      try {
        const WaveRepair repair = repair_wave_sizes(path, chunks);
        if (repair.is_wave) mended.push_back({path, kind, repair.frames, repair.sample_rate});
      } catch (const std::exception&) {
        // Unreadable or not writable now: left as it is, as a file that is not WAV.
      }
    });
  }
  // Chunks whose note is gone (a kill between the removals of the two)
  take_job_records(record_folder, kChunksPrefix, [](const std::string&, const std::string&) {});
  return mended;
}

}  // namespace sorvin

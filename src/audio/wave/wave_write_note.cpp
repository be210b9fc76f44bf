#include "audio/wave/wave_write_note.h"

#include <sys/stat.h>

#include <exception>
#include <string_view>

#include "audio/wave/wave_repair.h"

namespace sorvin {

namespace {

constexpr std::string_view kRecordingPrefix = "Sorvin4WaveRecording-";
constexpr std::string_view kAppendPrefix = "Sorvin4WaveAppend-";

std::string_view prefix_of(WaveWrite kind) { return kind == WaveWrite::Recording ? kRecordingPrefix : kAppendPrefix; }

}  // namespace

JobRecord note_wave_write(const std::string& record_folder, const std::string& file, WaveWrite kind) {
  return JobRecord::create(record_folder, prefix_of(kind), random_token(), file);
}

std::vector<MendedWave> mend_noted_waves(const std::string& record_folder) {
  std::vector<MendedWave> mended;
  for (const WaveWrite kind : {WaveWrite::Recording, WaveWrite::Append}) {
    take_job_records(record_folder, prefix_of(kind), [&](const std::string&, const std::string& path) {
      struct stat info {};
      if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
      try {
        const WaveRepair repair = repair_wave_sizes(path);
        if (repair.is_wave) mended.push_back({path, kind, repair.frames, repair.sample_rate});
      } catch (const std::exception&) {
        // Unreadable or not writable now: left as it is, as a file that is not WAV.
      }
    });
  }
  return mended;
}

}  // namespace sorvin

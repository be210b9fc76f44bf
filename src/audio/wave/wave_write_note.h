// wave_write_note.h: WAV files written in place, noted so that a killed writer's file is mended.
//
// A recording straight into its WAV target and an append to a WAV file write the file itself, not a part
// file (part_file.h): killed, they leave header sizes that count only what the file held at their last
// update (a recording's, about once a second; an append's, before it began), and most readers then play it
// short or take the rest for unknown chunks. Such a job notes the file in its instance folder while it
// writes (a job record, job_record.h); the next program to hold that folder makes the file's sizes count
// the whole frames it holds (repair_wave_sizes), changes nothing else, and tells which files it mended.
// An append also keeps beside its note the chunks that followed the file's audio (LIST, id3, ...), which
// the writer takes off the file while the audio grows (TWaveOut::SetTrailingChunksKeeper): the mend puts
// them back behind the whole frames.
// Any thread. note_wave_write and WaveAppendNote throw FileError as JobRecord::create does;
// mend_noted_waves never throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/job_record.h"

namespace sorvin {

enum class WaveWrite : std::uint8_t { Recording, Append };

// The note of `file` in record_folder (with its trailing "/"), removed when the returned record goes.
JobRecord note_wave_write(const std::string& record_folder, const std::string& file, WaveWrite kind);

// The note of an append to `file`, and the chunks kept beside it; both removed when it goes.
class WaveAppendNote {
 public:
  static WaveAppendNote create(const std::string& record_folder, const std::string& file);
  WaveAppendNote() = default;

  // Keeps `chunks` beside the note, for the mend of a killed append to put back.
  void keep_trailing_chunks(const std::vector<std::uint8_t>& chunks);
  // Leaves the note and its chunks for the next program, as a kill would: for an append that failed and
  // could not put its file back (TWaveOut::LeftPartlyAppended).
  void leave_for_mend();

 private:
  std::string record_folder_, token_;
  JobRecord chunks_;  // declared before note_: removed after it, so a note never lacks its chunks
  JobRecord note_;
};

struct MendedWave {
  std::string path;
  WaveWrite kind = WaveWrite::Recording;
  std::int64_t frames = 0;  // whole frames the file holds now
  std::uint32_t sample_rate = 0;
  double seconds() const { return sample_rate == 0 ? 0.0 : static_cast<double>(frames) / sample_rate; }
};

// Mends the file of every note left in record_folder (a folder the caller holds) and removes the notes.
// Returns the noted files found as PCM or IMA ADPCM WAV files (mended or already right); a noted file that
// is gone, not a regular file or not such a WAV file is left as it is and not returned.
std::vector<MendedWave> mend_noted_waves(const std::string& record_folder);

}  // namespace sorvin

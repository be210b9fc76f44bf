// ogg_recording_note.h: an Ogg recording written straight into its target, noted so that a killed
// recorder's file is mended at the next start.
//
// Killed, TSigOggLogger leaves a file that ends on the last page it wrote (at most half a second short of
// what was captured, ogg_page_writer.h), perhaps with a page cut off in the middle, and without the
// end-of-stream flag that tells a player the stream is complete. The recording notes its file in its
// instance folder while it writes (a job record, job_record.h); the next program to hold that folder cuts
// the file behind its last whole page that completes a packet, sets that page's end-of-stream flag (and
// its checksum), changes nothing else, and tells which files it mended.
// Any thread. note_ogg_recording throws FileError as JobRecord::create does; the others never throw.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fs/job_record.h"

namespace sorvin {

// The note of `file` in record_folder (with its trailing "/"), removed when the returned record goes.
JobRecord note_ogg_recording(const std::string& record_folder, const std::string& file);

struct OggRepair {
  bool is_ogg = false;            // the file begins with a whole Ogg page of a Vorbis stream
  bool changed = false;           // bytes were cut off or the last page's flag set
  std::int64_t samples = 0;       // the granule position of the last page kept: the frames the stream holds
  std::uint32_t sample_rate = 0;  // from the identification header
  double seconds() const { return sample_rate == 0 ? 0.0 : static_cast<double>(samples) / sample_rate; }
};

// Mends the end of the Ogg Vorbis file at `path` as described above. A stream that already ends (its
// end-of-stream page whole) is left as it is; so is a file that is not Ogg Vorbis, or cannot be opened for
// writing (a link is not followed) (is_ogg false).
OggRepair repair_ogg_end(const std::string& path);

struct MendedOgg {
  std::string path;
  OggRepair repair;
};

// Mends the file of every note left in record_folder (a folder the caller holds) and removes the notes.
// Returns the noted files found as Ogg Vorbis files (mended or already whole).
std::vector<MendedOgg> mend_noted_oggs(const std::string& record_folder);

}  // namespace sorvin

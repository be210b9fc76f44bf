// What an instance that ended without its shut-down (killed, crashed, the machine off) left in its
// temporary folder, taken back at the next start instead of being swept away unread:
// - the temporary recording (RecordTempFile) of a recording into a converted format: its WAV sizes are
//   made true, it goes into the folder the recording was meant for (noted when the capture began; the
//   RippedFiles folder when that is gone) as "Recovered recording YYYY-MM-DD HH-MM.wav", never over a
//   file, and the user is told where it is (a recording whose conversion failed goes the same way);
// - the user's playlist that a conversion set aside (RipTempPlaylist): loaded back with its binding
//   (noted when the conversion began), and the user is told;
// - the WAV files it wrote in place (a recording straight into its WAV target, an append by a tool):
//   their header sizes are made to count the whole frames they hold, and the user is told of each;
// - the Ogg files it recorded in place: cut behind their last whole page and ended there (the end-of-stream
//   flag), and the user is told of each;
// - the part folders its jobs had open (fs/part_file.h): removed;
// - what its text saves left beside their targets when killed at the rename (noted_save.h), and in its
//   own folder: removed.
// Main thread, from the start-up sweep, only for a folder no running instance holds.
#include <limits.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/file_lines.h"
#include "app/form1_player.h"
#include "app/kept_recording.h"
#include "app/noted_save.h"
#include "audio/chain/ogg_recording_note.h"
#include "audio/wave/wave_repair.h"
#include "audio/wave/wave_write_note.h"
#include "platform/fs/file_stream.h"
#include "platform/fs/part_file.h"
#include "platform/text/file_name_parts.h"
#include "platform/text/number_text.h"
#include "platform/text/save_leftovers.h"
#include "platform/text/string_list.h"

namespace sorvin::app {

using namespace sorvin::forms;
namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordTempName = "Sorvin4Record.wav";
constexpr const char* kRecordTargetNote = "Sorvin4Record.target";
// The target note's second line when the recording beside it is one whose conversion failed.
constexpr const char* kKeptMark = "kept";
constexpr const char* kTempListName = "Sorvin4TempList.slist";
constexpr const char* kTempListNote = "Sorvin4TempList.from";
// A note holds a path and at most two words.
constexpr TextFileLimits kNoteFileLimits{16 << 10, 3, PATH_MAX};

bool regular_file(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void remove_file(const std::string& path) {
  std::error_code error;
  fs::remove(path, error);
}

std::vector<std::string> note_lines(const std::string& path) {
  if (!regular_file(path)) return {};
  try {
    StringList note;
    note.LoadFromFile(path, kNoteFileLimits);
    return note.lines();
  } catch (const std::exception&) {
    return {};
  }
}

void write_note(const std::string& path, std::vector<std::string> lines) {
  if (path.empty()) return;  // no temporary folder: nothing to recover from
  try {
    StringList(std::move(lines)).SaveToFile(path);
  } catch (const std::exception&) {
    // Without the note a recovery still happens, into the RippedFiles folder.
  }
}

// "YYYY-MM-DD HH-MM" of the file's last change, local time.
std::string stamp_of(const std::string& path) {
  struct stat info {};
  std::time_t when = ::lstat(path.c_str(), &info) == 0 ? info.st_mtime : std::time(nullptr);
  std::tm local {};
  ::localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H-%M", &local);
  return text;
}

}  // namespace

void TForm1Player::note_recording_target() {
  write_note(ProgramFiles::temp_file(sTempDir, kRecordTargetNote), {sRecFileName});
}

void TForm1Player::note_kept_recording() {
  write_note(ProgramFiles::temp_file(sTempDir, kRecordTargetNote), {rec_.kept_target, kKeptMark});
}

void TForm1Player::note_temp_playlist_owner() {
  write_note(ProgramFiles::temp_file(sTempDir, kTempListNote),
             {rip_.list_name, rip_.list_opened ? "opened" : "", rip_.list_change ? "changed" : ""});
}

void TForm1Player::note_recording_in_place() {
  rec_.in_place_note.remove();
  if (!temp_lock_.held()) return;
  try {
    rec_.in_place_note = sRExt == ".ogg" ? note_ogg_recording(sTempDir, sRecFileName)
                                         : note_wave_write(sTempDir, sRecFileName, WaveWrite::Recording);
  } catch (const FileError&) {
    // The recording goes on without the note: a kill then leaves its file as last written.
  }
}

void TForm1Player::save_text_file(const StringList& lines, const std::string& path) {
  save_noted(lines, path, temp_lock_.held() ? sTempDir : std::string());
}

PartFile TForm1Player::job_part_file(const std::string& target) {
  const std::string refusal = temp_refusal();
  if (!refusal.empty()) throw FileError(refusal, ENOENT);
  return PartFile::create(target, sTempDir);
}

void TForm1Player::DeleteTemporaryNotes() {
  // A recording kept in the temporary folder keeps its note for the next start, which recovers it
  // (written again: the folder that refused the recording may have refused the note too).
  if (rec_.keep_temp) {
    note_kept_recording();
  } else {
    remove_file(ProgramFiles::temp_file(sTempDir, kRecordTargetNote));
  }
  remove_file(ProgramFiles::temp_file(sTempDir, kTempListNote));
}

void TForm1Player::recover_ended_instance(const std::string& folder) {
  recover_recording(folder);
  recover_temp_playlist(folder);
  recover_wave_writes(folder);
  remove_recorded_part_files(folder);
  remove_noted_save_leftovers(folder);
  remove_ended_save_leftovers(ExcludeTrailingPathDelimiter(folder));
}

void TForm1Player::recover_wave_writes(const std::string& folder) {
  for (const MendedOgg& ogg : mend_noted_oggs(folder)) {
    ShowMessage("Sorvin ended while it was recording. The recording \"" + ogg.path + "\" was recovered: it holds " +
                Format("%.2f", ogg.repair.seconds()) + " seconds.");
  }
  for (const MendedWave& wave : mend_noted_waves(folder)) {
    const std::string length = Format("%.2f", wave.seconds());
    if (wave.kind == WaveWrite::Recording) {
      ShowMessage("Sorvin ended while it was recording. The recording \"" + wave.path + "\" was recovered: it holds " +
                  length + " seconds.");
    } else {
      ShowMessage("A conversion that was adding to \"" + wave.path + "\" did not finish. The file keeps all its audio, " +
                  length + " seconds, and its header now says so.");
    }
  }
}

void TForm1Player::recover_recording(const std::string& folder) {
  const std::string temp = folder + kRecordTempName;
  const std::vector<std::string> note = note_lines(folder + kRecordTargetNote);
  remove_file(folder + kRecordTargetNote);
  if (!regular_file(temp)) return;
  WaveRepair repaired;
  try {
    repaired = repair_wave_sizes(temp);
  } catch (const std::exception&) {
    // Unreadable as WAV: it is kept all the same, as it is.
  }
  if (repaired.is_wave && repaired.frames == 0) {
    remove_file(temp);  // the capture had not delivered a frame: nothing was recorded
    return;
  }
  std::string kept = keep_recovered_recording(temp, note.empty() ? std::string() : note.front(), folder);
  if (kept.empty()) kept = temp;
  if (note.size() > 1 && note[1] == kKeptMark) {
    ShowMessage("A recording Sorvin could not save was kept in its temporary folder. It was recovered: \"" + kept +
                "\".");
  } else {
    ShowMessage("Sorvin ended while it was recording. The recording was recovered: \"" + kept + "\".");
  }
}

std::string TForm1Player::keep_recovered_recording(const std::string& file, const std::string& target,
                                                   const std::string& temp_folder) {
  const std::string name = "Recovered recording " + stamp_of(file) + ".wav";
  const std::string meant = target.empty() ? std::string() : fs::path(target).parent_path().string();
  const std::string ripped = ProgramFiles::ripped_files();
  // The target's folder, else the RippedFiles folder; when neither takes it, the temporary folder under
  // that name, which no sweep removes.
  for (const std::string& folder : {meant, ripped, temp_folder}) {
    if (folder.empty()) continue;
    std::error_code error;
    if (folder == ripped) fs::create_directories(folder, error);
    const std::string kept = move_recording(file, (fs::path(folder) / name).string());
    if (!kept.empty()) return kept;
  }
  return {};
}

void TForm1Player::recover_temp_playlist(const std::string& folder) {
  const std::string list = folder + kTempListName;
  const std::vector<std::string> note = note_lines(folder + kTempListNote);
  remove_file(folder + kTempListNote);
  if (!regular_file(list)) return;
  StringList lines;
  try {
    lines.LoadFromFile(list, kPlaylistFileLimits);
  } catch (const std::exception&) {
    return;  // left for the sweep at close; an unreadable file cannot be loaded back
  }
  if (!ValidPlaylistLines(lines.lines()) || lines.empty()) {
    remove_file(list);
    return;
  }
  const bool first = PlaylistCount() == 0;
  playlist_line_bytes_.merge(lines.line_bytes());  // its code-page lines are saved back as they were read
  AppendPlaylistLines(lines.lines());
  if (first) {
    // The playlist is the user's own again, bound to its own file with its unsaved changes.
    sListName = note.size() > 0 ? note[0] : std::string();
    ListOpened = note.size() > 1 && note[1] == "opened" && !sListName.empty();
    ListChange = note.size() > 2 ? note[2] == "changed" : true;
    SaveListDlg.FileName = sListName;
  } else {
    ListChange = true;
  }
  Selected = 0;
  SelectPlaylistRow(0);
  remove_file(list);
  ShowMessage("Sorvin ended during a conversion. Your playlist was loaded back.");
}

}  // namespace sorvin::app

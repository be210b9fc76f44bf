// job_record.h: what a job notes in the record folder of the program running it (its instance folder,
// instance_folder.h) while a kill would leave something to put right: a file PREFIX + 20 random letters
// and digits holding one text, usually a path. The record is written before the job touches anything and
// removed when it has finished; the next program to hold the folder (nobody else can be running a job
// there) reads the records left in it with take_job_records and puts right what they name.
//
// Ownership: JobRecord owns its record file (move-only; destroying one removes the record).
// Threads: any; one thread at a time per JobRecord.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/fs/file_stream.h"

namespace sorvin {

// What JobRecord::create throws: the record folder cannot take the record. Its message names that
// folder and says why, so a job refused for it can tell the user which folder to see to.
class RecordFolderError : public FileError {
 public:
  using FileError::FileError;
};

class JobRecord {
 public:
  // Writes the record PREFIX + token holding `text` into record_folder (with its trailing "/"), never over
  // an existing file or through a link. Throws RecordFolderError, its message naming the folder and the reason
  // ("Cannot write into the temporary folder "...": No space left on device"), its code the errno
  // (EEXIST when a record of that name exists); nothing is left behind then.
  static JobRecord create(const std::string& record_folder, std::string_view prefix, std::string_view token,
                          const std::string& text);

  JobRecord() = default;
  JobRecord(JobRecord&& other) noexcept;
  JobRecord& operator=(JobRecord&& other) noexcept;
  JobRecord(const JobRecord&) = delete;
  JobRecord& operator=(const JobRecord&) = delete;
  ~JobRecord() { remove(); }

  bool active() const { return !path_.empty(); }
  void remove();
  // Lets go of the record without removing it: the job could not put right what it names, and the next
  // program to hold the folder does.
  void leave() { path_.clear(); }

 private:
  std::string path_;
};

// 20 random letters and digits (about 103 bits: never guessed). Throws FileError without randomness.
std::string random_token();
bool is_random_token(std::string_view text);

// For every record PREFIX + token in record_folder (a regular file, at most 64 KiB): handle(token, text),
// then the record is removed. Call it only for a folder the caller holds. Never throws unless handle does.
void take_job_records(const std::string& record_folder, std::string_view prefix,
                      const std::function<void(const std::string& token, const std::string& text)>& handle);

// The text of the one record PREFIX + token in record_folder (a regular file of at most max_bytes; empty
// otherwise or when there is none), which is removed. Call it only for a folder the caller holds.
std::string take_job_record(const std::string& record_folder, std::string_view prefix, std::string_view token,
                            std::size_t max_bytes);

}  // namespace sorvin

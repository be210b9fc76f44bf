// conversion_components.h: the window's conversion components: the eight writers of the rip and record
// format table and the readers of the source table, each with its stored settings, and the CD reader
// of the conversion runs. Every format of the two tables has its reader and writer; a slot asked for
// outside the tables is empty, and the run reports that entry as not converted.
// Ownership: owned by the main window, created at the first conversion run. Threads: main thread; each
// writer runs its job on its own worker and reports through the main executor.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace sorvin {
class TAudioFileIn;
class TAudioFileOut;
class TCDIn;
}  // namespace sorvin

namespace sorvin::app {

inline constexpr int kRipFormatCount = 8;

// One row of the rip and record format table; the index is the format combo's position.
struct RipFormatRow {
  const char* extension;      // ".flac"
  const char* status_suffix;  // " to Flac file."
  const char* format_name;    // in the text of a missing writer: "Flac"
};

const RipFormatRow& rip_format(int index);
// Index of a rip extension (".wav" ... ".wma"), -1 for any other text.
int rip_format_index(const std::string& extension);

// One row of the source table: a lower-case extension and the status description shown while converting.
// ".cda" (a CD track) is a row of its own.
struct RipSourceRow {
  const char* extension;
  const char* description;
};
// nullptr for an extension outside the table.
const RipSourceRow* rip_source(const std::string& lower_extension);

class ConversionComponents {
 public:
  ConversionComponents();
  ~ConversionComponents();
  ConversionComponents(const ConversionComponents&) = delete;
  ConversionComponents& operator=(const ConversionComponents&) = delete;

  // The conversion writer of format `index` (WaveOut1 ... WMAOut1); nullptr when this build has none.
  TAudioFileOut* writer(int index) const;
  // Why writer(index) is missing: "TrueAudio files cannot be written on this system yet."
  static std::string missing_writer_text(int index);
  // Every writer that exists, table order.
  std::vector<TAudioFileOut*> writers() const;

  // The reader of a source file extension (lower case; WaveIn1 ... AACIn1); nullptr when none is built.
  TAudioFileIn* reader(const std::string& lower_extension) const;
  static std::string missing_reader_text(const std::string& lower_extension);
  std::vector<TAudioFileIn*> readers() const;

  TCDIn& CDIn1() const { return *cd_in_; }

 private:
  std::array<std::unique_ptr<TAudioFileOut>, kRipFormatCount> writers_;
  std::vector<std::unique_ptr<TAudioFileIn>> readers_;  // one per reader component
  std::vector<std::pair<std::string, TAudioFileIn*>> by_extension_;
  std::unique_ptr<TCDIn> cd_in_;
};

}  // namespace sorvin::app

// format_table.h: which reader and writer sorvin-pipe uses for a file, chosen by its extension.
// One row per extension; a format without a reader or writer leaves that factory null. Rows live in
// format_table.cpp (one line per format; add a row there for a new reader or writer).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_output.h"

namespace sorvin::pipe {

struct FormatRow {
  const char* extension;  // with the dot, lower case: ".wav"
  std::unique_ptr<TAudioFileIn> (*make_reader)();
  std::unique_ptr<TAudioFileOut> (*make_writer)();
};

const std::vector<FormatRow>& format_table();

// The row of a file name's extension (compared ignoring case); nullptr when there is none.
const FormatRow* find_format(const std::string& file_name);

}  // namespace sorvin::pipe

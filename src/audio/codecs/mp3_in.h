// mp3_in.h: TMP3In, the reader of MP3 files: TWMIn over the stand-in's MP3 side (libmpg123, gapless,
// 16 bits at the file's rate and channels). TotalSamples and Size are what libmpg123's decode of the file
// delivers, counted when it is opened (no length is added or rounded, and a damaged or cut file counts
// what mpg123 recovers), and seeks land on the exact sample. Tags from the ID3v2 tag, else the ID3v1 tag.
// Threads and failure: as TWMIn ("MP3 file is damaged at sample N", "MP3 file ends early: N of M samples"
// with M from the Info tag). A file whose rate or channels change part-way (files joined end to end) is
// delivered in its first part's format, each later part resampled at its own pitch (see
// platform/media/detail/mpeg_runtime_reader.cpp); its length is then a whole decode's count.
#pragma once

#include "audio/codecs/wma_in.h"

namespace sorvin {

class TMP3In : public TWMIn {
 public:
  TMP3In();
  ~TMP3In() override;

 protected:
  void OpenFile() override;
  const char* format_name() const override { return "MP3"; }
};

}  // namespace sorvin

#include "audio/codecs/mp3_in.h"

namespace sorvin {

TMP3In::TMP3In() = default;
TMP3In::~TMP3In() { ReleaseOutputs(); }

// The length is the count of libmpg123's decode: no third of a second is added (the runtime this
// reader stands in for under-reported MP3 lengths, and a writer fed the padded length would end with
// silence or a short file).
void TMP3In::OpenFile() { TWMIn::OpenFile(); }

}  // namespace sorvin

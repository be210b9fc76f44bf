/*
 * Starts every common tag set with six ids, each holding empty Unicode text.
 */
#include "audio/pipeline/common_tags.h"

namespace sorvin {

TCommonTags::TCommonTags() {
  for (const char* id : {"Title", "Album", "Artist", "Genre", "Year", "Track"}) AddId(id, TagValue::UnicodeText(""));
}

}  // namespace sorvin

/*
 * TCommonTags holds six ids, each starting as empty Unicode text; SetTagText stores Year and Track
 * as 8-bit text and the others as wide text, and refuses any other id.
 */
#include "audio/tags/common_tags.h"

#include "platform/text/text_rules.h"

namespace sorvin {

TCommonTags::TCommonTags() {
  for (const char* id : {"Title", "Album", "Artist", "Genre", "Year", "Track"}) AddId(id, TagValue::UnicodeText(""));
}

bool TCommonTags::SetTagText(const std::string& Id, const std::string& Text) {
  if (!HasId(Id)) return false;
  const bool text8 = SameText(Id, "Year") || SameText(Id, "Track");
  SetValue(Id, text8 ? TagValue::Text8(Text) : TagValue::WideText(Text));
  return true;
}

}  // namespace sorvin

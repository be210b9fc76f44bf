/*
 * Builds TagValues through factories that set only the kind and its payload, and compares them in
 * same_as, where every text kind compares by its UTF-8 bytes, so Text8 "a" and WideText "a" match.
 */
#include "audio/tags/tag_value.h"

#include <utility>

#include "platform/text/number_text.h"

namespace sorvin {

TagValue TagValue::Integer(std::int64_t value) {
  TagValue v;
  v.kind_ = TagValueKind::Integer;
  v.integer_ = value;
  return v;
}

TagValue TagValue::Text8(std::string utf8) {
  TagValue v;
  v.kind_ = TagValueKind::Text8;
  v.text_ = std::move(utf8);
  return v;
}

TagValue TagValue::WideText(std::string utf8) {
  TagValue v;
  v.kind_ = TagValueKind::WideText;
  v.text_ = std::move(utf8);
  return v;
}

TagValue TagValue::UnicodeText(std::string utf8) {
  TagValue v;
  v.kind_ = TagValueKind::UnicodeText;
  v.text_ = std::move(utf8);
  return v;
}

bool TagValue::same_as(const TagValue& other) const {
  if (is_null() || other.is_null()) return is_null() && other.is_null();
  if (is_integer() && other.is_integer()) return integer_ == other.integer_;
  if (is_text() && other.is_text()) return text_ == other.text_;
  // One side is an integer and the other a text, so the text is parsed as a 64-bit integer: Text8
  // "42" matches Integer(42), and text that fails to parse never matches.
  const TagValue& number = is_integer() ? *this : other;
  const TagValue& text = is_integer() ? other : *this;
  std::int64_t parsed = 0;
  return TryStrToInt64(text.text_, parsed) && parsed == number.integer_;
}

}  // namespace sorvin

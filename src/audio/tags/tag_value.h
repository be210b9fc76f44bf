// tag_value.h: the one value a tag container keeps per id: nothing, an integer or a text.
// A plain value type; any thread. Texts are UTF-8 in memory whatever their kind: the kind only records how
// the value arrived (8-bit text of a Latin-1 field, wide text of a UTF-16/UTF-8 field, the Unicode text a
// common-tags container starts with), because some operations treat the kinds differently.
#pragma once

#include <cstdint>
#include <string>

namespace sorvin {

enum class TagValueKind { Null, Integer, Text8, WideText, UnicodeText };

class TagValue {
 public:
  TagValue() = default;  // null
  static TagValue Integer(std::int64_t value);
  static TagValue Text8(std::string utf8);
  static TagValue WideText(std::string utf8);
  static TagValue UnicodeText(std::string utf8);

  TagValueKind kind() const { return kind_; }
  bool is_null() const { return kind_ == TagValueKind::Null; }
  bool is_integer() const { return kind_ == TagValueKind::Integer; }
  bool is_text() const { return kind_ >= TagValueKind::Text8; }
  std::int64_t integer() const { return integer_; }  // 0 unless is_integer()
  const std::string& text() const { return text_; }  // empty unless is_text()

  // The container's change test: null equals only null; two texts or two integers compare by contents;
  // a text and an integer compare as numbers when the text reads as one, and differ otherwise.
  bool same_as(const TagValue& other) const;

 private:
  TagValueKind kind_ = TagValueKind::Null;
  std::int64_t integer_ = 0;
  std::string text_;
};

}  // namespace sorvin

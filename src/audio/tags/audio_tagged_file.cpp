// The tagged reader and writer bases: they own their tag containers for their whole life.
#include "audio/tags/apev2_tags.h"
#include "audio/pipeline/audio_input.h"
#include "audio/pipeline/audio_output.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v1_tags.h"
#include "audio/tags/id3v2_tags.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "platform/text/text_rules.h"

namespace sorvin {

// The reader owns four containers, created here and kept for its whole life; only the reader has
// common tags.
TAudioTaggedFileIn::TAudioTaggedFileIn()
    : FId3v1Tags(std::make_unique<TId3v1Tags>()),
      FId3v2Tags(std::make_unique<TId3v2Tags>()),
      FAPEv2Tags(std::make_unique<TAPEv2Tags>()),
      FCommonTags(std::make_unique<TCommonTags>()) {}

TAudioTaggedFileIn::~TAudioTaggedFileIn() = default;

// The writer owns three containers and has no common tags.
TAudioTaggedFileOut::TAudioTaggedFileOut()
    : FId3v1Tags(std::make_unique<TId3v1Tags>()),
      FId3v2Tags(std::make_unique<TId3v2Tags>()),
      FAPEv2Tags(std::make_unique<TAPEv2Tags>()) {}

TAudioTaggedFileOut::~TAudioTaggedFileOut() = default;

// Assign refills the owned container by id name, and the container object itself is never
// replaced.
void TAudioTaggedFileOut::Id3v1Tags(const TId3v1Tags& value) { FId3v1Tags->Assign(value); }
void TAudioTaggedFileOut::Id3v2Tags(const TId3v2Tags& value) { FId3v2Tags->Assign(value); }
void TAudioTaggedFileOut::APEv2Tags(const TAPEv2Tags& value) { FAPEv2Tags->Assign(value); }

namespace {

// The leading decimal number of a year or track text ("7/12" is track 7); 0 when there is none.
long leading_number(const std::string& text) { return std::strtol(text.c_str(), nullptr, 10); }

// Field names match ignoring case; false for a field ID3v1 has no place for.
bool set_id3v1_field(TId3v1Tags& tags, const std::string& field, const std::string& value) {
  if (SameText(field, "Title")) {
    tags.SetTitle(value);
  } else if (SameText(field, "Album")) {
    tags.SetAlbum(value);
  } else if (SameText(field, "Artist")) {
    tags.SetArtist(value);
  } else if (SameText(field, "Comment")) {
    tags.SetComment(value);
  } else if (SameText(field, "Year")) {
    // strtol takes the leading digits: "1999-05" gives 1999, and text with no leading number gives
    // 0.
    tags.SetYear(static_cast<std::uint16_t>(leading_number(value)));
  } else if (SameText(field, "Track")) {
    // "7/12" gives track 7.
    tags.SetTrack(static_cast<std::uint8_t>(leading_number(value)));
  } else if (SameText(field, "Genre")) {
    const long id = leading_number(value);
    // Only text made entirely of digits with a value up to 147 picks a genre by id: "17" sets id
    // 17, while "Rock" or "200" are stored by name.
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos && id <= 147) {
      tags.SetGenreId(static_cast<TId3v1TagsGenreId>(id));
    } else {
      tags.SetGenre(value);
    }
  } else {
    return false;
  }
  return true;
}

// Linear search of the twelve names ignoring case; false for any other field.
bool set_id3v2_field(TId3v2Tags& tags, const std::string& field, const std::string& value) {
  static constexpr std::array<std::pair<const char*, Id3v2Field>, 12> kFields = {{
      {"Album", Id3v2Field::Album},         {"Artist", Id3v2Field::Artist},
      {"Genre", Id3v2Field::Genre},         {"Title", Id3v2Field::Title},
      {"Track", Id3v2Field::Track},         {"Year", Id3v2Field::Year},
      {"Comment", Id3v2Field::Comment},     {"Composer", Id3v2Field::Composer},
      {"Encoder", Id3v2Field::Encoder},     {"Copyright", Id3v2Field::Copyright},
      {"Language", Id3v2Field::Language},   {"Link", Id3v2Field::Link},
  }};
  for (const auto& [name, id] : kFields) {
    if (SameText(field, name)) {
      tags.Set(id, value);
      return true;
    }
  }
  return false;
}

// Matches against the container's own ids ignoring case and stores under the container's spelling,
// with the same 8-bit list as TAPEv2Tags::SetTagText.
bool set_apev2_item(TAPEv2Tags& tags, const std::string& field, const std::string& value) {
  // Items of 8-bit text; the rest hold wide text.
  static constexpr std::array<const char*, 8> kText8Keys = {"ISBN", "ISRC",        "EAN/UPC", "LC",
                                                           "Catalog", "Record Date", "Track", "Year"};
  for (int i = 0; i < tags.IdCount(); ++i) {
    const std::string key = tags.GetId(i);
    if (!SameText(key, field)) continue;
    bool text8 = false;
    for (const char* text8_key : kText8Keys) text8 = text8 || SameText(key, text8_key);
    tags.SetValue(key, text8 ? TagValue::Text8(value) : TagValue::WideText(value));
    return true;
  }
  return false;
}

}  // namespace

// Names that begin with "tag." (case counts) set the field in every container that knows it; other
// names go to the base writer. Example: "tag.Title" reaches all three, "tag.ISBN" only APEv2 and
// "tag.Encoder" only ID3v2.
bool TAudioTaggedFileOut::set_property(const std::string& name, const std::string& value) {
  static constexpr std::string_view kPrefix = "tag.";
  if (name.compare(0, kPrefix.size(), kPrefix) != 0) return TAudioFileOut::set_property(name, value);
  const std::string field = name.substr(kPrefix.size());
  const bool in_id3v1 = set_id3v1_field(*FId3v1Tags, field, value);
  const bool in_id3v2 = set_id3v2_field(*FId3v2Tags, field, value);
  // All three calls run before the results are combined, so no container is skipped because an
  // earlier one already took the field.
  const bool in_apev2 = set_apev2_item(*FAPEv2Tags, field, value);
  return in_id3v1 || in_id3v2 || in_apev2;
}

}  // namespace sorvin

// The dictionary rules every tag container shares: change tracking, kinds and conversions, sorted ids,
// and Assign between the classes (which maps values by id name, ignoring case).
#include <gtest/gtest.h>

#include "audio/tags/apev2_tags.h"
#include "audio/tags/common_tags.h"
#include "audio/tags/id3v1_tags.h"
#include "audio/tags/id3v2_tags.h"
#include "audio/tags/vorbis_tags.h"

namespace sorvin {
namespace {

TEST(TagContainer, ChangeTrackingFollowsValueChangesOnly) {
  TCommonTags tags;
  EXPECT_TRUE(tags.Empty());
  EXPECT_FALSE(tags.Changed());
  // The initial values are empty Unicode texts: an equal text is no change.
  tags.SetTitle("");
  tags.SetValue("Title", TagValue::Text8(""));
  EXPECT_TRUE(tags.Empty());
  EXPECT_FALSE(tags.Changed());
  // Unknown ids are ignored.
  tags.SetValue("NoSuchId", TagValue::WideText("x"));
  EXPECT_TRUE(tags.Empty());
  EXPECT_TRUE(tags.GetValue("NoSuchId").is_null());

  tags.SetValue("title", TagValue::WideText("Song"));  // ids ignore case
  EXPECT_EQ(tags.Title(), "Song");
  EXPECT_FALSE(tags.Empty());
  EXPECT_TRUE(tags.Changed());

  tags.Clear();
  EXPECT_TRUE(tags.Empty());
  EXPECT_TRUE(tags.Changed());
  EXPECT_TRUE(tags.GetValue("Title").is_null());
  // Null differs from an empty text, so setting one after Clear is a change.
  tags.SetTitle("");
  EXPECT_FALSE(tags.Empty());
}

TEST(TagContainer, TextAndNumberCompareAsNumbers) {
  TId3v1Tags tags;  // "genre" starts as the integer 12
  tags.SetValue("genre", TagValue::Text8("12"));
  EXPECT_TRUE(tags.Empty());
  EXPECT_TRUE(tags.GetValue("genre").is_integer());
  tags.SetValue("genre", TagValue::Text8("Rock"));
  EXPECT_FALSE(tags.Empty());
  EXPECT_EQ(tags.GetAsString("genre"), "Rock");
}

TEST(TagContainer, ConversionsByKind) {
  TAPEv2Tags tags;
  tags.SetValue("Artist", TagValue::Integer(42));
  tags.SetValue("Album", TagValue::Text8("7"));
  tags.SetValue("Title", TagValue::WideText("Jürgen 日本"));
  tags.SetValue("Genre", TagValue::UnicodeText("u"));
  tags.SetValue("Year", TagValue::WideText("x1"));

  EXPECT_EQ(tags.GetAsInteger("Artist"), 42);
  EXPECT_EQ(tags.GetAsString("Artist"), "42");
  EXPECT_EQ(tags.GetAsWideString("Artist"), "42");
  EXPECT_EQ(tags.GetAsInteger("Album"), 7);
  EXPECT_EQ(tags.GetAsString("Title"), "Jürgen 日本");
  EXPECT_EQ(tags.GetAsInteger("Year"), 0);  // does not parse
  // Unicode text: only the wide view shows it.
  EXPECT_EQ(tags.GetAsString("Genre"), "");
  EXPECT_EQ(tags.GetAsInteger("Genre"), 0);
  EXPECT_EQ(tags.GetAsWideString("Genre"), "u");
  // Unknown ids and null values.
  EXPECT_EQ(tags.GetAsInteger("Nope"), 0);
  EXPECT_EQ(tags.GetAsString("Comment"), "");
  EXPECT_EQ(tags.GetAsWideString("Nope"), "");
}

TEST(TagContainer, IdsAreSortedIgnoringCase) {
  const TAPEv2Tags ape;
  ASSERT_EQ(ape.IdCount(), 25);
  for (int i = 1; i < ape.IdCount(); ++i) {
    std::string a = ape.GetId(i - 1), b = ape.GetId(i);
    for (auto& c : a) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : b) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_LT(a, b);
  }
  EXPECT_EQ(ape.GetId(-1), "");
  EXPECT_EQ(ape.GetId(25), "");
  EXPECT_EQ(TId3v2Tags().IdCount(), 24);
  EXPECT_EQ(TId3v1Tags().IdCount(), 7);
  EXPECT_EQ(TCommonTags().IdCount(), 6);
  EXPECT_EQ(TVorbisTags().IdCount(), 12);
}

TEST(TagContainer, AssignCopiesSharedIdsAndKeepsKinds) {
  TId3v1Tags v1;
  v1.SetTitle("Title 1");
  v1.SetArtist("Artist 1");
  v1.SetComment("not shared with common tags");
  v1.SetYear(1999);
  v1.SetGenreId(8);

  TCommonTags common;
  common.SetAlbum("old album, cleared by Assign");
  common.Assign(v1);
  EXPECT_EQ(common.Title(), "Title 1");
  EXPECT_EQ(common.Artist(), "Artist 1");
  EXPECT_EQ(common.Year(), "1999");
  // The genre stays an integer: read back as its decimal text.
  EXPECT_EQ(common.Genre(), "8");
  EXPECT_TRUE(common.GetValue("Genre").is_integer());
  EXPECT_TRUE(common.GetValue("Album").is_null());

  TAPEv2Tags ape;
  v1.AssignTo(ape);
  EXPECT_EQ(ape.Comment(), "not shared with common tags");
  EXPECT_EQ(ape.Title(), "Title 1");

  // TId3v2Tags shares no id with the others.
  TId3v2Tags v2;
  v2.Assign(v1);
  EXPECT_TRUE(v2.Empty());

  // Artist of ID3v1 gives only 8-bit text; the other text properties convert.
  TCommonTags wide;
  wide.SetArtist("Wide artist");
  wide.SetTitle("Wide title");
  TId3v1Tags from_wide;
  from_wide.Assign(wide);
  EXPECT_EQ(from_wide.Artist(), "");
  EXPECT_EQ(from_wide.Title(), "Wide title");

  TVorbisTags vorbis;
  vorbis.Assign(wide);
  EXPECT_EQ(vorbis.Artist(), "Wide artist");
  vorbis.Assign(vorbis);  // self-assignment keeps the values
  EXPECT_EQ(vorbis.Artist(), "Wide artist");
}

TEST(TagContainer, NoFileMeansFalse) {
  TId3v1Tags v1;
  TId3v2Tags v2;
  TCommonTags common;
  v1.SetTitle("kept");
  EXPECT_FALSE(v1.ReadFromFile(-1));
  EXPECT_FALSE(v1.Presents(nullptr));
  EXPECT_FALSE(v2.WriteToFile(-1, true));
  EXPECT_EQ(v1.Title(), "kept");  // no file: not cleared
  // The base operations on a file: true, and reading clears.
  MemoryTagStream stream;
  common.SetTitle("x");
  EXPECT_TRUE(common.Presents(&stream));
  EXPECT_TRUE(common.ReadFromFile(&stream));
  EXPECT_TRUE(common.GetValue("Title").is_null());
  EXPECT_TRUE(common.WriteToFile(&stream, false));
  EXPECT_EQ(stream.size(), 0);
}

}  // namespace
}  // namespace sorvin

namespace sorvin {
namespace {

// Filling by field name stores each field in the kind its property uses.
TEST(TagContainer, SetTagTextStoresThePropertysKind) {
  TId3v1Tags v1;
  EXPECT_TRUE(v1.SetTagText("ARTIST", "Ärtist"));
  EXPECT_EQ(v1.Artist(), "Ärtist");  // 8-bit text, so the Artist property shows it
  EXPECT_TRUE(v1.SetTagText("year", "1984"));
  EXPECT_TRUE(v1.GetValue("year").is_integer());
  EXPECT_FALSE(v1.SetTagText("year", "soon"));
  EXPECT_FALSE(v1.SetTagText("track", "300"));
  EXPECT_TRUE(v1.SetTagText("genre", " jazz"));
  EXPECT_EQ(v1.GenreId(), 8);
  EXPECT_TRUE(v1.SetTagText("genre", "17"));
  EXPECT_EQ(v1.Genre(), "Rock");
  EXPECT_FALSE(v1.SetTagText("genre", "no such genre"));
  EXPECT_FALSE(v1.SetTagText("nope", "x"));

  TId3v2Tags v2;
  EXPECT_TRUE(v2.SetTagText("TRCK", "1/2"));
  EXPECT_TRUE(v2.SetTagText("TIT2", "T"));
  EXPECT_EQ(v2.GetValue("TRCK").kind(), TagValueKind::Text8);
  EXPECT_EQ(v2.GetValue("TIT2").kind(), TagValueKind::WideText);

  TAPEv2Tags ape;
  EXPECT_TRUE(ape.SetTagText("year", "2000"));
  EXPECT_TRUE(ape.SetTagText("Title", "T"));
  EXPECT_EQ(ape.GetValue("Year").kind(), TagValueKind::Text8);
  EXPECT_EQ(ape.GetValue("Title").kind(), TagValueKind::WideText);

  TCommonTags common;
  EXPECT_TRUE(common.SetTagText("track", "4"));
  EXPECT_TRUE(common.SetTagText("artist", "A"));
  EXPECT_EQ(common.GetValue("Track").kind(), TagValueKind::Text8);
  EXPECT_EQ(common.GetValue("Artist").kind(), TagValueKind::WideText);
}

}  // namespace
}  // namespace sorvin

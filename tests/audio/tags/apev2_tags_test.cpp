// APEv2: reading the tag in the footer (the keys the readers take, exact case), sizes and counts that lie,
// the writer, and files checked by mutagen both ways.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/tags/apev2_tags.h"
#include "audio/tags/audio_file_tag_stream.h"
#include "tags_test_support.h"

namespace sorvin {
namespace {

using namespace tags_test;

// Appends `v` as four bytes, lowest first, which is the byte order of APEv2 numbers; 2000 (0x7D0)
// becomes D0 07 00 00.
void put_le32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Builds one APEv2 item: value length, flags, key, a NUL after the key, then the value with no
// terminator. A `claimed` of 0 or more replaces the true length so a test can write a length that
// lies; item("Album", "x", 0, 1000) states 1000 bytes where only 1 follows. Flags 2 is the value
// these tests give their binary items.
Bytes item(const std::string& key, const std::string& value, std::uint32_t flags = 0, std::int64_t claimed = -1) {
  Bytes out;
  put_le32(out, static_cast<std::uint32_t>(claimed >= 0 ? claimed : static_cast<std::int64_t>(value.size())));
  put_le32(out, flags);
  out.insert(out.end(), key.begin(), key.end());
  out.push_back(0);
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// Builds a 32-byte footer: the 8-byte preamble, then version, tag size, item count and flags as
// little-endian words. That makes 24 bytes, and resize zero-fills the reserved 8 bytes up to 32.
Bytes footer(std::uint32_t tag_size, std::uint32_t count, std::uint32_t version = 2000) {
  Bytes out = to_bytes("APETAGEX");
  put_le32(out, version);
  put_le32(out, tag_size);
  put_le32(out, count);
  put_le32(out, 0);
  out.resize(32, 0);
  return out;
}

// Items and a footer that describes them truthfully.
Bytes ape(const Bytes& items, std::uint32_t count, std::uint32_t version = 2000) {
  // The size in an APEv2 footer counts the items plus the footer itself. An item with key "Title"
  // and value "x" is 4 + 4 + 5 + 1 + 1 = 15 bytes, so its tag states 47.
  return concat({items, footer(static_cast<std::uint32_t>(items.size() + 32), count, version)});
}

// Keys match with exact case, so "ARTIST" neither replaces nor joins "Artist". Of the two Title
// items, the text one that comes later is the one expected. The Comment item is present, but this
// reader must leave Comment empty. The checks on value kind show that a pure ASCII value stays
// Text8 and a non-ASCII one becomes WideText.
TEST(Apev2Read, TakesTheKnownTextItemsByExactKey) {
  const Bytes items = concat({item("Artist", "Ólafur"), item("ARTIST", "caps are another key"), item("Album", "日本"),
                              item("Title", "binary", 2), item("Title", "Real title"), item("Year", "2004"),
                              item("Track", "3"), item("Genre", "Ambient"), item("Copyright", "(c)"),
                              item("Comment", "not taken by this reader"), item("Cover Art (Front)", "\x01\x02", 2)});
  // The 100 bytes in front put the tag where it would sit after audio, so the reader has to locate
  // it from the end of the file.
  MemoryTagStream file(concat({payload(100), ape(items, 11)}));
  TAPEv2Tags tags;
  ReadApe2Tags(file, tags);
  EXPECT_EQ(tags.Artist(), "Ólafur");
  EXPECT_EQ(tags.Album(), "日本");
  EXPECT_EQ(tags.Title(), "Real title");
  EXPECT_EQ(tags.Year(), "2004");
  EXPECT_EQ(tags.Track(), "3");
  EXPECT_EQ(tags.Genre(), "Ambient");
  EXPECT_EQ(tags.Copyright(), "(c)");
  EXPECT_EQ(tags.Comment(), "");
  EXPECT_EQ(tags.GetValue("Year").kind(), TagValueKind::Text8);
  EXPECT_EQ(tags.GetValue("Album").kind(), TagValueKind::WideText);
  EXPECT_EQ(file.position(), file.size() - 32);  // after the last item
}

// Each case has no footer in the last 32 bytes that this reader accepts. The cases are a
// version-1000 footer, a valid tag followed by a 128-byte ID3v1 record, 31 bytes (too short for
// any footer), and an empty file.
TEST(Apev2Read, NoTagWhereTheFooterIsNotTheLast32BytesOfVersion2000) {
  const Bytes items = item("Title", "x");
  const Bytes id3v1 = concat({to_bytes("TAG"), Bytes(125, 0)});
  const Bytes cases[] = {
      ape(items, 1, 1000),
      concat({ape(items, 1), id3v1}),
      Bytes(31, 0),
      {},
  };
  for (const Bytes& bytes : cases) {
    MemoryTagStream file(bytes);
    TAPEv2Tags tags;
    // A preset Title reveals any write the reader makes when it finds no tag.
    tags.SetTitle("untouched");
    ReadApe2Tags(file, tags);
    EXPECT_EQ(tags.Title(), "untouched");
  }
}

TEST(Apev2Read, DoesNotClearAndKeepsWhatWasReadBeforeABadItem) {
  struct Row {
    const char* name;
    Bytes file;
  };
  const Bytes good = item("Title", "kept");
  const std::string long_key(600, 'K');
  // Every row puts one good Title item first, then a flaw. The long key is 600 bytes, above the
  // 511 the row name gives, and the Album item after it must not be read either. In the count row
  // only one item exists where the footer claims 0xFFFFFFFF. The last two rows give a tag size
  // above the whole file and one below the footer's own 32 bytes.
  const Row rows[] = {
      {"value length past the footer", ape(concat({good, item("Album", "x", 0, 1000)}), 2)},
      {"value length FFFFFFFF", ape(concat({good, item("Album", "x", 0, 0xFFFFFFFF)}), 2)},
      {"key without its NUL", ape(concat({good, to_bytes("\x01\0\0\0\0\0\0\0Albumx")}), 2)},
      {"key longer than 511 bytes", ape(concat({good, item(long_key, "v"), item("Album", "after")}), 3)},
      {"count far above the items", ape(good, 0xFFFFFFFF)},
      {"tag size larger than the file", concat({good, footer(0xFFFFFFF0, 1)})},
      {"tag size below the footer", concat({good, footer(8, 1)})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryTagStream file(concat({payload(64), row.file}));
    TAPEv2Tags tags;
    tags.SetComment("not cleared");
    ReadApe2Tags(file, tags);
    EXPECT_EQ(tags.Comment(), "not cleared");
    // rfind(prefix, 0) == 0 is a starts-with test. Rows named "tag size..." skip the Title check,
    // so they only require that Comment is kept and no Album appears.
    if (std::string(row.name).rfind("tag size", 0) != 0) {
      EXPECT_EQ(tags.Title(), "kept");
    }
    EXPECT_EQ(tags.Album(), "");
  }
}

// The empty Composer must produce no item, so the footer counts 4 items: Artist, Title, Year and
// Track. The header starts right after the 10 payload bytes.
TEST(Apev2Write, AppendsHeaderItemsAndFooterThatReadBack) {
  TAPEv2Tags tags;
  tags.SetArtist("Ólafur Arnalds");
  tags.SetTitle("東京");
  tags.SetYear("2010");
  tags.SetTrack("5");
  tags.SetComposer("");  // empty: no item
  MemoryTagStream file(payload(10));
  ASSERT_TRUE(WriteApe2Tags(file, tags));
  const Bytes& b = file.bytes();
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 10), payload(10));
  EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 18), "APETAGEX");
  // The flags word fills bytes 20 to 23 of the header, lowest byte first. Byte 23 therefore holds
  // bits 24 to 31, where 0xA0 sets bits 31 and 29.
  EXPECT_EQ(b[10 + 23], 0xA0);  // header flags: has header, is header
  EXPECT_EQ(std::string(b.end() - 32, b.end() - 24), "APETAGEX");
  // The item count sits at footer offset 16, after the 8-byte preamble, the version and the size.
  EXPECT_EQ(b[b.size() - 32 + 16], 4);  // item count
  TAPEv2Tags back;
  ReadApe2Tags(file, back);
  EXPECT_EQ(back.Artist(), "Ólafur Arnalds");
  EXPECT_EQ(back.Title(), "東京");
  EXPECT_EQ(back.Year(), "2010");
  EXPECT_EQ(back.Track(), "5");
}

TEST(Apev2Write, ATagCutShortIsTakenOffAgain) {
  TAPEv2Tags tags;
  tags.SetTitle("x");
  ShortWriteStream file(payload(64), 40);
  // The write must report failure, and the stream must hold exactly the original 64 bytes
  // afterwards, with no part of the tag left.
  EXPECT_FALSE(WriteApe2Tags(file, tags));
  EXPECT_EQ(file.bytes(), payload(64));
}

TEST(Apev2Mutagen, MutagenReadsWhatWeWrite) {
  TempDir dir;
  const std::string path = dir.file("ours.mpc");
  write_bytes(path, payload(400));
  TAPEv2Tags tags;
  tags.SetArtist("Sigur Rós");
  tags.SetAlbum("Ágætis byrjun");
  tags.SetTitle("夜の東京");
  tags.SetGenre("Post-rock");
  tags.SetYear("1999");
  tags.SetTrack("4");
  // A key that has no setter of its own is stored through SetValue and must reach the file like
  // the named fields.
  tags.SetValue("Debut album", TagValue::WideText("Von"));
  {
    Fd fd(path, O_RDWR);
    FdTagStream stream(fd.get());
    ASSERT_TRUE(WriteApe2Tags(stream, tags));
  }
  const std::string out = run_python(dir, R"(
import sys
from mutagen.apev2 import APEv2
tags = APEv2(sys.argv[1])
for key in sorted(tags.keys()):
    print(key, str(tags[key]))
)", {path});
  // The script prints one "key value" line per item in sorted key order, so "Debut album" falls
  // between Album and Genre.
  EXPECT_EQ(out, "Album Ágætis byrjun\nArtist Sigur Rós\nDebut album Von\nGenre Post-rock\nTitle 夜の東京\nTrack 4\nYear 1999\n");
  const Bytes after = read_bytes(path);
  // The tag is appended, so the first 400 bytes must be the untouched payload.
  EXPECT_EQ(Bytes(after.begin(), after.begin() + 400), payload(400));
}

TEST(Apev2Mutagen, WeReadWhatMutagenWrites) {
  TempDir dir;
  const std::string path = dir.file("theirs.mpc");
  write_bytes(path, payload(300));
  run_python(dir, R"(
import sys
from mutagen.apev2 import APEv2, APEValue, BINARY
tags = APEv2()
tags['Artist'] = 'Björk'
tags['Album'] = 'Homogenic'
tags['Title'] = 'Jóga 日本'
tags['Year'] = '1997'
tags['Track'] = '3/10'
tags['Genre'] = 'Electronic'
tags['Copyright'] = '(c) One Little Indian'
tags['Cover Art (Front)'] = APEValue(b'cover.jpg\x00\xff\xd8', BINARY)
tags.save(sys.argv[1])
)", {path});
  // Through the stream a reader has open, as the Musepack reader reads it.
  TAudioFileStream file(path, kReaderOpenMode);
  // AudioFileTagStream adapts the already open TAudioFileStream. The text items must come through
  // even though a binary Cover Art item sits among them, and Track "3/10" is kept as text.
  AudioFileTagStream stream(file);
  TAPEv2Tags tags;
  ReadApe2Tags(stream, tags);
  EXPECT_EQ(tags.Artist(), "Björk");
  EXPECT_EQ(tags.Album(), "Homogenic");
  EXPECT_EQ(tags.Title(), "Jóga 日本");
  EXPECT_EQ(tags.Year(), "1997");
  EXPECT_EQ(tags.Track(), "3/10");
  EXPECT_EQ(tags.Genre(), "Electronic");
  EXPECT_EQ(tags.Copyright(), "(c) One Little Indian");
}

}  // namespace
}  // namespace sorvin

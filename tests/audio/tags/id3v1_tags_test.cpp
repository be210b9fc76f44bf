// ID3v1: the record's fields, the 1.1 track rule, genres, appending, and files checked by mutagen both ways.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

#include "audio/tags/id3v1_tags.h"
#include "tags_test_support.h"

namespace sorvin {
namespace {

using namespace tags_test;

// A 128-byte record with the given fields (texts are raw bytes, NUL-padded).
Bytes record(const std::string& title, const std::string& artist, const std::string& album, const std::string& year,
             const Bytes& comment30, std::uint8_t genre) {
  // Fixed offsets of the 128-byte record: "TAG" at 0, then 30 bytes each for title (3), artist
  // (33) and album (63), 4 bytes of year at 93, 30 bytes of comment at 97, and the genre byte at
  // 127. Unused bytes stay NUL from the zero-filled vector.
  Bytes r(128, 0);
  std::memcpy(r.data(), "TAG", 3);
  std::memcpy(r.data() + 3, title.data(), title.size());
  std::memcpy(r.data() + 33, artist.data(), artist.size());
  std::memcpy(r.data() + 63, album.data(), album.size());
  std::memcpy(r.data() + 93, year.data(), year.size());
  if (!comment30.empty()) std::memcpy(r.data() + 97, comment30.data(), comment30.size());
  r[127] = genre;
  return r;
}

// Makes a 30-byte comment field whose last two bytes land at record offsets 125 and 126 (comment
// indices 28 and 29). Those are the bytes the ID3v1.1 track rule looks at.
Bytes comment_bytes(const std::string& text, int byte125, int byte126) {
  Bytes c(30, 0);
  std::memcpy(c.data(), text.data(), text.size());
  c[28] = static_cast<std::uint8_t>(byte125);
  c[29] = static_cast<std::uint8_t>(byte126);
  return c;
}

TEST(Id3v1Read, FieldsAreStrippedLatin1AndPositionEndsAtTheEnd) {
  // The title carries leading spaces, a Latin-1 byte and a trailing tab, and the artist a trailing
  // control byte. All of these must be trimmed, with 0xE9 decoded to é. Year " 99" parses to 99
  // and genre byte 17 maps to "Rock". The record ends at 300 + 128 = 428, which is where the read
  // must leave the position.
  MemoryTagStream file(concat({payload(300), record("  Caf\xE9\t", "Artist\x01", "Album", " 99", comment_bytes("", 0, 0), 17)}));
  TId3v1Tags tags;
  ASSERT_TRUE(tags.Presents(&file));
  EXPECT_EQ(file.position(), 0);  // Presents restores the position
  ASSERT_TRUE(tags.ReadFromFile(&file));
  EXPECT_EQ(tags.Title(), "Café");
  EXPECT_EQ(tags.Artist(), "Artist");
  EXPECT_EQ(tags.Album(), "Album");
  EXPECT_EQ(tags.Year(), 99);
  EXPECT_EQ(tags.Genre(), "Rock");
  EXPECT_EQ(file.position(), 428);
}

TEST(Id3v1Read, TrackRuleOfVersion1_1) {
  struct Row {
    const char* name;
    int byte125, byte126;
    int track;
    std::string comment;
  };
  const std::string text28 = "abcdefghijklmnopqrstuvwxyz01";
  // A track is taken only when byte 125 is zero or a space and byte 126 is neither zero nor a
  // space; otherwise the track is 0. In the "text in both" row the two bytes stay part of the
  // 30-byte comment, and in "both spaces" the trailing spaces are trimmed back to the 28 letters.
  const Row rows[] = {
      {"zero then track", 0, 7, 7, text28},
      {"space then non-space", ' ', 9, 9, text28},
      {"both spaces", ' ', ' ', 0, text28},  // 30-byte comment, stripped of its trailing spaces
      {"zero then zero", 0, 0, 0, text28},
      {"text in both", 'X', 'Y', 0, text28 + "XY"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryTagStream file(record("t", "a", "b", "2000", comment_bytes(text28, row.byte125, row.byte126), 0));
    TId3v1Tags tags;
    ASSERT_TRUE(tags.ReadFromFile(&file));
    EXPECT_EQ(tags.Track(), row.track);
    EXPECT_EQ(tags.Comment(), row.comment);
  }
}

TEST(Id3v1Read, AbsentOrShortRecordReadsNothing) {
  // The cases are: empty, only "TAG", 127 bytes, 128 bytes without "TAG", and a valid record
  // followed by one extra byte. Each must be refused by both Presents and ReadFromFile, and must
  // store no field.
  const Bytes cases[] = {
      {},
      to_bytes("TAG"),
      payload(127),
      concat({payload(10), Bytes(128, 'x')}),
      concat({record("t", "a", "b", "1", {}, 1), Bytes(1, 0)}),  // the record is not the last 128 bytes
  };
  for (const Bytes& bytes : cases) {
    MemoryTagStream file(bytes);
    TId3v1Tags tags;
    EXPECT_FALSE(tags.Presents(&file));
    EXPECT_FALSE(tags.ReadFromFile(&file));
    EXPECT_TRUE(tags.GetValue("title").is_null());
  }
}

TEST(Id3v1Genre, IdsNamesAndTheSetter) {
  TId3v1Tags tags;
  // A new object starts at genre 12, which is "Other". Byte 200 is past the genre table, so
  // reading it also yields 12.
  EXPECT_EQ(tags.GenreId(), 12);
  MemoryTagStream file(record("", "", "", "", {}, 200));
  ASSERT_TRUE(tags.ReadFromFile(&file));
  EXPECT_EQ(tags.GenreId(), 12);
  EXPECT_EQ(tags.Genre(), "Other");

  // SetGenre trims spaces and ignores case, so " jazz " finds id 8. An unknown name leaves the
  // previous id in place.
  tags.SetGenre(" jazz ");
  EXPECT_EQ(tags.GenreId(), 8);
  tags.SetGenre("no such genre");
  EXPECT_EQ(tags.GenreId(), 8);
  tags.SetGenre("a cappella");
  EXPECT_EQ(tags.GenreId(), 123);

  // Clear resets the id to 0, "Blues", rather than to the default of 12. Index 147 is the last
  // table entry the test pins down.
  tags.Clear();
  EXPECT_EQ(tags.GenreId(), 0);
  EXPECT_EQ(tags.Genre(), "Blues");
  EXPECT_STREQ(Id3v1Genres[147], "Synthpop");
}

TEST(Id3v1Write, AppendsTheRecordLayout) {
  TId3v1Tags tags;
  // The title is longer than 30 bytes and must be cut at 30.
  tags.SetTitle("A title that is longer than thirty bytes");
  tags.SetArtist("Björk");
  // Each of the two characters becomes one '?', followed by NUL padding.
  tags.SetAlbum("日本");  // no Latin-1 form: '?' each
  tags.SetYear(0);
  tags.SetComment("A comment of more than twenty-eight bytes");
  tags.SetTrack(3);
  tags.SetGenreId(20);
  MemoryTagStream file(payload(50));
  ASSERT_TRUE(tags.WriteToFile(&file, true));
  const Bytes& b = file.bytes();
  // 50 payload bytes + 128 record bytes = 178.
  ASSERT_EQ(b.size(), 178u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 50), payload(50));
  const std::string r(b.begin() + 50, b.end());
  EXPECT_EQ(r.substr(0, 3), "TAG");
  EXPECT_EQ(r.substr(3, 30), "A title that is longer than th");
  EXPECT_EQ(r.substr(33, 30), std::string("Bj\xF6rk") + std::string(25, '\0'));
  EXPECT_EQ(r.substr(63, 3), std::string("??\0", 3));
  EXPECT_EQ(r.substr(93, 4), std::string("0\0\0\0", 4));
  // Because the track is nonzero, the comment is cut to 28 bytes. Byte 125 is then 0, byte 126
  // holds track 3, and byte 127 holds genre 20 (0x14).
  EXPECT_EQ(r.substr(97, 28), "A comment of more than twent");
  EXPECT_EQ(r[125], '\0');
  EXPECT_EQ(r[126], '\3');
  EXPECT_EQ(r[127], '\x14');

  // Without a track the comment takes all 30 bytes.
  tags.SetTrack(0);
  // A fresh empty stream is used, so the record starts at offset 0 and the comment's 30 bytes are
  // record offsets 97 to 126.
  MemoryTagStream second;
  ASSERT_TRUE(tags.WriteToFile(&second, false));
  EXPECT_EQ(std::string(second.bytes().begin() + 97, second.bytes().begin() + 127), "A comment of more than twenty-");
}

TEST(Id3v1Write, ARecordCutShortIsTakenOffAgain) {
  TId3v1Tags tags;
  tags.SetTitle("x");
  ShortWriteStream file(payload(64), 100);
  // The failed write must leave the stream exactly as the 64-byte payload, with no partial record.
  EXPECT_FALSE(tags.WriteToFile(&file, false));
  EXPECT_EQ(file.bytes(), payload(64));
}

TEST(Id3v1Write, ReadOnlyDescriptorFailsAndLeavesTheFile) {
  TempDir dir;
  const std::string path = dir.file("a.bin");
  write_bytes(path, payload(64));
  Fd fd(path, O_RDONLY);
  TId3v1Tags tags;
  tags.SetTitle("x");
  // A descriptor opened O_RDONLY cannot take the appended record; the call returns false and the
  // file stays as it was.
  EXPECT_FALSE(tags.WriteToFile(fd.get(), false));
  EXPECT_EQ(read_bytes(path), payload(64));
}

TEST(Id3v1Mutagen, MutagenReadsWhatWeWrite) {
  TempDir dir;
  const std::string path = dir.file("ours.bin");
  write_bytes(path, payload(1000));
  TId3v1Tags tags;
  tags.SetTitle("Déjà vu");
  tags.SetArtist("Motörhead");
  tags.SetAlbum("Album");
  tags.SetYear(1980);
  tags.SetComment("Ça va");
  tags.SetTrack(11);
  tags.SetGenreId(43);
  {
    Fd fd(path, O_RDWR);
    ASSERT_TRUE(tags.WriteToFile(fd.get(), false));
  }
  // ParseID3v1 parses the last 128 bytes and maps the fields to ID3v2 frame names. Genre id 43
  // must come out as "Punk".
  const std::string out = run_python(dir, R"(
import sys
from mutagen.id3 import ParseID3v1
frames = ParseID3v1(open(sys.argv[1], 'rb').read()[-128:])
for key in ('TIT2', 'TPE1', 'TALB', 'TDRC', 'COMM', 'TRCK'):
    print(key, frames[key].text[0])
print('genre', frames['TCON'].genres[0])
)", {path});
  EXPECT_EQ(out, "TIT2 Déjà vu\nTPE1 Motörhead\nTALB Album\nTDRC 1980\nCOMM Ça va\nTRCK 11\ngenre Punk\n");
}

TEST(Id3v1Mutagen, WeReadWhatMutagenWrites) {
  TempDir dir;
  const std::string path = dir.file("theirs.bin");
  write_bytes(path, payload(500));
  run_python(dir, R"(
import sys
from mutagen.id3 import MakeID3v1, TIT2, TPE1, TALB, TDRC, COMM, TRCK, TCON
frames = {'TIT2': TIT2(text=['Über alles']), 'TPE1': TPE1(text=['Sigur Rós']), 'TALB': TALB(text=['Ágætis byrjun']),
          'TDRC': TDRC(text=['1999']), 'COMM': COMM(text=['ok']), 'TRCK': TRCK(text=['4']), 'TCON': TCON(text=['Ambient'])}
with open(sys.argv[1], 'ab') as f:
    f.write(MakeID3v1(frames))
)", {path});
  Fd fd(path, O_RDONLY);
  TId3v1Tags tags;
  // The record appended by the script must decode back from Latin-1 to UTF-8, and the genre name
  // must map back to its id and again to "Ambient".
  ASSERT_TRUE(tags.ReadFromFile(fd.get()));
  EXPECT_EQ(tags.Title(), "Über alles");
  EXPECT_EQ(tags.Artist(), "Sigur Rós");
  EXPECT_EQ(tags.Album(), "Ágætis byrjun");
  EXPECT_EQ(tags.Year(), 1999);
  EXPECT_EQ(tags.Comment(), "ok");
  EXPECT_EQ(tags.Track(), 4);
  EXPECT_EQ(tags.Genre(), "Ambient");
}

// The genre names against mutagen's list; the rows that differ are the program's own spellings and the
// older names of the published list that mutagen has modernised.
TEST(Id3v1Mutagen, GenreNamesMatchThePublishedList) {
  TempDir dir;
  const std::string out = run_python(dir, R"(
from mutagen.id3 import TCON
for i in range(148):
    print(TCON(text=['(%d)' % i]).genres[0])
)", {});
  // Rows listed here are skipped, because the program's spelling differs from the name mutagen
  // prints.
  const std::set<int> own_spellings = {22, 46, 47, 59, 84, 85, 104, 118};
  std::istringstream lines(out);
  std::string name;
  // Every index below kId3v1GenreCount must have a printed line and a non-null table entry. The
  // script prints 148 lines, so a larger count fails the getline assertion.
  for (int i = 0; i < kId3v1GenreCount; ++i) {
    ASSERT_TRUE(std::getline(lines, name));
    ASSERT_NE(Id3v1Genres[i], nullptr);
    if (!own_spellings.count(i)) {
      EXPECT_EQ(name, Id3v1Genres[i]) << "genre " << i;
    }
  }
}

}  // namespace
}  // namespace sorvin

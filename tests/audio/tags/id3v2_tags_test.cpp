// ID3v2: the 2.4 writer's layout, reading 2.2/2.3/2.4 frames, sizes that lie, the all-or-nothing
// insertion, and files checked by mutagen both ways.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "audio/tags/id3v2_tags.h"
#include "tags_test_support.h"

namespace sorvin {
namespace {

using namespace tags_test;

// Builds the 10-byte header: "ID3", major version, revision 0, flags, and the size in four
// syncsafe bytes of 7 bits each. A size of 200 becomes 00 00 01 48, since 200 = 1 * 128 + 72.
Bytes header(int version, int flags, std::uint32_t size) {
  return {'I', 'D', '3', static_cast<std::uint8_t>(version), 0, static_cast<std::uint8_t>(flags),
          static_cast<std::uint8_t>((size >> 21) & 0x7F), static_cast<std::uint8_t>((size >> 14) & 0x7F),
          static_cast<std::uint8_t>((size >> 7) & 0x7F), static_cast<std::uint8_t>(size & 0x7F)};
}

// A frame with its size written as the version writes it (2.2: 3 bytes, 2.3: 4 bytes, 2.4: syncsafe).
Bytes frame(int version, const std::string& id, const Bytes& data, std::int64_t claimed = -1) {
  // A `claimed` of 0 or more writes a size that differs from the real data length, to test sizes
  // that lie.
  const auto size = static_cast<std::uint32_t>(claimed >= 0 ? claimed : static_cast<std::int64_t>(data.size()));
  Bytes out(id.begin(), id.end());
  // Version 2 frames carry 3 big-endian size bytes, version 3 frames a plain 32-bit big-endian
  // size, and version 4 frames a syncsafe size.
  if (version == 2) {
    out.insert(out.end(), {static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                           static_cast<std::uint8_t>(size)});
  } else if (version == 3) {
    out.insert(out.end(), {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                           static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
  } else {
    // The & 0x7F masks keep each byte within 7 bits, so a claimed size at or above 2^28 loses its
    // upper bits.
    out.insert(out.end(), {static_cast<std::uint8_t>((size >> 21) & 0x7F), static_cast<std::uint8_t>((size >> 14) & 0x7F),
                           static_cast<std::uint8_t>((size >> 7) & 0x7F), static_cast<std::uint8_t>(size & 0x7F)});
  }
  // Frames of versions 3 and 4 have two flag bytes after the size, making a 10-byte frame header.
  // Version 2 frames have none, making 6 bytes.
  if (version != 2) out.insert(out.end(), {0, 0});
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A text frame body: one encoding byte, then the raw bytes. The encodings the tests use are 0 for
// Latin-1, 1 for UTF-16 with a byte-order mark, 2 for UTF-16 big-endian, and 3 for UTF-8.
Bytes text(std::uint8_t encoding, const std::string& bytes) {
  Bytes out(1 + bytes.size());
  out[0] = encoding;
  std::copy(bytes.begin(), bytes.end(), out.begin() + 1);
  return out;
}

// A whole tag: header with the frames' length (plus padding) as its size.
Bytes tag(int version, const Bytes& frames, std::size_t padding = 0) {
  // The header size counts frames plus padding but not the 10-byte header itself.
  return concat({header(version, 0, static_cast<std::uint32_t>(frames.size() + padding)), frames, Bytes(padding, 0)});
}

// An empty Album yields no frame, and Comment is set but must not appear. The one TIT2 frame is 10
// + 1 + 5 = 16 bytes. Added to the 10-byte header that gives 26, which is padded with 6 bytes to
// 32, so the header states 22. The tag goes in front of the 40 payload bytes, and the position
// ends after all 72 bytes.
TEST(Id3v2Write, LayoutOfFramesAndPadding) {
  TId3v2Tags tags;
  tags.SetAlbum("");
  tags.SetTitle("Hello");
  tags.SetComment("never written");
  MemoryTagStream file(payload(40));
  ASSERT_TRUE(tags.WriteToFile(&file, false));
  // Header, one frame of 10 + 1 + 5 bytes, padding to 32.
  const Bytes expected =
      concat({header(4, 0, 22), frame(4, "TIT2", text(0, "Hello")), Bytes(6, 0), payload(40)});
  EXPECT_EQ(file.bytes(), expected);
  EXPECT_EQ(file.position(), static_cast<std::int64_t>(expected.size()));
}

// With 10 + 22 = 32 already a multiple of 16, the writer still adds a full 16 bytes instead of
// none. The stated size is 22 + 16 = 38, and the whole tag is 48 bytes.
TEST(Id3v2Write, FramesFillingWholeBlocksGetSixteenBytesOfPadding) {
  TId3v2Tags tags;
  tags.SetTitle("eleven char");  // frame of 22 bytes: 22 + 10 is a multiple of 16
  const Bytes built = tags.BuildTag(false);
  EXPECT_EQ(built.size(), 48u);
  EXPECT_EQ(Bytes(built.begin(), built.begin() + 10), header(4, 0, 38));
}

TEST(Id3v2Write, EncodingByUnicodeFlagAndKind) {
  struct Row {
    const char* name;
    bool unicode;
    bool wide;
    std::string value;
    Bytes data;
  };
  // UTF-8 (encoding 3) is written only for a WideText value when the unicode flag is on. Every
  // other combination writes Latin-1, where Ä becomes 0xC4 and each character that Latin-1 lacks
  // becomes '?'.
  const Row rows[] = {
      {"wide, unicode", true, true, "\xC3\x84", {3, 0xC3, 0x84}},
      {"wide, not unicode", false, true, "\xC3\x84", {0, 0xC4}},
      {"8-bit, unicode", true, false, "\xC3\x84", {0, 0xC4}},
      {"CJK, unicode", true, true, "日本", text(3, "日本")},
      {"CJK, not unicode", false, true, "日本", {0, '?', '?'}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TId3v2Tags tags;
    tags.SetValue("TIT2", row.wide ? TagValue::WideText(row.value) : TagValue::Text8(row.value));
    const Bytes built = tags.BuildTag(row.unicode);
    const Bytes expected_frame = frame(4, "TIT2", row.data);
    ASSERT_GE(built.size(), 10 + expected_frame.size());
    EXPECT_EQ(Bytes(built.begin() + 10, built.begin() + 10 + static_cast<long>(expected_frame.size())), expected_frame);
  }
}

TEST(Id3v2Write, FieldsAreWrittenInTableOrderByTheirNewIds) {
  TId3v2Tags tags;
  tags.SetLink("http://x");
  tags.SetTitle("T");
  tags.SetAlbum("A");
  tags.SetYear("2001");
  tags.SetTrack("3/9");
  tags.SetValue("TT2", TagValue::WideText("old ids are never written"));
  const Bytes built = tags.BuildTag(false);
  // Frames come out sorted by their 4-character ids. Year is written as TYER and the link as WXXX
  // with a Latin-1 text body. The value stored under the 2.2 id TT2 is dropped.
  const Bytes frames = concat({frame(4, "TALB", text(0, "A")), frame(4, "TIT2", text(0, "T")),
                               frame(4, "TRCK", text(0, "3/9")), frame(4, "TYER", text(0, "2001")),
                               frame(4, "WXXX", text(0, "http://x"))});
  EXPECT_EQ(Bytes(built.begin() + 10, built.begin() + 10 + static_cast<long>(frames.size())), frames);
}

TEST(Id3v2Read, Version2_2UsesTheShortIds) {
  MemoryTagStream file(concat({tag(2, concat({frame(2, "TT2", text(0, "Old title")), frame(2, "TP1", text(0, "Old artist"))})),
                               payload(20)}));
  TId3v2Tags tags;
  // New() is false for a version 2 tag, and its values stay under the 3-character ids. For that
  // reason the lookup by TIT2 is empty while Title() still finds the value.
  ASSERT_TRUE(tags.ReadFromFile(&file));
  EXPECT_FALSE(tags.New());
  EXPECT_EQ(tags.Title(), "Old title");
  EXPECT_EQ(tags.Artist(), "Old artist");
  EXPECT_EQ(tags.GetAsString("TIT2"), "");
  // The writer takes the 4-character ids only: header and 6 bytes of padding.
  MemoryTagStream out;
  ASSERT_TRUE(tags.WriteToFile(&out, true));
  // None of the stored ids is a 4-character id, so the writer produces no frame: a header of size
  // 6, then 6 bytes of padding to reach 16.
  EXPECT_EQ(out.bytes(), concat({header(4, 0, 6), Bytes(6, 0)}));
}

TEST(Id3v2Read, FrameSizesOfEachVersion) {
  const std::string long_title(199, 'x');
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    // 199 characters plus the encoding byte make the 200 data bytes whose size encoding is checked
    // below.
    const Bytes f = frame(version, "TIT2", text(0, long_title));
    // 200 data bytes: $00 $00 $01 $48 syncsafe in 2.4, $00 $00 $00 $C8 in 2.3.
    const Bytes size_bytes(f.begin() + 4, f.begin() + 8);
    EXPECT_EQ(size_bytes, version == 4 ? Bytes({0, 0, 1, 0x48}) : Bytes({0, 0, 0, 0xC8}));
    MemoryTagStream file(tag(version, f));
    TId3v2Tags tags;
    ASSERT_TRUE(tags.ReadFromFile(&file));
    EXPECT_TRUE(tags.New());
    EXPECT_EQ(tags.Title(), long_title);
  }
}

TEST(Id3v2Read, TextEncodings) {
  struct Row {
    const char* name;
    Bytes data;
    std::string expected;
  };
  // Latin-1 and UTF-8 stop at the first NUL. UTF-16 stops at 00 00; without a byte-order mark it
  // is read as little-endian, and a trailing odd byte is dropped. A malformed UTF-8 byte becomes
  // U+FFFD, encoded EF BF BD. A body holding only the encoding byte gives an empty string.
  const Row rows[] = {
      {"latin-1 up to the NUL", {0, 'C', 'a', 'f', 0xE9, 0, 'm', 'o', 'r', 'e'}, "Café"},
      {"utf-16 with LE mark", {1, 0xFF, 0xFE, 'H', 0, 'i', 0, 0, 0, 'x', 0}, "Hi"},
      {"utf-16 with BE mark", {1, 0xFE, 0xFF, 0x65, 0xE5, 0x67, 0x2C}, "日本"},
      {"utf-16 without mark", {1, 'O', 0, 'k', 0}, "Ok"},
      {"utf-16 odd byte", {1, 0xFF, 0xFE, 'A', 0, 'B'}, "A"},
      {"utf-8", text(3, std::string("Jürgen\0tail", 11)), "Jürgen"},
      {"malformed utf-8", {3, 'a', 0xFF, 'b'}, "a\xEF\xBF\xBD" "b"},
      {"encoding byte only", {3}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryTagStream file(tag(4, frame(4, "TALB", row.data)));
    TId3v2Tags tags;
    ASSERT_TRUE(tags.ReadFromFile(&file));
    EXPECT_EQ(tags.Album(), row.expected);
  }
}

TEST(Id3v2Read, FramesThatAreSkippedOrReplaced) {
  // One version 3 tag with 30 bytes of padding must survive every one of these frames. The
  // zero-size TCON, the 5000-byte APIC and the misplaced 2.2 id must all be stepped over, so that
  // the last TIT2 is still reached and replaces the first.
  const Bytes frames = concat({
      frame(3, "TIT2", text(0, "first")),
      frame(3, "COMM", text(0, "eng\0comment")),  // the comment is not read
      frame(3, "TXXX", text(0, "unknown id")),
      frame(3, "TPE1", text(2, std::string("\0A", 2))),  // UTF-16 BE without mark: not read
      frame(3, "TCON", Bytes{}),                        // size 0: the next header follows
      frame(3, "APIC", payload(5000)),                  // passed over
      frame(3, "TIT2", text(0, "second")),              // a later frame replaces an earlier one
      frame(3, "TT2", text(0, "2.2 id in a 2.3 tag")),
  });
  MemoryTagStream file(tag(3, frames, 30));
  TId3v2Tags tags;
  ASSERT_TRUE(tags.ReadFromFile(&file));
  EXPECT_EQ(tags.Title(), "second");
  EXPECT_EQ(tags.Comment(), "");
  EXPECT_TRUE(tags.GetValue("TPE1").is_null());
  EXPECT_TRUE(tags.GetValue("TCON").is_null());
}

TEST(Id3v2Read, HeaderRecognitionAndPositions) {
  struct Row {
    const char* name;
    Bytes head;
    bool valid;
  };
  // The 2.2 row shows that flag bits other than those the reader rejects are let through. Rejected
  // are: the reserved 2.4 bit, the footer bit in 2.3, version 5, revision FF, a size byte with its
  // high bit set, a wrong magic, and a header cut to 4 bytes.
  const Row rows[] = {
      {"2.4", header(4, 0x80, 0), true},
      {"2.3 with extended-header flag", header(3, 0xE0, 0), true},
      {"2.2 with a flag bit 2.2 lacks", header(2, 0x40, 0), true},
      {"2.4 reserved flag", header(4, 0x08, 0), false},
      {"2.3 footer flag", header(3, 0x10, 0), false},
      {"version 5", header(5, 0, 0), false},
      {"revision FF", {'I', 'D', '3', 4, 0xFF, 0, 0, 0, 0, 0}, false},
      {"size byte with high bit", {'I', 'D', '3', 4, 0, 0, 0, 0, 0x80, 0}, false},
      {"not ID3", {'I', 'D', '4', 4, 0, 0, 0, 0, 0, 0}, false},
      {"cut short", {'I', 'D', '3', 4}, false},  // the next bytes are not a size
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryTagStream file(concat({payload(5), row.head, payload(30)}));
    file.seek(5);
    TId3v2Tags tags;
    // Presents must restore the position to 5. ReadFromFile, valid or not, must end 10 bytes later
    // at 15; in the cut-short row, payload bytes make up the 10 bytes read.
    EXPECT_EQ(tags.Presents(&file), row.valid);
    EXPECT_EQ(file.position(), 5);
    EXPECT_EQ(tags.ReadFromFile(&file), row.valid);
    // A valid header of size 0 ends after its 10 bytes; an invalid one after the 10 bytes read for it.
    EXPECT_EQ(file.position(), 15);
  }
  // Seven bytes cannot hold the 10-byte header, so the read fails.
  MemoryTagStream short_file(Bytes{'I', 'D', '3', 4, 0, 0, 0});
  EXPECT_FALSE(TId3v2Tags().ReadFromFile(&short_file));
  // The footer flag counts ten more bytes.
  MemoryTagStream with_footer(concat({header(4, 0x10, 16), Bytes(16, 0), to_bytes("3DI"), Bytes(7, 0), payload(9)}));
  TId3v2Tags tags;
  ASSERT_TRUE(tags.ReadFromFile(&with_footer));
  EXPECT_EQ(with_footer.position(), 36);
}

// Sizes that lie end the frame loop; the values before the bad frame stay; nothing crashes or hangs.
TEST(Id3v2Read, LyingSizes) {
  const Bytes good = frame(4, "TIT2", text(0, "kept"));
  struct Row {
    const char* name;
    Bytes tag;
  };
  // In the "frame header reaching the tag end" row, the header claims 20 bytes. After the 15-byte
  // good frame only 5 remain, too few for a 10-byte frame header, so the stray "TALB" must not be
  // read as a frame.
  const Row rows[] = {
      {"frame past the tag end", tag(4, concat({good, frame(4, "TALB", text(0, "x"), 100)}))},
      {"2.3 frame size FFFFFFFF", tag(3, concat({frame(3, "TIT2", text(0, "kept")), frame(3, "TALB", text(0, "x"), 0xFFFFFFFF)}))},
      {"2.4 size bytes with high bits", tag(4, concat({good, frame(4, "TALB", text(0, "x"), 0xFFFFFFF)}))},
      {"2.2 frame past the end", tag(2, concat({frame(2, "TT2", text(0, "kept")), frame(2, "TAL", text(0, "x"), 0xFFFFFF)}))},
      {"frame header reaching the tag end", concat({header(4, 0, 20), good, to_bytes("TALB")})},
      {"zero-size frames up to the end", tag(4, concat({good, frame(4, "TALB", {}), frame(4, "TALB", {})}))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Audio after the tag, so the tag fits in the file even where its last header claims more.
    MemoryTagStream file(concat({row.tag, payload(40)}));
    // The end of the tag is rebuilt from the syncsafe size at header bytes 6 to 9, plus the
    // 10-byte header. Every row must leave the position there, whatever its frames claim.
    const std::int64_t end_position = 10 + ((row.tag[6] << 21) | (row.tag[7] << 14) | (row.tag[8] << 7) | row.tag[9]);
    TId3v2Tags tags;
    ASSERT_TRUE(tags.ReadFromFile(&file));
    EXPECT_EQ(tags.Title(), "kept");
    EXPECT_TRUE(tags.GetValue("TALB").is_null() && tags.GetValue("TAL").is_null());
    EXPECT_EQ(file.position(), end_position);
  }
  // A tag claiming more than the file holds reads no frame (and allocates nothing for it).
  MemoryTagStream huge(concat({header(4, 0, 0x0FFFFFFF), good}));
  TId3v2Tags tags;
  ASSERT_TRUE(tags.ReadFromFile(&huge));
  EXPECT_TRUE(tags.Empty());
  EXPECT_EQ(huge.position(), 10 + 0x0FFFFFFF);
}

// ---- insertion into a file ----

class Id3v2Insert : public ::testing::Test {
 protected:
  // The 3000-byte file gets mode 0640 so the insertion test can check that the rewritten file
  // keeps it.
  void SetUp() override {
    path = dir.file("song.bin");
    original = payload(3000);
    write_bytes(path, original);
    ::chmod(path.c_str(), 0640);
    tags.SetTitle("Inserted");
  }
  TempDir dir;
  std::string path;
  Bytes original;
  TId3v2Tags tags;
};

// The insertion must put the built tag in front of the original bytes, leave only one directory
// entry, and keep mode 0640. It must also leave the caller's descriptor pointing into the new
// content at its end.
TEST_F(Id3v2Insert, PutsTheTagBeforeTheContentAndMovesTheDescriptor) {
  Fd fd(path, O_RDWR);
  ASSERT_TRUE(tags.WriteToFile(fd.get(), false));
  const Bytes expected = concat({tags.BuildTag(false), original});
  EXPECT_EQ(read_bytes(path), expected);
  EXPECT_EQ(dir.entry_count(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The caller's descriptor now reads the new file, from its end.
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), static_cast<off_t>(expected.size()));
  TId3v2Tags back;
  ASSERT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  ASSERT_TRUE(back.ReadFromFile(fd.get()));
  EXPECT_EQ(back.Title(), "Inserted");
  // A tag already there is not replaced: a second write stacks another one in front.
  ASSERT_TRUE(tags.WriteToFile(fd.get(), false));
  EXPECT_EQ(read_bytes(path), concat({tags.BuildTag(false), expected}));
}

// The hook returns false only when the insert reaches `stage`, and the write is then expected to
// fail there. At each of the four stages the file must keep its original bytes, and no extra entry
// may remain in the folder.
TEST_F(Id3v2Insert, AFailureAtAnyStageLeavesTheFileExactlyAsItWas) {
  for (InsertStage stage : {InsertStage::TempCreated, InsertStage::HeadWritten, InsertStage::ContentCopied,
                            InsertStage::BeforeRename}) {
    SCOPED_TRACE(static_cast<int>(stage));
    Fd fd(path, O_RDWR);
    FdTagStream stream(fd.get());
    stream.set_insert_fault_for_tests([stage](InsertStage at) { return at != stage; });
    EXPECT_FALSE(tags.WriteToFile(&stream, false));
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(dir.entry_count(), 1u);  // no temporary file left behind
  }
}

TEST_F(Id3v2Insert, RefusedWritesLeaveTheFile) {
  {
    Fd read_only(path, O_RDONLY);
    EXPECT_FALSE(tags.WriteToFile(read_only.get(), false));
  }
  EXPECT_EQ(read_bytes(path), original);
  // Making the folder 0500 takes away its write permission, which the write needs in order to
  // succeed. Root ignores that permission, so this part runs only for other users.
  if (::geteuid() != 0) {  // root may write into any folder
    Fd fd(path, O_RDWR);
    ::chmod(dir.path().c_str(), 0500);
    EXPECT_FALSE(tags.WriteToFile(fd.get(), false));
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(read_bytes(path), original);
    EXPECT_EQ(dir.entry_count(), 1u);
  }
  // A deleted file has no name to replace.
  Fd fd(path, O_RDWR);
  ::unlink(path.c_str());
  // After unlink the descriptor still writes, but the path is gone, and the insertion must report
  // failure.
  EXPECT_FALSE(tags.WriteToFile(fd.get(), false));
}

// ---- mutagen ----

TEST(Id3v2Mutagen, MutagenReadsWhatWeWrite) {
  // Both unicode settings are checked. Text frames must carry encoding 3 or 0 to match, except
  // TRCK, which is expected as 0 in both. The year is read back through TDRC.
  for (bool unicode : {true, false}) {
    SCOPED_TRACE(unicode);
    TempDir dir;
    const std::string path = dir.file("ours.bin");
    write_bytes(path, payload(700));
    TId3v2Tags tags;
    tags.SetTitle(unicode ? "東京の夜" : "Café crème");
    tags.SetArtist(unicode ? "Ólafur Arnalds" : "Sigur Rós");
    tags.SetAlbum("Album");
    tags.SetGenre("Ambient");
    tags.SetTrack("2/10");
    tags.SetComposer(unicode ? "Дмитрий Шостакович" : "Composer");
    tags.SetEncoder("Sorvin");
    tags.SetCopyright("(c) 2020");
    tags.SetLanguage("eng");
    tags.SetYear("1999");
    {
      Fd fd(path, O_RDWR);
      ASSERT_TRUE(tags.WriteToFile(fd.get(), unicode));
    }
    const std::string out = run_python(dir, R"(
import sys
from mutagen.id3 import ID3
tags = ID3(sys.argv[1])
print('version', tags.version)
for key in ('TIT2', 'TPE1', 'TALB', 'TCON', 'TRCK', 'TCOM', 'TENC', 'TCOP', 'TLAN'):
    print(key, int(tags[key].encoding), tags[key].text[0])
print('year', tags['TDRC'].text[0])
)", {path});
    const std::string e = unicode ? "3" : "0";
    EXPECT_EQ(out, "version (2, 4, 0)\nTIT2 " + e + " " + tags.Title() + "\nTPE1 " + e + " " + tags.Artist() +
                       "\nTALB " + e + " Album\nTCON " + e + " Ambient\nTRCK 0 2/10\nTCOM " + e + " " +
                       tags.Composer() + "\nTENC " + e + " Sorvin\nTCOP " + e + " (c) 2020\nTLAN " + e + " eng\nyear 1999\n");
    // The audio after the tag is intact.
    const Bytes after = read_bytes(path);
    // The tag is inserted in front, so the last 700 bytes must be the original payload.
    EXPECT_EQ(Bytes(after.end() - 700, after.end()), payload(700));
  }
}

TEST(Id3v2Mutagen, WeReadWhatMutagenWrites) {
  for (int version : {3, 4}) {
    SCOPED_TRACE(version);
    TempDir dir;
    const std::string path = dir.file("theirs.bin");
    write_bytes(path, payload(900));
    // The script gets the version as its second argument. Titles are written as UTF-16 in 2.3 and
    // as UTF-8 in 2.4, and TYER is added only for 2.3, which is why the year check below is
    // limited to that version.
    run_python(dir, R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, TCON, TRCK, TYER, TCOM, COMM, Encoding
version = int(sys.argv[2])
tags = ID3()
tags.add(TIT2(encoding=Encoding.UTF16 if version == 3 else Encoding.UTF8, text=['夜の東京']))
tags.add(TPE1(encoding=Encoding.LATIN1, text=['Björk']))
tags.add(TALB(encoding=Encoding.UTF16, text=['Ágætis byrjun']))
tags.add(TCON(encoding=Encoding.UTF8, text=['Post-rock']))
tags.add(TRCK(encoding=Encoding.LATIN1, text=['7/12']))
tags.add(TCOM(encoding=Encoding.UTF8, text=['Σ composer']))
tags.add(COMM(encoding=Encoding.UTF8, lang='eng', desc='', text=['a comment']))
if version == 3:
    tags.add(TYER(encoding=Encoding.LATIN1, text=['1999']))
tags.save(sys.argv[1], v2_version=version)
)", {path, std::to_string(version)});
    Fd fd(path, O_RDONLY);
    TId3v2Tags tags;
    ASSERT_TRUE(tags.Presents(fd.get()));
    ASSERT_TRUE(tags.ReadFromFile(fd.get()));
    EXPECT_EQ(tags.Title(), "夜の東京");
    EXPECT_EQ(tags.Artist(), "Björk");
    EXPECT_EQ(tags.Album(), "Ágætis byrjun");
    EXPECT_EQ(tags.Genre(), "Post-rock");
    EXPECT_EQ(tags.Track(), "7/12");
    EXPECT_EQ(tags.Composer(), "Σ composer");
    // The file has a COMM frame, but this reader leaves Comment empty.
    EXPECT_EQ(tags.Comment(), "");
    if (version == 3) {
      EXPECT_EQ(tags.Year(), "1999");
    }
    // The descriptor is left at the audio after the tag.
    Bytes rest(900);
    // After ReadFromFile the descriptor must sit on the first audio byte, so exactly the 900
    // payload bytes remain to be read.
    ASSERT_EQ(::read(fd.get(), rest.data(), rest.size()), 900);
    EXPECT_EQ(rest, payload(900));
  }
}

}  // namespace
}  // namespace sorvin

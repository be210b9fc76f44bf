/*
 * Tests StringList file handling with real files in a per-test folder. Loading detects the
 * encoding, and saving writes it back with CR LF. Lines read from a code page among UTF-8 lines
 * keep their original bytes. Errors have their own types and messages that name the file.
 * Non-regular or over-limit files are refused without touching the list, and a save that fails
 * part-way leaves the old file and no temporary behind. The last test covers in-memory editing,
 * case-insensitive lookups and name=value lines.
 */
#include "platform/text/string_list.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sorvin {
namespace {

class StringListFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name so runs and tests do not share files;
    // leftovers from an earlier run are removed first.
    dir_ = std::filesystem::temp_directory_path() /
           ("sorvin-string-list-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static void write(const std::string& file, const std::string& bytes) {
    // Binary mode keeps CR LF and NUL bytes exactly as given.
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
};

// Room for every file of these tests that is not about the limits.
constexpr TextFileLimits kRoomy{1 << 20, 1000, 1000};

struct LoadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  TextEncoding encoding;
};

TEST_F(StringListFiles, LoadDetectsTheEncodingAndSaveWritesItBackWithCrLf) {
  // Each case gives the bytes on disk, the lines expected and the encoding to detect. Bytes
  // without a mark that are not valid UTF-8 are read as Windows-1252. CR, LF and CR LF each end a
  // line, and a final break adds no empty line.
  const LoadCase cases[] = {
      {"utf8 plain", "a\r\nb\r\n", {"a", "b"}, TextEncoding::Utf8},
      {"utf8 accents", "\xC3\xA9t\xC3\xA9\n", {"\xC3\xA9t\xC3\xA9"}, TextEncoding::Utf8},
      {"utf8 bom", "\xEF\xBB\xBFx\r\ny", {"x", "y"}, TextEncoding::Utf8Bom},
      {"utf16le bom", std::string("\xFF\xFE" "a\0\r\0\n\0\xE9\0", 10), {"a", "\xC3\xA9"}, TextEncoding::Utf16LE},
      {"utf16be bom", std::string("\xFE\xFF\0a\0\n\0b", 8), {"a", "b"}, TextEncoding::Utf16BE},
      {"windows-1252", "\xE9t\xE9\r\n\x80", {"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"}, TextEncoding::Windows1252},
      {"lone cr and lf", "a\rb\nc\r\n\r\nd", {"a", "b", "c", "", "d"}, TextEncoding::Utf8},
      {"empty", "", {}, TextEncoding::Utf8},
      {"only bom", "\xEF\xBB\xBF", {}, TextEncoding::Utf8Bom},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = path("in.txt");
    write(file, c.bytes);
    StringList list;
    // A stale line checks that loading replaces the list instead of appending to it.
    list.Add("stale");
    list.LoadFromFile(file, kRoomy);
    EXPECT_EQ(list.lines(), c.lines);
    EXPECT_EQ(list.encoding(), c.encoding);

    // Saving writes the same encoding and mark, with CR LF after every line, and loads back equal.
    const std::string out = path("out.txt");
    list.SaveToFile(out);
    StringList again;
    again.LoadFromFile(out, kRoomy);
    EXPECT_EQ(again.lines(), c.lines);
    // An empty list writes no text, so an unmarked encoding reads back as UTF-8. Encodings with a
    // mark keep it, because the mark itself is written.
    EXPECT_EQ(again.encoding(), c.lines.empty() && c.encoding != TextEncoding::Utf8Bom &&
                                        c.encoding != TextEncoding::Utf16LE && c.encoding != TextEncoding::Utf16BE
                                    ? TextEncoding::Utf8  // no bytes to tell an 8-bit code page by
                                    : c.encoding);
  }
}

TEST_F(StringListFiles, SavedBytesAreExact) {
  StringList list;
  list.Add("\xC3\xA9");
  list.Add("b");
  list.SaveToFile(path("fresh.txt"));
  EXPECT_EQ(read(path("fresh.txt")), "\xC3\xA9\r\nb\r\n");  // never loaded: UTF-8 without a mark

  // A single Windows-1252 byte makes the list use the code page. The added euro line is then
  // written as a code-page byte, and both lines end in CR LF.
  write(path("ansi.txt"), "\xE9\n");
  list.LoadFromFile(path("ansi.txt"), kRoomy);
  list.Add("\xE2\x82\xAC");
  list.SaveToFile(path("ansi.txt"));
  EXPECT_EQ(read(path("ansi.txt")), "\xE9\r\n\x80\r\n");

  // A UTF-16LE file keeps its mark and byte order on save, and CR LF is written in two-byte units
  // too.
  write(path("wide.txt"), std::string("\xFF\xFEz\0", 4));
  list.LoadFromFile(path("wide.txt"), kRoomy);
  list.SaveToFile(path("wide.txt"));
  EXPECT_EQ(read(path("wide.txt")), std::string("\xFF\xFEz\0\r\0\n\0", 8));
}

// One line in the code page among UTF-8 lines: each line reads as what it is, and a save writes every line
// the list kept as the bytes it was read from.
TEST_F(StringListFiles, ALineInTheCodePageAmongUtf8LinesKeepsEveryLineAsRead) {
  const std::string note = "/m/\xF0\x9F\x8E\xB5 note.wav";  // U+1F3B5 in UTF-8
  const std::string cafe_utf8 = "/m/caf\xC3\xA9.wav";
  const std::string cafe_latin1 = "/m/caf\xE9.wav";
  const std::string file = path("mixed.slist");
  // Only the second line is invalid UTF-8, so the file is still detected as UTF-8 while that one
  // line is converted from the code page.
  write(file, note + "\r\n" + cafe_latin1 + "\r\n/m/plain.wav\r\nNone\r\nNone\r\nNone\r\n");
  StringList list;
  list.LoadFromFile(file, kRoomy);
  EXPECT_EQ(list.lines(), (std::vector<std::string>{note, cafe_utf8, "/m/plain.wav", "None", "None", "None"}));
  EXPECT_EQ(list.encoding(), TextEncoding::Utf8);

  list.SaveToFile(path("same.slist"));
  // With nothing edited, saving reproduces the input byte for byte, including the code-page line.
  EXPECT_EQ(read(path("same.slist")), read(file));

  // A changed or new line is written as UTF-8; the kept ones stay as they were read.
  list[2] = "/m/\xC3\xBC.wav";
  list.Add("None");
  list.SaveToFile(path("edited.slist"));
  // Lines kept since loading are written with their original bytes; the replaced third line and
  // the appended one go out as UTF-8.
  EXPECT_EQ(read(path("edited.slist")),
            note + "\r\n" + cafe_latin1 + "\r\n/m/\xC3\xBC.wav\r\nNone\r\nNone\r\nNone\r\nNone\r\n");

  // The same text read once in each form is written as UTF-8 both times: neither line is guessed.
  write(file, cafe_utf8 + "\n" + cafe_latin1 + "\n");
  list.LoadFromFile(file, kRoomy);
  // Both forms load as the same UTF-8 text.
  EXPECT_EQ(list.lines(), (std::vector<std::string>{cafe_utf8, cafe_utf8}));
  list.SaveToFile(path("both.slist"));
  EXPECT_EQ(read(path("both.slist")), cafe_utf8 + "\r\n" + cafe_utf8 + "\r\n");

  // The bytes go along to another list that is to write the same lines (the window's playlist).
  write(file, cafe_latin1 + "\n");
  list.LoadFromFile(file, kRoomy);
  StringList copy({cafe_utf8, "None"});
  // The copy receives the original bytes for its matching line, so that line is written as the
  // code-page bytes read, while "None" goes out as UTF-8.
  copy.set_line_bytes(list.line_bytes());
  copy.SaveToFile(path("copy.slist"));
  EXPECT_EQ(read(path("copy.slist")), cafe_latin1 + "\r\nNone\r\n");
}

TEST_F(StringListFiles, ErrorsNameTheFile) {
  StringList list;
  const std::string missing = path("missing.txt");
  try {
    list.LoadFromFile(missing, kRoomy);
    FAIL() << "loaded a missing file";
  } catch (const EFOpenError& error) {
    // The message joins the quoted path with the system's error text.
    EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  // A folder cannot be loaded as a text file, and saving fails both into a missing folder and over
  // a folder.
  EXPECT_THROW(list.LoadFromFile(dir_.string(), kRoomy), EFOpenError);
  EXPECT_THROW(list.SaveToFile(path("no/such/folder.txt")), EFCreateError);
  EXPECT_THROW(list.SaveToFile(dir_.string()), EFCreateError);
}

TEST_F(StringListFiles, LoadRefusesWhatIsNoTextFileOrGoesPastItsLimits) {
  // Limits are 24 bytes in all, 3 lines and 8 bytes per line.
  const TextFileLimits limits{24, 3, 8};
  // Opening a FIFO with no writer would block, so the load has to refuse it without waiting for
  // data.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  // The link's target is what gets judged, and the refusal message names it.
  std::filesystem::create_symlink("/dev/zero", path("zero"));
  const auto file = [this](const std::string& name, const std::string& bytes) {
    write(path(name), bytes);
    return path(name);
  };
  struct Case {
    const char* name;
    std::string file;
    const char* reason;  // nullptr: loads
  };
  // The byte limit is inclusive: "full" is exactly 24 bytes (two 8-byte lines with CR LF, then
  // four bytes) and loads, while one byte more is refused. A final break does not start a fourth
  // line, and line numbers in reasons count from 1.
  const Case cases[] = {
      {"a FIFO nobody writes to", path("fifo"), "It is a named pipe (FIFO), not a regular file."},
      {"a link to /dev/zero", path("zero"), "It leads to \"/dev/zero\", a device, not a regular file."},
      {"a folder", dir_.string(), "It is a folder, not a regular file."},
      {"at the byte limit", file("full", "12345678\r\n12345678\r\nabcd"), nullptr},
      {"one byte more", file("big", "12345678\r\n12345678\r\nabcde"), "It is larger than 24 bytes."},
      {"three lines and a final break", file("three", "a\nb\nc\n"), nullptr},
      {"a fourth line", file("four", "a\nb\nc\nd"), "It has more than 3 lines."},
      {"a line one byte too long", file("long", "ok\r\n123456789"), "Line 2 is longer than 8 bytes."},
      // The line limit counts the text as UTF-8, whatever the file's encoding: eight characters of UTF-16.
      {"eight UTF-16 characters", file("wide", std::string("\xFF\xFE" "a\0b\0c\0d\0e\0f\0g\0h\0", 18)), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StringList list;
    // Each refusal must leave this line in place, so a refused load changes nothing in the list.
    list.Add("kept");
    if (c.reason == nullptr) {
      EXPECT_NO_THROW(list.LoadFromFile(c.file, limits));
      continue;
    }
    try {
      list.LoadFromFile(c.file, limits);
      ADD_FAILURE() << "loaded";
    } catch (const ETextFileRefused& refused) {
      EXPECT_EQ(refused.reason(), c.reason);
      // what() puts the same "Cannot open file" prefix before the reason as for a missing file.
      EXPECT_EQ(std::string(refused.what()), "Cannot open file \"" + c.file + "\". " + c.reason);
    }
    EXPECT_EQ(list.lines(), std::vector<std::string>{"kept"});
  }
}

TEST_F(StringListFiles, FailedSaveLeavesTheOldFileWhole) {
  const std::string file = path("settings.txt");
  write(file, "old\r\n");
  StringList big;
  // 2000 lines of 100 bytes plus CR LF come to 204000 bytes, far above the 4096-byte file-size
  // limit set below.
  for (int i = 0; i < 2000; ++i) big.Add(std::string(100, 'x'));
  // A file-size limit makes the write fail part-way (as a full disk would); works for root too.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  // Passing RLIMIT_FSIZE raises SIGXFSZ, which would end the process; with the signal ignored, the
  // write fails with EFBIG instead.
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(big.SaveToFile(file), EFCreateError);
  // Limit and handler are restored before the checks, so the reads below and later tests run
  // without them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(read(file), "old\r\n");
  // Only settings.txt may remain in the folder after the failed save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "temporary file left behind";
}

TEST(StringList, EditingAndNameValueLines) {
  StringList list;
  // Add returns the index of the new line.
  EXPECT_EQ(list.Add("Volume=5"), 0);
  list.Add("Skin=Blue");
  list.Insert(0, "first");
  EXPECT_EQ(list.Count(), 3);
  // IndexOf and Values match text case-insensitively.
  EXPECT_EQ(list.IndexOf("FIRST"), 0);
  EXPECT_EQ(list.IndexOf("none"), -1);
  EXPECT_EQ(list.Values("skin"), "Blue");
  list.SetValue("Skin", "Red");
  list.SetValue("New", "1");
  EXPECT_EQ(list[2], "Skin=Red");
  EXPECT_EQ(list[3], "New=1");
  // An empty value removes the name=value line. After "first" is deleted only two lines remain,
  // each followed by CR LF in Text.
  list.SetValue("Volume", "");
  EXPECT_EQ(list.IndexOfName("Volume"), -1);
  list.Delete(0);
  EXPECT_EQ(list.Text(), "Skin=Red\r\nNew=1\r\n");
  // Indices outside the list throw EListError, both for access and for Insert or Delete.
  EXPECT_THROW(list[2], EListError);
  EXPECT_THROW(list.Insert(3, "x"), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
  // SetText accepts CR LF or LF and adds no empty line for the final break.
  list.SetText("a\r\nb\n");
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace sorvin

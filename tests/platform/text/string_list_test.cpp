#include "platform/text/string_list.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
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
    dir_ = std::filesystem::temp_directory_path() /
           ("sorvin-string-list-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static void write(const std::string& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path dir_;
};

struct LoadCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  TextEncoding encoding;
};

TEST_F(StringListFiles, LoadDetectsTheEncodingAndSaveWritesItBackWithCrLf) {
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
    list.Add("stale");
    list.LoadFromFile(file);
    EXPECT_EQ(list.lines(), c.lines);
    EXPECT_EQ(list.encoding(), c.encoding);

    // Saving writes the same encoding and mark, with CR LF after every line, and loads back equal.
    const std::string out = path("out.txt");
    list.SaveToFile(out);
    StringList again;
    again.LoadFromFile(out);
    EXPECT_EQ(again.lines(), c.lines);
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

  write(path("ansi.txt"), "\xE9\n");
  list.LoadFromFile(path("ansi.txt"));
  list.Add("\xE2\x82\xAC");
  list.SaveToFile(path("ansi.txt"));
  EXPECT_EQ(read(path("ansi.txt")), "\xE9\r\n\x80\r\n");

  write(path("wide.txt"), std::string("\xFF\xFEz\0", 4));
  list.LoadFromFile(path("wide.txt"));
  list.SaveToFile(path("wide.txt"));
  EXPECT_EQ(read(path("wide.txt")), std::string("\xFF\xFEz\0\r\0\n\0", 8));
}

TEST_F(StringListFiles, ErrorsNameTheFile) {
  StringList list;
  const std::string missing = path("missing.txt");
  try {
    list.LoadFromFile(missing);
    FAIL() << "loaded a missing file";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  EXPECT_THROW(list.LoadFromFile(dir_.string()), EFOpenError);
  EXPECT_THROW(list.SaveToFile(path("no/such/folder.txt")), EFCreateError);
  EXPECT_THROW(list.SaveToFile(dir_.string()), EFCreateError);
}

TEST_F(StringListFiles, FailedSaveLeavesTheOldFileWhole) {
  const std::string file = path("settings.txt");
  write(file, "old\r\n");
  StringList big;
  for (int i = 0; i < 2000; ++i) big.Add(std::string(100, 'x'));
  // A file-size limit makes the write fail part-way (as a full disk would); works for root too.
  struct rlimit saved {};
  getrlimit(RLIMIT_FSIZE, &saved);
  auto* old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  EXPECT_THROW(big.SaveToFile(file), EFCreateError);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(read(file), "old\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "temporary file left behind";
}

TEST(StringList, EditingAndNameValueLines) {
  StringList list;
  EXPECT_EQ(list.Add("Volume=5"), 0);
  list.Add("Skin=Blue");
  list.Insert(0, "first");
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.IndexOf("FIRST"), 0);
  EXPECT_EQ(list.IndexOf("none"), -1);
  EXPECT_EQ(list.Values("skin"), "Blue");
  list.SetValue("Skin", "Red");
  list.SetValue("New", "1");
  EXPECT_EQ(list[2], "Skin=Red");
  EXPECT_EQ(list[3], "New=1");
  list.SetValue("Volume", "");
  EXPECT_EQ(list.IndexOfName("Volume"), -1);
  list.Delete(0);
  EXPECT_EQ(list.Text(), "Skin=Red\r\nNew=1\r\n");
  EXPECT_THROW(list[2], EListError);
  EXPECT_THROW(list.Insert(3, "x"), EListError);
  EXPECT_THROW(list.Delete(-1), EListError);
  list.SetText("a\r\nb\n");
  EXPECT_EQ(list.lines(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace sorvin

// Images built by sorvin-iso from the trees users really have, read back by xorriso and isoinfo: folders
// holding symbolic links out of themselves and into themselves, link loops, files and folders the user may
// not read, and folders of nothing but empty files whose image front ends exactly on a packet boundary.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "image_front_support.h"
#include "support/unprivileged_user.h"
#include "test_support.h"

namespace sorvin::burner {
namespace {

namespace fs = std::filesystem;
using testing::expect_listed;
using testing::file_in_image;
using testing::left_out_lines;
using testing::lines_of;
using testing::run_tool;
using testing::shell_quote;
using testing::TempDir;
using testing::ToolResult;
using testing::write_text_file;

class ImageTrees : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(ImageTrees, LinksOutOfTheAddedFolderAreLeftOutAndLinksInsideItAreFollowed) {
  const std::string src = dir_ / "music";
  write_text_file(src + "/song.txt", "song\n");
  write_text_file(src + "/album/track.txt", "track\n");
  write_text_file(dir_ / "private/id_rsa", "the private key\n");
  write_text_file(dir_ / "music2/other.txt", "beside, with a name that begins like the folder's\n");
  fs::create_directory_symlink("/etc", src + "/etc");
  fs::create_directory_symlink("/proc/self", src + "/self");
  fs::create_symlink("../private/id_rsa", src + "/key");
  fs::create_directory_symlink(dir_ / "private", src + "/dot-ssh");
  fs::create_symlink(dir_ / "music2/other.txt", src + "/prefix.txt");
  fs::create_symlink("song.txt", src + "/again.txt");          // a file inside: followed
  fs::create_directory_symlink("album", src + "/best-of");     // a folder inside: followed
  fs::create_directory_symlink("..", src + "/album/up");       // back to the folder added: a loop
  fs::create_symlink("nowhere.txt", src + "/dangling.txt");
  fs::create_directory_symlink(src, dir_ / "music-link");      // the folder added through a link of its own
  const std::string real = fs::canonical(dir_.path()).string();

  for (const std::string& added : {src, dir_ / "music-link"}) {
    SCOPED_TRACE(added);
    const std::string image = dir_ / "music.iso";
    const ToolResult r = testing::sorvin_iso_build(image, shell_quote(added));
    ASSERT_EQ(r.status, 0) << r.output;
    expect_listed(image, {"/again.txt", "/album", "/album/track.txt", "/best-of", "/best-of/track.txt", "/song.txt"});
    EXPECT_EQ(file_in_image(image, "/again.txt"), "song\n");
    EXPECT_EQ(file_in_image(image, "/best-of/track.txt"), "track\n");
    const auto bytes = testing::read_file(image);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("the private key"), std::string::npos);

    std::vector<std::string> lines = left_out_lines(r.output);
    // /proc/self leads to the building process, whose number the test cannot know.
    const std::string self = "'" + added + "/self' left out: it is a link to /proc/";
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(self, 0) == 0; });
    ASSERT_NE(at, lines.end()) << r.output;
    EXPECT_TRUE(at->ends_with(", outside the folder added.")) << *at;
    lines.erase(at);
    const std::string outside = ", outside the folder added.";
    std::vector<std::string> expected = {
        "'" + added + "/album/up' left out: the link leads back into a folder being added.",
        "'" + added + "/best-of/up' left out: the link leads back into a folder being added.",
        "'" + added + "/dangling.txt' left out: it does not exist or cannot be read.",
        "'" + added + "/dot-ssh' left out: it is a link to " + real + "/private" + outside,
        "'" + added + "/etc' left out: it is a link to /etc" + outside,
        "'" + added + "/key' left out: it is a link to " + real + "/private/id_rsa" + outside,
        "'" + added + "/prefix.txt' left out: it is a link to " + real + "/music2/other.txt" + outside,
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << r.output;
  }
}

TEST_F(ImageTrees, UnreadableFilesAndFoldersAreLeftOutAndTheRestIsBuilt) {
  const sorvin::testing::UnprivilegedUser user(dir_.path() / "home");
  if (!user.available()) GTEST_SKIP() << user.why_not();
  const std::string src = dir_ / "src";
  write_text_file(src + "/a.txt", "a\n");
  write_text_file(src + "/secret.txt", "secret\n");
  write_text_file(src + "/locked/inside.txt", "locked away\n");
  write_text_file(src + "/open/o.txt", "o\n");
  write_text_file(src + "/open/closed.txt", "closed\n");
  write_text_file(src + "/open/deeper/locked/x.txt", "x\n");
  for (const std::string& path : {src, src + "/open", src + "/open/deeper"}) fs::permissions(path, fs::perms::all);
  for (const std::string& path : {src + "/a.txt", src + "/open/o.txt"}) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const std::vector<std::string> unreadable = {src + "/secret.txt", src + "/locked", src + "/open/closed.txt",
                                               src + "/open/deeper/locked"};
  for (const std::string& path : unreadable) fs::permissions(path, fs::perms::none);

  const std::string image = dir_ / "home/src.iso";
  const ToolResult r = run_tool(user.prefix() + shell_quote(testing::sorvin_iso()) + " build " + shell_quote(image) +
                                " " + shell_quote(src));
  for (const std::string& path : unreadable) fs::permissions(path, fs::perms::owner_all);
  ASSERT_EQ(r.status, 0) << r.output;
  expect_listed(image, {"/a.txt", "/open", "/open/deeper", "/open/o.txt"});
  EXPECT_EQ(file_in_image(image, "/open/o.txt"), "o\n");
  std::vector<std::string> expected;
  for (const std::string& path : unreadable) expected.push_back("'" + path + "' left out: it cannot be read (Permission denied).");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left_out_lines(r.output), expected) << r.output;
}

// A folder of `count` empty files: no file data follows the image front, so the image ends where the Joliet
// directory records end, rounded up to a packet of 32 sectors. For some counts those records end exactly on
// a packet boundary, and no zero sector would follow them.
//
// The sectors of one directory's records, from ECMA-119 9.1 (33 bytes and the identifier, padded to an even
// length), packed as 6.8.1.1 says, with "." and ".." (34 bytes each) first.
std::uint64_t directory_sectors(std::uint64_t entries, std::uint64_t identifier_bytes) {
  const std::uint64_t record = 33 + identifier_bytes + (identifier_bytes % 2 == 0 ? 1 : 0);
  const std::uint64_t in_first = (2048 - 68) / record;
  if (entries <= in_first) return 1;
  const std::uint64_t per_sector = 2048 / record;
  return 1 + (entries - in_first + per_sector - 1) / per_sector;
}

struct NameForm {
  const char* label;
  std::string (*name)(int index);
  std::uint64_t iso_bytes;     // its ISO 9660 identifier ("F00001.TXT", "00001XXX.TXT")
  std::uint64_t joliet_units;  // its Joliet identifier (cut to 110 units before its extension)
};

std::string short_name(int index) {
  char text[16];
  std::snprintf(text, sizeof text, "f%05d.txt", index);
  return text;
}

std::string long_name(int index) {  // 128 characters; the first five tell them apart
  char text[8];
  std::snprintf(text, sizeof text, "%05d", index);
  return text + std::string(119, 'x') + ".txt";
}

// The sector after the image front: 16 system sectors, the primary and Joliet descriptors and the
// terminator, four path tables of one sector each (the root alone), then both directory areas.
std::uint64_t front_end(const NameForm& form, std::uint64_t count) {
  return 16 + 3 + 4 + directory_sectors(count, form.iso_bytes) + directory_sectors(count, 2 * form.joliet_units);
}

bool ends_on_a_packet(const NameForm& form, std::uint64_t count) {
  const std::uint64_t end = front_end(form, count);
  return end >= 150 && end % 32 == 0;  // below 150 the data area starts at 150 and zero sectors follow
}

TEST_F(ImageTrees, FoldersOfEmptyFilesBuildWhereverTheirRecordsEnd) {
  const NameForm forms[] = {{"short names", short_name, 10, 10}, {"128-character names", long_name, 12, 110}};
  constexpr int kMost = 20000;
  for (const NameForm& form : forms) {
    SCOPED_TRACE(form.label);
    // The counts where the front ends on a packet boundary; the first of each run and the one before it
    // are the edges. The ones reported (9,990 short names, 2,000 long ones) are among them.
    std::vector<int> edges;
    for (int count = 1; count <= kMost; ++count) {
      if (ends_on_a_packet(form, count) && !ends_on_a_packet(form, count - 1)) edges.push_back(count);
    }
    ASSERT_GE(edges.size(), 3u);
    const int reported = form.joliet_units == 10 ? 9990 : 2000;
    ASSERT_NE(std::find(edges.begin(), edges.end(), reported), edges.end());
    std::set<int> counts = {1, edges.front() - 1, edges.front(), reported, edges.back(), kMost};
    if (form.joliet_units == 10) counts.insert(12000);

    const std::string folder = dir_ / ("empty-" + std::to_string(form.joliet_units));
    fs::create_directories(folder);
    std::vector<std::string> expected;
    int made = 0;
    for (const int count : counts) {
      SCOPED_TRACE(count);
      for (; made < count; ++made) {
        const std::string name = form.name(made + 1);
        std::ofstream(folder + "/" + name);
        expected.push_back(testing::joliet_form("/" + name));
      }
      std::sort(expected.begin(), expected.end());
      const std::string image = dir_ / "empty.iso";
      const ToolResult r = testing::sorvin_iso_build(image, shell_quote(folder));
      ASSERT_EQ(r.status, 0) << r.output;
      EXPECT_EQ(fs::file_size(image) % (32 * 2048), 0u);
      // The directory records never fill the image's last sector (libisofs reads the sector after them).
      EXPECT_GT(fs::file_size(image) / 2048, front_end(form, count));
      expect_listed(image, expected);
    }
  }
}

}  // namespace
}  // namespace sorvin::burner

/*
 * Tests of the disc tree on its own: inserting files, folders and in-memory entries, the limits on
 * name length and table size, same-name handling, short ISO names, InsertDir's order and mask,
 * source paths and boot image sizes. Every entry that is not taken is expected in the left-out
 * list with its reason. Two helpers read the tree back: listing gives a folder's long names with
 * folders marked by a slash, and has_reason searches the left-out list.
 */
#include "burner/engine/disc_tree.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "burner/engine/utf16_text.h"
#include "test_support.h"

namespace sorvin::burner {
namespace {

using testing::TempDir;
using testing::write_pattern_file;
using testing::write_text_file;

std::vector<std::string> listing(const TDirEntry* dir) {
  std::vector<std::string> names;
  // An entry counts as a folder when its DirRecord is non-null.
  for (const TFileEntry* e : dir->Files) names.push_back(utf16_to_utf8(e->LongName) + (e->DirRecord ? "/" : ""));
  return names;
}

bool has_reason(const TDiscTree& tree, LeftOutReason reason) {
  for (const auto& e : tree.left_out()) {
    if (e.reason == reason) return true;
  }
  return false;
}

// ClearAll leaves one directory, the root, which is its own parent, has the short name ROOT_DIR
// and no long name; an empty path and a lone backslash both find it.
TEST(DiscTree, ClearAllLeavesOnlyTheRoot) {
  TDiscTree tree;
  TempDir dir;
  write_text_file(dir / "a.txt", "a");
  ASSERT_TRUE(tree.InsertFile("\\", dir / "a.txt"));
  tree.ClearAll();
  EXPECT_EQ(tree.DirCounter, 1);
  EXPECT_EQ(tree.FileCounter, 0);
  EXPECT_EQ(tree.RootDir->Parent, tree.RootDir);
  EXPECT_EQ(tree.RootDir->ShortName, "ROOT_DIR");
  EXPECT_TRUE(tree.RootDir->LongName.empty());
  EXPECT_EQ(tree.FindDirW(u""), tree.RootDir);
  EXPECT_EQ(tree.FindDirW(u"\\"), tree.RootDir);
}

// 217 UTF-16 units is the longest name taken. A 218-unit name is skipped: the call still counts as
// success, but the name goes to left_out as NameTooLong and not into FileCounter.
TEST(DiscTree, NamesOf217UnitsAreTakenAnd218AreSkippedWithSuccess) {
  TDiscTree tree;
  FindData fd;
  fd.nFileSize = 1;
  fd.cFileName = std::u16string(217, u'n');
  const InsertResult taken = tree.InsertMemoryFileW(u"\\", fd, {});
  EXPECT_EQ(taken.kind, InsertResult::Kind::Entry);
  fd.cFileName = std::u16string(218, u'm');
  const InsertResult skipped = tree.InsertMemoryFileW(u"\\", fd, {});
  EXPECT_EQ(skipped.kind, InsertResult::Kind::Skipped);
  EXPECT_TRUE(skipped.succeeded());
  EXPECT_EQ(tree.FileCounter, 1);
  ASSERT_EQ(tree.left_out().size(), 1u);
  EXPECT_EQ(tree.left_out()[0].reason, LeftOutReason::NameTooLong);
}

// Without ReplaceFile, a second file of the same name returns the existing entry and is recorded
// as SameName. With ReplaceFile, that entry takes the new source path and size ("second, longer"
// is 14 bytes) and keeps its short name.
TEST(DiscTree, SameNameIsReportedAndReplaceFileUpdatesInPlace) {
  TempDir dir;
  write_text_file(dir / "one/a.txt", "first");
  write_text_file(dir / "two/a.txt", "second, longer");
  TDiscTree tree;
  const InsertResult first = tree.InsertFile("\\", dir / "one/a.txt");
  ASSERT_EQ(first.kind, InsertResult::Kind::Entry);
  // Without ReplaceFile the first entry stays and the second is reported.
  const InsertResult second = tree.InsertFile("\\", dir / "two/a.txt");
  EXPECT_EQ(second.entry, first.entry);
  EXPECT_EQ(tree.FileCounter, 1);
  ASSERT_EQ(tree.left_out().size(), 1u);
  EXPECT_EQ(tree.left_out()[0].reason, LeftOutReason::SameName);
  EXPECT_NE(describe(tree.left_out()[0]).find("two/a.txt' left out"), std::string::npos);
  EXPECT_EQ(first.entry->Path(), dir / "one/a.txt");

  tree.ReplaceFile = true;
  const InsertResult replaced = tree.InsertFile("\\", dir / "two/a.txt");
  EXPECT_EQ(replaced.entry, first.entry);
  EXPECT_EQ(tree.FileCounter, 1);
  EXPECT_EQ(first.entry->Path(), dir / "two/a.txt");
  EXPECT_EQ(first.entry->FileSize, 14);
  EXPECT_EQ(first.entry->ShortName, "A.TXT");
}

// Inserting compares long names with case, so a.txt and A.TXT are two entries with distinct short
// names. When both exist, FindFile returns the entry whose case matches exactly. Folders named
// Music and music are also kept apart.
TEST(DiscTree, NamesThatDifferOnlyInCaseAreTwoEntries) {
  TempDir dir;
  write_text_file(dir / "one/a.txt", "lower");
  write_text_file(dir / "two/A.TXT", "upper");
  TDiscTree tree;
  const InsertResult lower = tree.InsertFile("\\", dir / "one/a.txt");
  const InsertResult upper = tree.InsertFile("\\", dir / "two/A.TXT");
  ASSERT_EQ(lower.kind, InsertResult::Kind::Entry);
  ASSERT_EQ(upper.kind, InsertResult::Kind::Entry);
  EXPECT_NE(lower.entry, upper.entry);
  EXPECT_TRUE(tree.left_out().empty());
  EXPECT_NE(lower.entry->ShortName, upper.entry->ShortName);  // ISO names stay unique
  EXPECT_EQ(tree.FindFile(tree.RootDir, u"A.TXT"), upper.entry);
  EXPECT_EQ(tree.FindFile(tree.RootDir, u"a.txt"), lower.entry);
  TDirEntry* music = tree.CreateDirW(u"\\", u"Music");
  TDirEntry* other = tree.CreateDirW(u"\\", u"music");
  ASSERT_TRUE(music && other);
  EXPECT_NE(music, other);
}

// A file with no extension gets a trailing dot, counted in FileNameLength (7 for "README."). A
// folder gets no dot and is cut to 8 characters even when its name has an extension, while a file
// keeps its extension after the 8.
TEST(DiscTree, ShortNamesFollowTheEntryKind) {
  TDiscTree tree;
  FindData fd;
  fd.cFileName = u"README";
  const InsertResult file = tree.InsertMemoryFileW(u"\\", fd, {});
  ASSERT_TRUE(file.entry);
  EXPECT_EQ(file.entry->ShortName, "README.");
  EXPECT_EQ(file.entry->FileNameLength, 7);
  TDirEntry* folder = tree.CreateDirW(u"\\", u"Quarterly report final.doc");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->ShortName, "QUARTERL");
  fd.cFileName = u"Quarterly report final.doc";
  const InsertResult inside = tree.InsertMemoryFileW(u"\\Quarterly report final.doc", fd, {});
  ASSERT_TRUE(inside.entry);
  EXPECT_EQ(inside.entry->ShortName, "QUARTERL.DOC");
  TDirEntry* readme_dir = tree.CreateDirW(u"\\Quarterly report final.doc", u"README");
  ASSERT_TRUE(readme_dir);
  EXPECT_EQ(readme_dir->ShortName, "README");
  EXPECT_EQ(readme_dir->DirNameLength, 6);
}

// Six names that shorten toward the same stem all get distinct short names within the root.
TEST(DiscTree, IdentifiersAreUniqueWithinEachDirectory) {
  TempDir dir;
  const char* names[] = {"Long name number one.txt", "Long name number two.txt", "long_nam.txt",
                         "LONG NAME.TXT", "Longname.txt!", "long name (copy).txt"};
  for (const char* n : names) write_text_file(dir / (std::string("src/") + n), n);
  write_text_file(dir / "src/sub/Long name number one.txt", "x");
  TDiscTree tree;
  ASSERT_TRUE(tree.InsertDir("\\", dir / "src", "*.*", true, false));
  std::set<std::string> seen;
  for (const TFileEntry* e : tree.RootDir->Files) {
    EXPECT_TRUE(seen.insert(e->ShortName).second) << e->ShortName;
  }
  EXPECT_EQ(seen.size(), 7u);  // six files and the folder
  // Another directory may use the same identifier.
  TDirEntry* sub = tree.FindDirW(u"\\sub");
  ASSERT_TRUE(sub);
  // Spaces are dropped and the stem cut to 8 characters, so "Long name number one" gives LONGNAME;
  // here it has no rival.
  EXPECT_EQ(sub->Files.at(0)->ShortName, "LONGNAME.TXT");
}

// The mask filters files only: every subfolder is taken, even an empty one or one with no matching
// file, and the match ignores case (z.TXT passes *.txt). Folders come before files in each
// listing.
TEST(DiscTree, InsertDirTakesSubfoldersDepthFirstThenFilesAndTheMaskLimitsFilesOnly) {
  TempDir dir;
  write_text_file(dir / "top/b.wav", "b");
  write_text_file(dir / "top/a.txt", "a");
  write_text_file(dir / "top/sub1/deep/x.txt", "x");
  write_text_file(dir / "top/sub1/y.wav", "y");
  write_text_file(dir / "top/sub2/z.TXT", "z");
  std::filesystem::create_directories(dir.path() / "top/empty");
  TDiscTree tree;
  TDirEntry* got = tree.InsertDir("\\", dir / "top", "*.txt", true, false);
  ASSERT_EQ(got, tree.RootDir);
  EXPECT_EQ(listing(tree.RootDir), (std::vector<std::string>{"empty/", "sub1/", "sub2/", "a.txt"}));
  EXPECT_EQ(listing(tree.FindDirW(u"\\sub1")), (std::vector<std::string>{"deep/"}));
  // The folder lookup here ignores case and accepts a trailing backslash.
  EXPECT_EQ(listing(tree.FindDirW(u"\\SUB1\\deep\\")), (std::vector<std::string>{"x.txt"}));
  EXPECT_EQ(listing(tree.FindDirW(u"\\sub2")), (std::vector<std::string>{"z.TXT"}));
  // Creation order: the directories' own entries come before the files of the folder that holds them.
  EXPECT_EQ(utf16_to_utf8(tree.Files.back()->LongName), "a.txt");
  // The root plus empty, sub1, sub2 and deep make 5.
  EXPECT_EQ(tree.DirCounter, 5);
  EXPECT_EQ(tree.FindDirW(u"\\sub1\\deep")->depth, 2);
  EXPECT_EQ(tree.BuildPath(tree.FindDirW(u"\\sub1\\deep")), u"\\sub1\\deep\\");
}

TEST(DiscTree, SavePathRebuildsTheFoldersOwnPath) {
  TempDir dir;
  write_text_file(dir / "Music/Rock/song.txt", "s");
  TDiscTree tree;
  // With the last argument true, the folder's own source path is rebuilt under the root, its '/'
  // separators becoming '\\' in the layout path.
  TDirEntry* got = tree.InsertDir("\\", dir / "Music/Rock", "*.*", true, true);
  ASSERT_TRUE(got);
  std::string layout = dir / "Music/Rock";
  std::replace(layout.begin(), layout.end(), '/', '\\');
  EXPECT_EQ(tree.FindDir(layout), got);
  EXPECT_EQ(listing(got), (std::vector<std::string>{"song.txt"}));
  TDiscTree flat;
  // With false, the folder's contents go straight into the root, and a trailing slash on the
  // source is accepted.
  EXPECT_EQ(flat.InsertDir("\\", dir / "Music/Rock/", "*.*", true, false), flat.RootDir);
  EXPECT_EQ(listing(flat.RootDir), (std::vector<std::string>{"song.txt"}));
}

// Failed calls return Failed or nullptr, never add to FileCounter, and each leaves a reason in
// left_out.
TEST(DiscTree, FailuresAreNoneAndEveryLeftOutEntryIsRecorded) {
  TempDir dir;
  write_text_file(dir / "f/ok.txt", "ok");
  ASSERT_EQ(mkfifo((dir / "f/pipe").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "f/nowhere", dir.path() / "f/dangling");
  std::filesystem::create_directory_symlink(dir.path() / "f", dir.path() / "f/loop");
  TDiscTree tree;
  EXPECT_EQ(tree.InsertFile("\\", dir / "missing.txt").kind, InsertResult::Kind::Failed);
  EXPECT_TRUE(has_reason(tree, LeftOutReason::Missing));
  EXPECT_EQ(tree.InsertFile("\\", dir / "f").kind, InsertResult::Kind::Failed);
  EXPECT_EQ(tree.InsertFileW(u"\\", utf8_to_utf16(dir / "f")).kind, InsertResult::Kind::Failed);
  EXPECT_TRUE(has_reason(tree, LeftOutReason::NotAFile));
  EXPECT_EQ(tree.InsertFile("\\nope", dir / "f/ok.txt").kind, InsertResult::Kind::Failed);
  EXPECT_TRUE(has_reason(tree, LeftOutReason::UnknownDestination));
  EXPECT_EQ(tree.InsertDir("\\", dir / "no-such-folder", "*.*", true, false), nullptr);
  EXPECT_EQ(tree.FileCounter, 0);

  tree.clear_left_out();
  // Inside InsertDir the bad entries do not fail the whole call; only ok.txt goes in.
  ASSERT_EQ(tree.InsertDir("\\", dir / "f", "*.*", true, false), tree.RootDir);
  EXPECT_EQ(listing(tree.RootDir), (std::vector<std::string>{"ok.txt"}));
  EXPECT_TRUE(has_reason(tree, LeftOutReason::NotAFile));    // the FIFO: reading it would block
  EXPECT_TRUE(has_reason(tree, LeftOutReason::Missing));     // the dangling link
  EXPECT_TRUE(has_reason(tree, LeftOutReason::FolderLoop));  // the link back to f
}

// At tree level the handler gets a null sender. It may set skip or change fd.cFileName. A renamed
// entry still reads from its original path, and a skipped folder adds no directory, so DirCounter
// stays 1.
TEST(DiscTree, AddFileHandlerCanRenameOrSkipAndASkippedFolderLeavesNoDirectory) {
  TempDir dir;
  write_text_file(dir / "t/keep.txt", "k");
  write_text_file(dir / "t/drop.txt", "d");
  write_text_file(dir / "t/hidden/inner.txt", "i");
  TDiscTree tree;
  std::vector<std::string> seen_paths;
  tree.cbAddFileEvent = [&](void* sender, const std::string& path, FindData& fd, bool& skip) {
    EXPECT_EQ(sender, nullptr);
    seen_paths.push_back(path);
    if (fd.cFileName == u"drop.txt" || fd.cFileName == u"hidden") skip = true;
    if (fd.cFileName == u"keep.txt") fd.cFileName = u"kept.txt";
  };
  ASSERT_EQ(tree.InsertDir("\\", dir / "t", "*.*", true, false), tree.RootDir);
  EXPECT_EQ(listing(tree.RootDir), (std::vector<std::string>{"kept.txt"}));
  EXPECT_EQ(tree.DirCounter, 1);
  EXPECT_EQ(tree.FileCounter, 1);
  EXPECT_EQ(tree.RootDir->Files[0]->Path(), dir / "t/keep.txt");
  EXPECT_TRUE(has_reason(tree, LeftOutReason::SkippedByHandler));
}

// The source path is kept as its folder (once for all its entries) and, only when it differs from the long
// name, the file's own name: every kind of entry must still name the very file it came from.
TEST(DiscTree, EverySourcePathNamesTheFileItCameFrom) {
  TempDir dir;
  const std::string odd = dir / "t/raw \xff\xfe bytes.txt";  // not UTF-8: its long name has other bytes
  write_text_file(odd, "odd");
  write_text_file(dir / "t/plain.txt", "plain");
  write_text_file(dir / "u/given.txt", "given");
  TDiscTree tree;
  ASSERT_TRUE(tree.InsertDir("\\", dir / "t", "*.*", true, false));
  ASSERT_TRUE(tree.InsertFileWithName("\\", dir / "u/given.txt", "other name.txt", ""));
  FindData memory;
  memory.cFileName = u"memory.bin";
  // The memory entry has a callback and no source, so its Path() is empty and has_source() is
  // false.
  ASSERT_TRUE(tree.InsertMemoryFileW(u"\\", memory, [](void*, TFileEntry*, std::uint32_t, void*, std::uint32_t&) {}));
  const auto entry = [&](const char16_t* name) { return tree.FindFile(tree.RootDir, name); };
  ASSERT_EQ(tree.FileCounter, 4);
  const struct {
    const TFileEntry* entry;
    std::string path;
  } cases[] = {
      {entry(u"plain.txt"), dir / "t/plain.txt"},
      {entry(u"raw \u00ff\u00fe bytes.txt"), odd},
      {entry(u"other name.txt"), dir / "u/given.txt"},
      {entry(u"memory.bin"), ""},
  };
  for (const auto& c : cases) {
    ASSERT_NE(c.entry, nullptr) << c.path;
    EXPECT_EQ(c.entry->Path(), c.path);
    EXPECT_EQ(c.entry->has_source(), !c.path.empty()) << c.path;
  }
  EXPECT_EQ(entry(u"plain.txt")->SourceFolder, cases[1].entry->SourceFolder) << "one folder, kept once";
}

// A 1474560-byte image is accepted. One byte more is refused, which empties BootImage but still
// records the size in BootImageSize. 2048 bytes is taken and 2000 refused, a missing file or a
// folder is refused, and an empty path answers true.
TEST(DiscTree, BootImageSizesAreChecked) {
  TempDir dir;
  write_pattern_file(dir / "floppy.img", 1474560);
  write_pattern_file(dir / "long.img", 1474561);
  write_pattern_file(dir / "odd.img", 2000);
  write_pattern_file(dir / "loader.bin", 2048);
  TDiscTree tree;
  EXPECT_TRUE(tree.SetBootImage(dir / "floppy.img"));
  EXPECT_EQ(tree.BootImage, dir / "floppy.img");
  EXPECT_FALSE(tree.SetBootImage(dir / "long.img"));
  EXPECT_TRUE(tree.BootImage.empty());
  EXPECT_EQ(tree.BootImageSize, 1474561);
  EXPECT_TRUE(tree.SetBootImage(dir / "loader.bin"));
  EXPECT_FALSE(tree.SetBootImage(dir / "odd.img"));
  EXPECT_FALSE(tree.SetBootImage(dir / "missing.img"));
  EXPECT_FALSE(tree.SetBootImage(dir.str()));
  EXPECT_TRUE(tree.SetBootImage(""));
}

// Once kMaxFileEntries files fill the table, another file and a new folder are both refused as
// TableFull, so DirCounter stays 1. Every short name in the full root is still distinct.
TEST(DiscTree, FullTablesRefuseFurtherEntriesAndSayWhy) {
  TDiscTree tree;
  FindData fd;
  for (std::size_t i = 0; i < kMaxFileEntries; ++i) {
    fd.cFileName = utf8_to_utf16("f" + std::to_string(i));
    ASSERT_EQ(tree.InsertMemoryFileW(u"\\", fd, {}).kind, InsertResult::Kind::Entry) << i;
  }
  fd.cFileName = u"one too many";
  EXPECT_EQ(tree.InsertMemoryFileW(u"\\", fd, {}).kind, InsertResult::Kind::Failed);
  EXPECT_EQ(tree.CreateDirW(u"\\", u"no room"), nullptr);
  EXPECT_EQ(tree.FileCounter, static_cast<std::int32_t>(kMaxFileEntries));
  EXPECT_EQ(tree.DirCounter, 1);
  ASSERT_EQ(tree.left_out().size(), 2u);
  EXPECT_EQ(tree.left_out()[0].reason, LeftOutReason::TableFull);
  EXPECT_EQ(tree.left_out()[1].reason, LeftOutReason::TableFull);
  std::set<std::string> ids;
  for (const TFileEntry* e : tree.RootDir->Files) ids.insert(e->ShortName);
  EXPECT_EQ(ids.size(), kMaxFileEntries);
}

// A new entry sets Prepared back to false. FindFile ignores case across accented letters as well,
// and FindFileInternal takes UTF-8 names and answers the index or -1.
TEST(DiscTree, NewEntriesClearPreparedAndFindFileIgnoresCase) {
  TDiscTree tree;
  tree.Prepared = true;
  FindData fd;
  fd.cFileName = u"\u00c9t\u00e9.txt";
  ASSERT_TRUE(tree.InsertMemoryFileW(u"\\", fd, {}).entry);
  EXPECT_FALSE(tree.Prepared);
  EXPECT_NE(tree.FindFile(tree.RootDir, u"\u00e9T\u00c9.TXT"), nullptr);
  EXPECT_EQ(tree.FindFileInternal("\\", "\u00e9t\u00e9.txt"), 0);
  EXPECT_EQ(tree.FindFileInternal("\\", "other"), -1);
}

}  // namespace
}  // namespace sorvin::burner

// Images built through the engine's own path (sorvin-iso: layout tree, Prepare, BuildISOImage, cache and
// write threads) checked by independent readers: isoinfo, isovfy, xorriso, 7z, libcdio's iso-info and
// iso-read, and pycdlib. One image (ISO 9660 + Joliet + El Torito, no UDF) is shared by every check.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "burner/engine/disc_burner.h"
#include "burner/engine/image_front.h"
#include "burner/engine/utf16_text.h"
#include "image_front_support.h"
#include "platform/exec/main_executor.h"
#include "test_support.h"

namespace sorvin::burner {
namespace {

using namespace testing;

constexpr int kManyFiles = 10000;

// One entry as a listing parser reads it: whether it is a directory, the sector number the listing
// gives for its extent, and its size in bytes.
struct Listed {
  bool directory = false;
  std::uint64_t lsn = 0;
  std::uint64_t size = 0;
};

// "Directory listing of /A/B/" blocks of isoinfo -l, entries "... [ LSN FLAGS]  NAME ".
std::map<std::string, Listed> parse_isoinfo(const std::string& output) {
  // Keyed by directory plus name. A later line with the same key overwrites an earlier one, so
  // colliding names shrink the map rather than adding entries.
  std::map<std::string, Listed> out;
  std::string dir;
  // The groups are the type letter, the size, the LSN, the two flag digits and the name.
  // regex_match must cover the whole line, which has to end with the space isoinfo prints after a
  // name. The lazy ".*? " skips the date columns up to the bracket.
  static const std::regex entry(R"(^([d-])\S*\s+\d+\s+\d+\s+\d+\s+(\d+) .*? \[\s*(\d+) (\d\d)\]  (.*) $)");
  for (const std::string& line : lines_of(output)) {
    // rfind with position 0 only tests for the prefix. The prefix is 21 characters, so substr(21)
    // leaves the directory path, e.g. "/A/B/".
    if (line.rfind("Directory listing of ", 0) == 0) {
      dir = line.substr(21);
      continue;
    }
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    const std::string name = m[5];
    // Skipping the self and parent records means each directory appears once, through its record
    // in its parent.
    if (name == "." || name == "..") continue;
    Listed item;
    item.directory = m[1] == "d";
    item.size = std::stoull(m[2]);
    item.lsn = std::stoull(m[3]);
    out[dir + name] = item;
  }
  return out;
}

// iso-info -l: "/A/B/:" headers, entries "  - [LSN    952]     70000 Dec 15 2026 08:19:28  NAME".
std::map<std::string, Listed> parse_iso_info(const std::string& output) {
  std::map<std::string, Listed> out;
  std::string dir;
  // Groups are the type letter, the LSN and the size. The 20 skipped characters cover a date such
  // as "Dec 15 2026 08:19:28"; the name follows two spaces.
  static const std::regex entry(R"(^  ([d-]) \[LSN\s+(\d+)\]\s+(\d+) .{20}  (.*)$)");
  for (const std::string& line : lines_of(output)) {
    // A header such as "/A/B/:" becomes dir "/A/B/", so an entry "x" there is stored as "/A/B/x".
    if (!line.empty() && line[0] == '/' && line.back() == ':') {
      dir = line.substr(0, line.size() - 1);
      continue;
    }
    std::smatch m;
    if (!std::regex_match(line, m, entry)) continue;
    const std::string name = m[4];
    if (name == "." || name == "..") continue;
    Listed item;
    item.directory = m[1] == "d";
    item.lsn = std::stoull(m[2]);
    item.size = std::stoull(m[3]);
    out[dir + name] = item;
  }
  return out;
}

// libcdio's iso-info converts a Joliet name to UTF-8 into a buffer of the name's UCS-2 byte length, so a
// name whose UTF-8 form is longer (CJK: 3 bytes a character) is shown cut to that many bytes.
std::string libcdio_form(const std::string& joliet_path) {
  std::string out;
  std::size_t start = 0;
  // The path is expected to start with '/'. Each pass takes the component between this separator
  // and the next one, or the end of the string; an empty path returns empty.
  while (start < joliet_path.size()) {
    std::size_t end = joliet_path.find('/', start + 1);
    if (end == std::string::npos) end = joliet_path.size();
    std::string name = joliet_path.substr(start + 1, end - start - 1);
    // UCS-2 byte length is two bytes per UTF-16 unit. For "abc" that is 6 bytes against 3 UTF-8
    // bytes, so the name is kept. Three CJK characters give 6 against 9, so the name is cut to its
    // first 6 bytes, which is two characters.
    const std::size_t ucs2_bytes = 2 * utf8_to_utf16(name).size();
    if (name.size() > ucs2_bytes) name.resize(ucs2_bytes);
    out += "/" + name;
    start = end;
  }
  return out;
}

// Builds an image through the component itself, as the burner page does: ClearAll, the boot image, the
// folder's content into the root, Prepare, BuildISOImage, and the done event on the main thread.
bool build_with_component(const std::string& image, const std::string& folder, const std::string& boot_image,
                          std::string* error, bool iso9660_1999 = false, bool udf = false) {
  // The loop becomes the main executor for the component, and the guard below resets it to nullptr
  // on every return path, including the early failures.
  LoopExecutor loop;
  install_main_executor(&loop);
  struct Uninstall {
    ~Uninstall() { install_main_executor(nullptr); }
  } uninstall;
  TDiscBurner burner(&loop);
  burner.SetJolietFileSystem(true);
  burner.SetUDFBridge(udf);
  burner.SetISO9660v1999FS(iso9660_1999);
  burner.ClearAll();
  // The volume ID is set after ClearAll.
  burner.SetVolumeID("Boot Test");
  if (!boot_image.empty()) {
    burner.SetBootImage(boot_image);
    // The component's own readback decides success: a boot image it does not keep shows up as a
    // different BootImage() value.
    if (burner.BootImage() != boot_image) {
      *error = "boot image refused";
      return false;
    }
  }
  // The folder's content is inserted at the root "\\". Prepare reports failure as 0.
  if (!burner.InsertDir("\\", folder, "*.*", true, false) || burner.Prepare() == 0) {
    *error = burner.ErrorString();
    return false;
  }
  bool done = false, failed = false;
  // The handler captures done and failed by reference. It fires on the loop, which run_until
  // drives below.
  burner.OnWriteDone = [&](void*, std::uint8_t, bool write_failed) {
    done = true;
    failed = write_failed;
  };
  // Failure covers three cases: the build refusing to start, no done event within two minutes, or
  // the event reporting a failed write. ErrorString supplies the message in each case.
  if (!burner.BuildISOImage(image) || !loop.run_until([&] { return done; }, std::chrono::minutes(2)) || failed) {
    *error = burner.ErrorString();
    return false;
  }
  return true;
}

std::string trim_slash(std::string path) {
  // Only one trailing slash is dropped, and never from the root. "/SUB/" becomes "/SUB", while "/"
  // stays "/".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

class IsoValidators : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    work_ = new TempDir;  // this process's own outputs
    // The callback gets a folder and fills it with the source tree, the image and the saved build
    // result. The suite then reads all three back from the returned path.
    const std::string shared = shared_artifact("iso-validators", build_stamp(), [](const std::string& folder) {
      const std::string source = folder + "/source";
      make_validator_tree(source, kManyFiles);
      save_tool_result(folder + "/build.result",
                       sorvin_iso_build(folder + "/shared.iso", "--volume-id 'Sorvin Test' " + shell_quote(source)));
    });
    source_ = shared + "/source";
    image_ = shared + "/shared.iso";
    build_ = load_tool_result(shared + "/build.result");
    // The host entries are split once. Their counts are the totals the listings must reach.
    for (const HostEntry& e : host_entries(source_)) {
      (e.directory ? directories_ : files_).push_back(e);
    }
  }
  static void TearDownTestSuite() {
    // Nulled after deletion, so a later run of the suite starts from a fresh TempDir.
    delete work_;
    work_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(build_.status, 0) << build_.output; }

  static std::set<std::string> expected_joliet_paths(bool with_directories) {
    std::set<std::string> out;
    // The set keeps one copy of each expected Joliet path. Directories are added only when asked
    // for, since some listings include them and some do not.
    for (const HostEntry& e : files_) out.insert(joliet_form(e.path));
    if (with_directories) {
      for (const HostEntry& e : directories_) out.insert(joliet_form(e.path));
    }
    return out;
  }

  static TempDir* work_;
  static std::string source_, image_;
  static ToolResult build_;
  static std::vector<HostEntry> files_, directories_;
};

TempDir* IsoValidators::work_ = nullptr;
std::string IsoValidators::source_, IsoValidators::image_;
ToolResult IsoValidators::build_;
std::vector<HostEntry> IsoValidators::files_, IsoValidators::directories_;

TEST_F(IsoValidators, IsoinfoDescribesThePrimaryAndJolietDescriptors) {
  const ToolResult r = run_tool("isoinfo -d -i " + shell_quote(image_));
  ASSERT_EQ(r.status, 0) << r.output;
  // The ID was passed as 'Sorvin Test'; the primary descriptor carries it upper-cased.
  EXPECT_NE(r.output.find("Volume id: SORVIN TEST"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Joliet with UCS level 1 found"), std::string::npos) << r.output;
  // The descriptor's volume size must equal the image length in 2048-byte sectors. For example, a
  // 4194304-byte image must report "Volume size is: 2048".
  const std::uintmax_t sectors = std::filesystem::file_size(image_) / 2048;
  EXPECT_NE(r.output.find("Volume size is: " + std::to_string(sectors) + "\n"), std::string::npos) << r.output;
}

TEST_F(IsoValidators, IsoinfoListsUniqueDCharacterNamesForEveryEntry) {
  // Read without -J: the primary tree must not be taken for a Joliet one.
  const ToolResult r = run_tool("isoinfo -l -i " + shell_quote(image_));
  ASSERT_EQ(r.status, 0);
  const std::map<std::string, Listed> listed = parse_isoinfo(r.output);
  std::size_t files = 0, dirs = 0;
  // Files must be 1 to 8 d-characters, a dot and at most 3 more, all matched as a whole.
  // Directories get the same stem with no dot.
  static const std::regex file_name(R"([A-Z0-9_]{1,8}\.[A-Z0-9_]{0,3})");
  static const std::regex dir_name(R"([A-Z0-9_]{1,8})");
  for (const auto& [path, item] : listed) {
    const std::string name = path.substr(path.rfind('/') + 1);
    EXPECT_TRUE(std::regex_match(name, item.directory ? dir_name : file_name)) << path;
    (item.directory ? dirs : files) += 1;
  }
  // Uniqueness follows from the counts. Two entries mapped to one path collapse to one map key, so
  // files or dirs would fall short of the host totals.
  EXPECT_EQ(files, files_.size());
  EXPECT_EQ(dirs, directories_.size());
}

TEST_F(IsoValidators, IsoinfoJolietListingShowsTheLongNamesOnTheSameData) {
  const ToolResult iso = run_tool("isoinfo -l -i " + shell_quote(image_));
  const ToolResult joliet = run_tool("isoinfo -J -l -i " + shell_quote(image_));
  ASSERT_EQ(joliet.status, 0);
  const std::map<std::string, Listed> listed = parse_isoinfo(joliet.output);
  // isoinfo prints Joliet names in Latin-1: the ASCII ones must match exactly.
  std::set<std::string> expected_ascii, listed_paths;
  for (const std::string& path : expected_joliet_paths(true)) {
    // The sign bit marks a non-ASCII byte. Paths holding any such byte are left out of the exact
    // comparison, and the total count below still covers them.
    if (std::all_of(path.begin(), path.end(), [](char c) { return (c & 0x80) == 0; })) expected_ascii.insert(path);
  }
  for (const auto& [path, item] : listed) listed_paths.insert(trim_slash(path));
  for (const std::string& path : expected_ascii) EXPECT_EQ(listed_paths.count(path), 1u) << path;
  EXPECT_EQ(listed.size(), files_.size() + directories_.size());
  // Both trees describe the same file extents.
  std::multiset<std::pair<std::uint64_t, std::uint64_t>> iso_extents, joliet_extents;
  for (const auto& [path, item] : parse_isoinfo(iso.output)) {
    if (!item.directory) iso_extents.insert({item.lsn, item.size});
  }
  for (const auto& [path, item] : listed) {
    if (!item.directory) joliet_extents.insert({item.lsn, item.size});
  }
  EXPECT_EQ(iso_extents, joliet_extents);
}

TEST_F(IsoValidators, IsovfyFindsNoErrors) {
  const ToolResult r = run_tool("isovfy " + shell_quote(image_));
  EXPECT_EQ(r.status, 0) << r.output;
  // Only the first 4000 characters are printed on failure, keeping the large listing readable.
  EXPECT_NE(r.output.find("No errors found"), std::string::npos) << r.output.substr(0, 4000);
}

TEST_F(IsoValidators, XorrisoListsTheSameTreeWithTheSameSizes) {
  const ToolResult r = run_tool("xorriso -indev " + shell_quote(image_) + " -find / -exec lsdl");
  ASSERT_EQ(r.status, 0) << r.output.substr(0, 4000);
  std::set<std::string> listed;
  std::map<std::string, std::uint64_t> sizes;
  // Captures the type, the size and the quoted path. The 12 characters before the quote are the
  // date column.
  static const std::regex entry(R"(^([d-])\S+\s+\d+\s+\d+\s+\d+\s+(\d+) .{12} '(.*)'$)");
  for (const std::string& line : lines_of(r.output)) {
    std::smatch m;
    if (!std::regex_match(line, m, entry) || m[3] == "/") continue;
    listed.insert(m[3]);
    sizes[m[3]] = std::stoull(m[2]);
  }
  EXPECT_EQ(listed, expected_joliet_paths(true));
  // operator[] yields 0 for a path xorriso did not list, so a missing file fails as a size
  // mismatch instead of stopping the loop.
  for (const HostEntry& e : files_) EXPECT_EQ(sizes[joliet_form(e.path)], e.size) << e.path;

}

// The root directory is dated like every other record (a zero date reads as 1899 or 1900).
TEST_F(IsoValidators, TheRootDirectoryCarriesTheBuildDate) {
  const ToolResult x = run_tool("xorriso -indev " + shell_quote(image_) + " -lsdl /");
  ASSERT_EQ(x.status, 0) << x.output;
  // The 12 characters captured are the date column of the root's own line.
  static const std::regex root_line(R"(^d\S+\s+\d+\s+\d+\s+\d+\s+\d+ (.{12}) '/'$)");
  std::string date;
  for (const std::string& line : lines_of(x.output)) {
    std::smatch m;
    if (std::regex_match(line, m, root_line)) date = m[1];
  }
  ASSERT_FALSE(date.empty()) << x.output;
  EXPECT_EQ(date.find("1899"), std::string::npos) << date;
  EXPECT_EQ(date.find("1900"), std::string::npos) << date;
  const ToolResult l = run_tool("isoinfo -l -i " + shell_quote(image_));
  // Matches only "." records and captures their four-digit year.
  static const std::regex dot(R"(^d\S+\s+\d+\s+\d+\s+\d+\s+\d+ \w{3} +\d+ (\d{4}) \[.*\]  \. $)");
  int dated = 0;
  for (const std::string& line : lines_of(l.output)) {
    std::smatch m;
    if (!std::regex_match(line, m, dot)) continue;
    EXPECT_GE(std::stoi(m[1]), 2024) << line;
    ++dated;
  }
  // One "." record per host directory plus the root's.
  EXPECT_EQ(dated, static_cast<int>(directories_.size()) + 1) << "every directory's \".\" record";
}

TEST_F(IsoValidators, SevenZipListsAndExtractsEveryFileOfTheJolietTree) {
  const ToolResult list = run_tool("7z l -tiso " + shell_quote(image_));
  ASSERT_EQ(list.status, 0) << list.output.substr(0, 4000);
  // Compares 7z's summary line against the host counts. On failure, the last 400 characters are
  // shown, where that summary sits.
  EXPECT_NE(list.output.find(std::to_string(files_.size()) + " files, " + std::to_string(directories_.size()) +
                             " folders"),
            std::string::npos)
      << list.output.substr(list.output.size() > 400 ? list.output.size() - 400 : 0);
  const std::string out = *work_ / "7z";
  const ToolResult x = run_tool("7z x -tiso -y -o" + shell_quote(out) + " " + shell_quote(image_));
  ASSERT_EQ(x.status, 0) << x.output.substr(0, 4000);
  // compare_folders is given NameForm::Joliet, so the extracted tree is compared under Joliet
  // names.
  const std::vector<std::string> differences = compare_folders(source_, out, NameForm::Joliet);
  // The streamed message is evaluated only when the expectation fails, which is when differences
  // holds at least one entry, so front() has an element.
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences, first: " << differences.front();
  std::filesystem::remove_all(out);
}

TEST_F(IsoValidators, LibcdioListsBothTreesAndReadsFilesByTheirIsoNames) {
  // Without --no-joliet, iso-info lists the Joliet tree. Its names are compared in libcdio_form,
  // which includes the cut CJK names.
  const ToolResult joliet = run_tool("iso-info --no-header -l " + shell_quote(image_));
  ASSERT_EQ(joliet.status, 0) << joliet.output.substr(0, 4000);
  EXPECT_EQ(joliet.output.find("WARN"), std::string::npos) << joliet.output.substr(0, 4000);
  const std::map<std::string, Listed> joliet_listing = parse_iso_info(joliet.output);
  std::set<std::string> listed, expected;
  for (const auto& [path, item] : joliet_listing) listed.insert(path);
  for (const std::string& path : expected_joliet_paths(true)) expected.insert(libcdio_form(path));
  EXPECT_EQ(listed, expected);

  const ToolResult iso = run_tool("iso-info --no-header --no-joliet -l " + shell_quote(image_));
  ASSERT_EQ(iso.status, 0);
  std::map<std::uint64_t, std::string> iso_path_at;
  for (const auto& [path, item] : parse_iso_info(iso.output)) {
    // Maps sector to ISO 9660 path, so a Joliet entry's LSN leads to the primary name of the same
    // data. Empty files are left out, as in the sample below.
    if (!item.directory && item.size > 0) iso_path_at[item.lsn] = path;
  }
  // Read a sample through the ISO 9660 names: everything outside "many", and a few inside.
  int read = 0;
  for (const HostEntry& e : files_) {
    // The sample covers every non-empty file outside "/many/", and inside it only names containing
    // "_0000".
    if (e.size == 0 || (e.path.rfind("/many/", 0) == 0 && e.path.find("_0000") == std::string::npos)) continue;
    // at() throws if the Joliet listing lacks the path, which fails the test.
    const Listed& item = joliet_listing.at(libcdio_form(joliet_form(e.path)));
    ASSERT_EQ(iso_path_at.count(item.lsn), 1u) << e.path;
    const std::string out = *work_ / "iso-read.out";
    // Without -U or -J, iso-read resolves the path in the ISO 9660 tree.
    const ToolResult r = run_tool("iso-read -i " + shell_quote(image_) + " -e " + shell_quote(iso_path_at[item.lsn]) +
                                  " -o " + shell_quote(out));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(out), read_file(e.source)) << e.path;
    ++read;
  }
  // A floor on the sample size, so a filter that matched almost nothing cannot pass.
  EXPECT_GT(read, 20);
}

TEST_F(IsoValidators, PycdlibReadsTheIsoAndJolietViewsByteForByte) {
  const ToolResult r = run_tool("/usr/bin/python3 " + shell_quote(std::string(SORVIN_SOURCE_DIR) +
                                                                   "/tests/burner/engine/pycdlib_check.py") +
                                " " + shell_quote(image_) + " " + shell_quote(source_) + " iso joliet");
  EXPECT_EQ(r.status, 0) << r.output;
  // The script's entire output must be exactly "OK\n".
  EXPECT_EQ(r.output, "OK\n");
}

TEST_F(IsoValidators, AnImageWithoutJolietHasOnlyThePrimaryTree) {
  const std::string image = *work_ / "plain.iso";
  const std::string small = *work_ / "small";
  write_pattern_file(small + "/a.txt", 100, 1);
  write_pattern_file(small + "/sub/b.txt", 5000, 2);
  const ToolResult build = sorvin_iso_build(image, "--no-joliet " + shell_quote(small));
  ASSERT_EQ(build.status, 0) << build.output;
  const ToolResult d = run_tool("isoinfo -d -i " + shell_quote(image));
  EXPECT_NE(d.output.find("NO Joliet present"), std::string::npos) << d.output;
  // The check holds only when isovfy's output contains "No errors found".
  EXPECT_EQ(run_tool("isovfy " + shell_quote(image)).output.find("No errors found") == std::string::npos, false);
  const ToolResult py = run_tool("/usr/bin/python3 " +
                                 shell_quote(std::string(SORVIN_SOURCE_DIR) + "/tests/burner/engine/pycdlib_check.py") +
                                 " " + shell_quote(image) + " " + shell_quote(small) + " iso");
  EXPECT_EQ(py.output, "OK\n");
  // Data never starts before sector 150; the image is whole 64 KiB packets.
  EXPECT_EQ(std::filesystem::file_size(image) % 65536, 0u);
}

// A no-emulation boot image (El Torito): the catalog and its entry as isoinfo, xorriso, isovfy and pycdlib
// read them, and the boot image's bytes at the sector the catalog names.
class IsoValidatorsBoot : public ::testing::TestWithParam<bool> {};

TEST_P(IsoValidatorsBoot, NoEmulationBootImageIsAcceptedByTheReaders) {
  // The suite runs once without UDF and once with it.
  const bool udf = GetParam();
  TempDir work;
  const std::string folder = work / "content";
  const std::string boot = work / "loader.bin";
  const std::string image = work / "boot.iso";
  write_pattern_file(folder + "/readme.txt", 1234, 5);
  write_pattern_file(folder + "/sub/data.bin", 70000, 6);
  // The boot file is exactly one 2048-byte sector.
  write_pattern_file(boot, 2048, 99);
  std::string error;
  ASSERT_TRUE(build_with_component(image, folder, boot, &error, false, udf)) << error;

  const ToolResult d = run_tool("isoinfo -d -i " + shell_quote(image));
  EXPECT_NE(d.output.find("El Torito VD version 1 found"), std::string::npos) << d.output;
  EXPECT_NE(d.output.find("ID 'Sorvin Disc Burner'"), std::string::npos) << d.output;
  EXPECT_NE(d.output.find("Bootid 88 (bootable)"), std::string::npos) << d.output;
  EXPECT_NE(d.output.find("Boot media 0 (No Emulation Boot)"), std::string::npos) << d.output;
  // El Torito counts in 512-byte virtual sectors, so the 2048-byte image shows as 4.
  EXPECT_NE(d.output.find("Nsect 4"), std::string::npos) << d.output;

  const ToolResult boot_report = run_tool("xorriso -indev " + shell_quote(image) + " -report_el_torito plain");
  ASSERT_EQ(boot_report.status, 0) << boot_report.output;
  static const std::regex catalog_line(R"(El Torito catalog  :\s+(\d+)\s+1)");
  // Captures the boot image's start sector from a BIOS entry with no emulation, load segment 0 and
  // 4 sectors.
  static const std::regex boot_line(R"(El Torito boot img :\s+1\s+BIOS\s+y\s+none\s+0x0000\s+0x00\s+4\s+(\d+))");
  std::smatch catalog, entry;
  ASSERT_TRUE(std::regex_search(boot_report.output, catalog, catalog_line)) << boot_report.output;
  ASSERT_TRUE(std::regex_search(boot_report.output, entry, boot_line)) << boot_report.output;
  // The sector the catalog names must hold the boot file byte for byte.
  EXPECT_EQ(read_sector(image, std::stoull(entry[1])), read_file(boot));
  const std::vector<std::uint8_t> catalog_sector = read_sector(image, std::stoull(catalog[1]));
  // The catalog starts with a validation entry whose header ID is 1. The 32-byte validation entry
  // is followed by the default entry, whose boot indicator is 0x88.
  EXPECT_EQ(catalog_sector[0], 1);
  EXPECT_EQ(catalog_sector[32], 0x88);

  const ToolResult v = run_tool("isovfy " + shell_quote(image));
  EXPECT_NE(v.output.find("No errors found"), std::string::npos) << v.output;
  const ToolResult py = run_tool("/usr/bin/python3 " +
                                 shell_quote(std::string(SORVIN_SOURCE_DIR) + "/tests/burner/engine/pycdlib_check.py") +
                                 " " + shell_quote(image) + " " + shell_quote(folder) +
                                 (udf ? " iso joliet udf" : " iso joliet"));
  EXPECT_EQ(py.output, "OK\n");
  if (udf) {
    const ToolResult info = run_tool("udfinfo " + shell_quote(image));
    // numfiles=2 counts readme.txt and sub/data.bin.
    EXPECT_NE(info.output.find("numfiles=2\n"), std::string::npos) << info.output;
  }
}

// Bool() runs the test with false and with true.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutUdf, IsoValidatorsBoot, ::testing::Bool());



// ISO 9660:1999: an enhanced descriptor (version 2) beside the primary, both over one tree of long names.
TEST(IsoValidatorsOptions, Iso9660_1999TreeIsReadWithItsLongNames) {
  TempDir work;
  const std::string folder = work / "content";
  const std::string image = work / "1999.iso";
  write_pattern_file(folder + "/A rather long file name, with commas.txt", 1234, 5);
  write_pattern_file(folder + "/Sub folder/Ελληνικά.bin", 7000, 6);
  std::string error;
  // The fifth argument turns on ISO 9660:1999; UDF stays off.
  ASSERT_TRUE(build_with_component(image, folder, "", &error, true)) << error;
  const ToolResult d = run_tool("isoinfo -d -i " + shell_quote(image));
  EXPECT_NE(d.output.find("ISO 9660:1999"), std::string::npos) << d.output;
  EXPECT_NE(d.output.find("Joliet with UCS level 1 found"), std::string::npos) << d.output;
  const ToolResult l = run_tool("isoinfo -l -i " + shell_quote(image));
  // The long name, commas and case intact, appears in a listing read without -J.
  EXPECT_NE(l.output.find("A rather long file name, with commas.txt"), std::string::npos) << l.output;
  const std::vector<std::uint8_t> primary = read_sector(image, 16);
  EXPECT_EQ(primary[88], 0);  // no escape sequence outside the Joliet descriptor
  // Sector 16 holds the primary descriptor; the enhanced one must follow directly in sector 17.
  // Byte 6 is a volume descriptor's version.
  EXPECT_EQ(read_sector(image, 17)[6], 2);  // the enhanced descriptor's version
  const ToolResult py = run_tool("/usr/bin/python3 " +
                                 shell_quote(std::string(SORVIN_SOURCE_DIR) + "/tests/burner/engine/pycdlib_check.py") +
                                 " " + shell_quote(image) + " " + shell_quote(folder) + " iso joliet");
  EXPECT_EQ(py.output, "OK\n");
}

// A session that starts past sector 0 (a later session on a disc): every sector number in the descriptors,
// path tables and records is counted from the disc's start. isoinfo -N reads the session as placed there,
// udfinfo finds the UDF volume from its start block.
TEST(IsoValidatorsOptions, SessionStartingPastSectorZeroIsReadWhereItLies) {
  TempDir work;
  const std::string folder = work / "content";
  write_pattern_file(folder + "/first.txt", 5000, 1);
  write_pattern_file(folder + "/sub/second.bin", 70000, 2);
  TDiscTree tree;
  // This test builds from the layout directly rather than through TDiscBurner, so it can choose
  // where the session is placed.
  ASSERT_TRUE(tree.InsertDir("\\", folder, "*.*", true, false));
  ImageFrontOptions options;
  options.udf_bridge = true;
  // The upper-case label goes to the 8-bit descriptors. The UTF-16 label is the one udfinfo shows
  // below as vid=Session.
  options.volume_label = "SESSION";
  options.volume_label_w = u"Session";
  const ImageLayout layout = ImageLayout::prepare(tree, options);
  constexpr std::uint32_t kStart = 5000;
  SessionPlacement placement;
  placement.first_writable_sector = kStart;
  placement.udf_session_start = kStart;
  const std::string session = work / "session.iso";
  // The session file holds only the session. Its sector numbers already count from disc sector
  // 5000.
  write_image_from_layout(layout, session, placement);

  const ToolResult d = run_tool("isoinfo -N " + std::to_string(kStart) + " -d -i " + shell_quote(session));
  // The volume size counts from the disc's start. A session of 300 sectors must therefore report
  // 5300.
  EXPECT_NE(d.output.find("Volume size is: " + std::to_string(kStart + layout.total_image_size()) + "\n"),
            std::string::npos)
      << d.output;
  const ToolResult x = run_tool("isoinfo -N " + std::to_string(kStart) + " -J -i " + shell_quote(session) +
                                " -x /sub/second.bin > " + shell_quote(work / "second.out"));
  ASSERT_EQ(x.status, 0) << x.output;
  EXPECT_EQ(read_file(work / "second.out"), read_file(folder + "/sub/second.bin"));

  // The disc as a whole: the earlier sectors, then the session.
  const std::string disc = work / "disc.img";
  // 5000 zero sectors of 2048 bytes, then the session, put its first sector at disc sector 5000,
  // where its numbers point.
  ASSERT_EQ(run_tool("sh -c " + shell_quote("dd if=/dev/zero bs=2048 count=" + std::to_string(kStart) +
                                            " 2>/dev/null; cat " + shell_quote(session)) +
                     " > " + shell_quote(disc))
                .status,
            0);
  const ToolResult udf = run_tool("udfinfo --startblock=" + std::to_string(kStart) + " " + shell_quote(disc));
  EXPECT_EQ(udf.status, 0) << udf.output;
  // The output must not mention a File Set Descriptor at all.
  EXPECT_EQ(udf.output.find("File Set Descriptor"), std::string::npos) << udf.output;
  EXPECT_NE(udf.output.find("numfiles=2\n"), std::string::npos) << udf.output;
  EXPECT_NE(udf.output.find("vid=Session\n"), std::string::npos) << udf.output;
  // The anchor lies 256 sectors past the session start, at 5256 here, and takes one block.
  EXPECT_NE(udf.output.find("start=" + std::to_string(kStart + 256) + ", blocks=1, type=ANCHOR"), std::string::npos)
      << udf.output;
}

}  // namespace
}  // namespace sorvin::burner

// UDF bridge images built through the engine's own path (sorvin-iso --udf) checked by udfinfo, 7z's UDF
// handler, libcdio's UDF reader (iso-info -U, iso-read -U) and pycdlib, while the ISO 9660 readers still
// accept the bridge image. One image is shared by every check.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "image_front_support.h"
#include "test_support.h"

namespace sorvin::burner {
namespace {

using namespace testing;

// File count handed to shared_validator_image for the shared bridge image; the libcdio test reads
// only a few of the /many/ files back.
constexpr int kManyFiles = 10000;

// Turns udfinfo's key=value lines into a map; the value is everything after the first '='. Lines
// starting with "start=" carry several '=' and describe extents, so they are skipped. A repeated
// key keeps its last value.
std::map<std::string, std::string> udfinfo_fields(const std::string& output) {
  std::map<std::string, std::string> fields;
  for (const std::string& line : lines_of(output)) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && line.rfind("start=", 0) != 0) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// One bridge image is built for the whole suite; work_ holds the files that individual tests
// create.
class UdfValidators : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Heap-allocated because TempDir cannot be copied and must only be created when the suite
    // starts. Deleting it in TearDownTestSuite removes everything the tests left.
    work_ = new TempDir;  // this process's own outputs
    shared_ = shared_validator_image("udf-validators", "bridge.iso", "--udf --volume-id 'Sorvin UDF'", kManyFiles);
  }
  static void TearDownTestSuite() {
    delete work_;
    work_ = nullptr;
  }
  // If the shared build failed, each test stops here with the build output instead of running
  // tools on a missing image.
  void SetUp() override { ASSERT_EQ(shared_.build.status, 0) << shared_.build.output; }

  static TempDir* work_;
  static ValidatorImage shared_;
};

TempDir* UdfValidators::work_ = nullptr;
ValidatorImage UdfValidators::shared_;

TEST_F(UdfValidators, UdfinfoReadsAClosedUdf150VolumeWithTheRightCounts) {
  const ToolResult r = run_tool("udfinfo " + shell_quote(shared_.image));
  ASSERT_EQ(r.status, 0) << r.output;
  std::map<std::string, std::string> f = udfinfo_fields(r.output);
  EXPECT_EQ(f["vid"], "Sorvin UDF");
  EXPECT_EQ(f["lvid"], "Sorvin UDF");
  EXPECT_EQ(f["fsid"], "Sorvin UDF");
  EXPECT_EQ(f["udfrev"], "1.50");
  EXPECT_EQ(f["integrity"], "closed");
  EXPECT_EQ(f["accesstype"], "readonly");
  EXPECT_EQ(f["blocksize"], "2048");
  // udfinfo's block count must equal the image size in 2048-byte sectors.
  EXPECT_EQ(f["blocks"], std::to_string(std::filesystem::file_size(shared_.image) / 2048));
  EXPECT_EQ(f["numfiles"], std::to_string(shared_.files.size()));
  EXPECT_EQ(f["numdirs"], std::to_string(shared_.directories.size() + 1));  // the root counts
  // The full volume set identifier must be exactly 16 uppercase hexadecimal digits.
  EXPECT_TRUE(std::regex_match(f["fullvsid"], std::regex("[0-9A-F]{16}"))) << f["fullvsid"];
  // Anchors at 256 and in the last sector, both sequences where they belong.
  EXPECT_NE(r.output.find("start=32, blocks=16, type=MVDS"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("start=48, blocks=16, type=RVDS"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("start=256, blocks=1, type=ANCHOR"), std::string::npos) << r.output;
  // The second anchor sits in the last block, e.g. block 999 for a 1000-block image.
  const std::string last = std::to_string(std::stoull(f["blocks"]) - 1);
  EXPECT_NE(r.output.find("start=" + last + ", blocks=1, type=ANCHOR"), std::string::npos) << r.output;
}

// Two images built from the same one-file folder, plus the shared image, must give three distinct
// identifiers in the set.
TEST_F(UdfValidators, EveryImageGetsItsOwnVolumeSetIdentifier) {
  const std::string small = *work_ / "small";
  write_pattern_file(small + "/a.txt", 10, 1);
  std::set<std::string> identifiers;
  for (int i = 0; i < 2; ++i) {
    const std::string image = *work_ / ("small" + std::to_string(i) + ".iso");
    ASSERT_EQ(sorvin_iso_build(image, "--udf " + shell_quote(small)).status, 0);
    // operator[] yields an empty string when udfinfo printed no fullvsid, so a missing value still
    // counts as one entry.
    identifiers.insert(udfinfo_fields(run_tool("udfinfo " + shell_quote(image)).output)["fullvsid"]);
  }
  identifiers.insert(udfinfo_fields(run_tool("udfinfo " + shell_quote(shared_.image)).output)["fullvsid"]);
  EXPECT_EQ(identifiers.size(), 3u);
}

TEST_F(UdfValidators, SevenZipExtractsTheUdfTreeWithFullNames) {
  const ToolResult list = run_tool("7z l -tudf " + shell_quote(shared_.image));
  ASSERT_EQ(list.status, 0) << list.output.substr(0, 4000);
  // 7z's summary counts folders without the root, unlike udfinfo's numdirs.
  EXPECT_NE(list.output.find(std::to_string(shared_.files.size()) + " files, " + std::to_string(shared_.directories.size()) +
                             " folders"),
            std::string::npos);
  const std::string out = *work_ / "7z-udf";
  const ToolResult x = run_tool("7z x -tudf -y -o" + shell_quote(out) + " " + shell_quote(shared_.image));
  ASSERT_EQ(x.status, 0) << x.output.substr(0, 4000);
  const std::vector<std::string> differences = compare_folders(shared_.source, out, NameForm::Udf);
  // gtest evaluates the streamed message only on failure, so front() is never called on an empty
  // list.
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences, first: " << differences.front();
  // Deleted at once rather than at suite teardown, so the extracted copy of the large tree does
  // not take up space during later tests.
  std::filesystem::remove_all(out);
}

TEST_F(UdfValidators, SevenZipStillExtractsTheJolietTreeOfTheBridge) {
  const std::string out = *work_ / "7z-iso";
  const ToolResult x = run_tool("7z x -tiso -y -o" + shell_quote(out) + " " + shell_quote(shared_.image));
  ASSERT_EQ(x.status, 0) << x.output.substr(0, 4000);
  const std::vector<std::string> differences = compare_folders(shared_.source, out, NameForm::Joliet);
  EXPECT_TRUE(differences.empty()) << differences.size() << " differences, first: " << differences.front();
  std::filesystem::remove_all(out);
}

TEST_F(UdfValidators, LibcdioListsAndReadsTheUdfTree) {
  const ToolResult r = run_tool("iso-info --no-header -U " + shell_quote(shared_.image));
  ASSERT_EQ(r.status, 0) << r.output.substr(0, 4000);
  EXPECT_EQ(r.output.find("WARN"), std::string::npos) << r.output.substr(0, 4000);
  // Entries "   SIZE /PATH"; directories as "/PATH/." with their identifier bytes as size.
  std::map<std::string, std::uint64_t> listed;
  // Matches lines of the form "   SIZE /PATH" and captures the size and the path.
  static const std::regex entry(R"(^\s*(\d+) (/.*)$)");
  for (const std::string& line : lines_of(r.output)) {
    std::smatch m;
    // Directory lines end in "/." and report identifier bytes rather than a file size, so only
    // file lines are kept, keyed by path.
    if (std::regex_match(line, m, entry) && !std::string(m[2]).ends_with("/.")) listed[m[2]] = std::stoull(m[1]);
  }
  for (const HostEntry& e : shared_.files) {
    // Looked up under the udf_form of the host path, the same form later passed to iso-read -e.
    const auto found = listed.find(udf_form(e.path));
    ASSERT_NE(found, listed.end()) << e.path;
    EXPECT_EQ(found->second, e.size) << e.path;
  }
  int read = 0;
  for (const HostEntry& e : shared_.files) {
    // Reads every file outside /many/ but only the /many/ files whose path contains "_0000", which
    // keeps the number of iso-read runs small.
    if (e.path.rfind("/many/", 0) == 0 && e.path.find("_0000") == std::string::npos) continue;
    // A single output file is reused and overwritten by each read.
    const std::string out = *work_ / "udf-read.out";
    const ToolResult x = run_tool("iso-read -U -i " + shell_quote(shared_.image) + " -e " + shell_quote(udf_form(e.path)) +
                                  " -o " + shell_quote(out));
    ASSERT_EQ(x.status, 0) << e.path << ": " << x.output;
    EXPECT_EQ(read_file(out), read_file(e.source)) << e.path;
    ++read;
  }
  EXPECT_GT(read, 20);
}

TEST_F(UdfValidators, IsoReadersAcceptTheBridgeImage) {
  const ToolResult d = run_tool("isoinfo -d -i " + shell_quote(shared_.image));
  // isoinfo's exit status is not checked; only its output must report Joliet and the right volume
  // size.
  EXPECT_NE(d.output.find("Joliet with UCS level 1 found"), std::string::npos) << d.output;
  EXPECT_NE(d.output.find("Volume size is: " + std::to_string(std::filesystem::file_size(shared_.image) / 2048) + "\n"),
            std::string::npos)
      << d.output;
  const ToolResult v = run_tool("isovfy " + shell_quote(shared_.image));
  EXPECT_NE(v.output.find("No errors found"), std::string::npos) << v.output.substr(0, 4000);
  const ToolResult x = run_tool("xorriso -indev " + shell_quote(shared_.image) + " -find / -exec lsdl");
  ASSERT_EQ(x.status, 0);
  std::size_t listed = 0;
  // Counts lsdl lines that start with "-r" (files) or "dr" (directories); each bool adds 0 or 1.
  for (const std::string& line : lines_of(x.output)) listed += line.rfind("-r", 0) == 0 || line.rfind("dr", 0) == 0;
  EXPECT_EQ(listed, shared_.files.size() + shared_.directories.size() + 1);  // and "/"
}

TEST_F(UdfValidators, PycdlibReadsTheUdfIsoAndJolietViewsByteForByte) {
  // The script gets the image, the source folder and the three views to check. It must exit with 0
  // and print exactly "OK".
  const ToolResult r = run_tool("/usr/bin/python3 " + shell_quote(std::string(SORVIN_SOURCE_DIR) +
                                                                   "/tests/burner/engine/pycdlib_check.py") +
                                " " + shell_quote(shared_.image) + " " + shell_quote(shared_.source) + " udf iso joliet");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "OK\n");
}

}  // namespace
}  // namespace sorvin::burner

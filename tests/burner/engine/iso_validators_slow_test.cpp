// Large files through the engine's own path (sorvin-iso), read back by the independent readers: a sparse file
// of more than 1 GiB in the UDF view (allocation descriptors of at most 1 GiB - 2 KiB, the 30-bit extent
// length), and a file of more than 4 GiB, which ISO 9660 and Joliet describe with several directory records
// (multi-extent, ISO 9660 level 3) and UDF with several allocation descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "image_front_support.h"
#include "test_support.h"

namespace sorvin::burner {
namespace {

using namespace testing;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A sparse file of `size` bytes with 5000 pattern bytes at each of `marks`, so data put at a wrong offset
// shows up.
void write_sparse_file(const std::string& path, std::uint64_t size, const std::vector<std::uint64_t>& marks) {
  const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  std::uint32_t seed = 1;
  for (std::uint64_t mark : marks) {
    const std::vector<std::uint8_t> bytes = pattern_bytes(std::min<std::uint64_t>(5000, size - mark), seed++);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(mark)),
              static_cast<ssize_t>(bytes.size()));
  }
  ::close(fd);
}

bool same_file(const std::string& a, const std::string& b) {
  return run_tool("cmp " + shell_quote(a) + " " + shell_quote(b)).status == 0;
}

std::string pycdlib(const std::string& image, const std::string& source, const std::string& views) {
  return run_tool("/usr/bin/python3 " +
                      shell_quote(std::string(SORVIN_SOURCE_DIR) + "/tests/burner/engine/pycdlib_check.py") + " " +
                      shell_quote(image) + " " + shell_quote(source) + " " + views,
                  900)
      .output;
}

TEST(IsoValidatorsSlow, UdfDescribesAFileOfMoreThanOneGibibyte) {
  TempDir work;
  const std::string source = work / "source";
  std::filesystem::create_directories(source);
  const std::string big = source + "/one gib.bin";
  write_sparse_file(big, kGiB + 4097, {0, kGiB - 2048 - 100, kGiB - 10, kGiB + 4000});
  write_text_file(source + "/small.txt", "hello\n");
  const std::string image = work / "one.iso";
  const ToolResult build = sorvin_iso_build(image, "--udf " + shell_quote(source));
  ASSERT_EQ(build.status, 0) << build.output;

  EXPECT_EQ(pycdlib(image, source, "udf iso joliet"), "OK\n");
  const ToolResult info = run_tool("udfinfo " + shell_quote(image));
  EXPECT_NE(info.output.find("numfiles=2\n"), std::string::npos) << info.output;
  const std::string out = work / "read.bin";
  ASSERT_EQ(run_tool("iso-read -U -i " + shell_quote(image) + " -e '/one gib.bin' -o " + shell_quote(out)).status, 0);
  EXPECT_TRUE(same_file(out, big));
  std::filesystem::remove(out);
  const std::string extracted = work / "7z";
  ASSERT_EQ(run_tool("7z x -tudf -y -o" + shell_quote(extracted) + " " + shell_quote(image), 900).status, 0);
  EXPECT_TRUE(same_file(extracted + "/one gib.bin", big));
}

TEST(IsoValidatorsSlow, FilesOfFourGibibytesAndMoreGetSeveralExtentsInEveryView) {
  TempDir work;
  const std::string source = work / "source";
  std::filesystem::create_directories(source);
  const std::string big = source + "/four gib.bin";
  const std::uint64_t size = 4 * kGiB + 6000;
  // Marks around the end of the first extent (4 GiB - 2 KiB) and at the file's end.
  write_sparse_file(big, size, {0, 0xFFFFF800ull - 50, 4 * kGiB - 3, 4 * kGiB + 5000});
  write_text_file(source + "/small.txt", "hello\n");
  const std::string image = work / "four.iso";
  const ToolResult build = sorvin_iso_build(image, "--udf " + shell_quote(source));
  ASSERT_EQ(build.status, 0) << build.output;

  // ISO 9660: two records of the same name, the first a whole number of sectors below 4 GiB.
  const ToolResult iso = run_tool("isoinfo -l -i " + shell_quote(image));
  static const std::regex record(R"(\s(\d+) \S+ \d+ \d+ \[\s*(\d+) \S+\s*FOURGIB\.BIN)");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> records;
  for (const std::string& line : lines_of(iso.output)) {
    std::smatch m;
    if (std::regex_search(line, m, record)) records.push_back({std::stoull(m[1]), std::stoull(m[2])});
  }
  ASSERT_EQ(records.size(), 2u) << iso.output;
  EXPECT_EQ(records[0].first, 0xFFFFF800ull);
  EXPECT_EQ(records[1].first, size - 0xFFFFF800ull);
  EXPECT_EQ(records[1].second, records[0].second + 0xFFFFF800ull / 2048);

  // Readers that join the extents show one file of the whole size.
  const ToolResult xorriso = run_tool("xorriso -indev " + shell_quote(image) + " -find / -exec lsdl");
  EXPECT_NE(xorriso.output.find(" " + std::to_string(size) + " "), std::string::npos) << xorriso.output;
  const ToolResult seven = run_tool("7z l -tiso " + shell_quote(image));
  EXPECT_NE(seven.output.find(std::to_string(size)), std::string::npos) << seven.output;
  const ToolResult libcdio_udf = run_tool("iso-info --no-header -U " + shell_quote(image));
  EXPECT_NE(libcdio_udf.output.find(std::to_string(size) + " /four gib.bin"), std::string::npos)
      << libcdio_udf.output;

  // The bytes, through the ISO 9660 and Joliet trees (pycdlib) and both 7z handlers. pycdlib's UDF view is
  // left out here: it ties a UDF file entry to the ISO 9660 record at the same sector and then reads only
  // that record's extent (4 GiB - 2 KiB); 7z, libcdio and udfinfo read the UDF tree instead.
  EXPECT_EQ(pycdlib(image, source, "iso joliet"), "OK\n");
  for (const std::string handler : {"iso", "udf"}) {
    const std::string extracted = work / ("7z-" + handler);
    ASSERT_EQ(run_tool("7z x -t" + handler + " -y -o" + shell_quote(extracted) + " " + shell_quote(image) +
                           " 'four gib.bin'",
                       900)
                  .status,
              0);
    EXPECT_TRUE(same_file(extracted + "/four gib.bin", big)) << handler;
    std::filesystem::remove_all(extracted);
  }
  const ToolResult info = run_tool("udfinfo " + shell_quote(image));
  EXPECT_NE(info.output.find("numfiles=2\n"), std::string::npos) << info.output;
}

}  // namespace
}  // namespace sorvin::burner

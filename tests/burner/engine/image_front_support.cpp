/*
 * Test helpers for an image-building engine. They write an image file sector by sector from a
 * layout: header, optional boot image, optional UDF area, file data padded to whole sectors, zero
 * fill, then a final anchor. They run external tools through a shell with a timeout, build a test
 * tree, and compare a tree against its names cut to Joliet or UDF limits. Shared artifacts are
 * built once under a file lock and reused while a stamp of the tool binary and the test executable
 * stays the same. Validator images bundle that tree, the saved build result and a host listing;
 * their contents are checked against both isoinfo and xorriso listings.
 */
#include "image_front_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "burner/engine/iso9660_fields.h"

namespace sorvin::burner::testing {
namespace {

// Throws as soon as the stream fails, so callers need no check after each write.
void write_all(std::ofstream& out, const std::uint8_t* data, std::size_t size) {
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("image write failed");
}

// Streams entry.FileSize bytes in 1 MiB chunks, from the memory-file callback (at offset done) or
// else from path, then zero-pads the last sector so the next file starts on a sector boundary.
void copy_file_data(std::ofstream& out, TFileEntry& entry, const std::string& path) {
  const std::uint64_t size = static_cast<std::uint64_t>(entry.FileSize);
  std::vector<std::uint8_t> buffer(1 << 20);
  std::uint64_t done = 0;
  std::ifstream in;
  if (!entry.is_memory_file()) {
    in.open(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
  }
  while (done < size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - done));
    std::uint32_t got = static_cast<std::uint32_t>(want);
    if (entry.is_memory_file()) {
      (*entry.mfcbFunction)(nullptr, &entry, static_cast<std::uint32_t>(done), buffer.data(), got);
    } else {
      in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(want));
      got = static_cast<std::uint32_t>(in.gcount());
    }
    // A source holding fewer bytes than FileSize throws here rather than shifting every later file
    // out of place.
    if (got != want) throw std::runtime_error("short read of " + path);
    write_all(out, buffer.data(), got);
    done += got;
  }
  // The pad is the unused rest of the last sector, and zero when size is already a whole number of
  // sectors.
  const std::uint64_t pad = sectors_for(size) * kSectorBytes - size;
  std::memset(buffer.data(), 0, pad);
  write_all(out, buffer.data(), pad);
}

}  // namespace

// Writes each region in layout order while counting sectors, and throws wherever the running count
// disagrees with the layout.
void write_image_from_layout(const ImageLayout& layout, const std::string& path, const SessionPlacement& placement) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  const std::vector<std::uint8_t> header = layout.build_header(placement);
  write_all(out, header.data(), header.size());
  // Counts only whole sectors of the header; the checks below rely on the header filling whole
  // sectors.
  std::uint64_t sector = header.size() / kSectorBytes;
  if (!layout.boot_image_path().empty()) {
    TFileEntry boot;
    boot.FileSize = static_cast<std::int64_t>(layout.boot_image_bytes());
    copy_file_data(out, boot, layout.boot_image_path());
    // Advances by the layout's own sector count, which must match the padding copy_file_data
    // wrote.
    sector += layout.boot_image_sectors();
  }
  if (layout.options().udf_bridge) {
    UdfAreaWriter writer = layout.udf_area(placement);
    std::vector<std::uint8_t> packet(32 * kSectorBytes);
    // Writes packets of up to 32 sectors until write_blocks returns 0, counting exactly the
    // sectors it reports.
    while (const std::uint32_t n = writer.write_blocks(packet.data(), 32)) {
      write_all(out, packet.data(), std::size_t{n} * kSectorBytes);
      sector += n;
    }
  }
  if (sector != layout.first_data_sector()) throw std::runtime_error("data does not start where the layout says");
  for (TFileEntry* entry : layout.data_files()) {
    // Each file must sit at first_data_sector plus its Address, so data_files must come in
    // ascending address order with only padding between them.
    if (sector != layout.first_data_sector() + entry->Address) throw std::runtime_error("file out of place");
    copy_file_data(out, *entry, entry->Path());
    sector += sectors_for(static_cast<std::uint64_t>(entry->FileSize));
  }
  // Zero sectors up to the end; with the UDF bridge the last one is its anchor (which always has a sector of
  // its own), without it the data may reach the end.
  const bool anchor = layout.options().udf_bridge;
  std::vector<std::uint8_t> zero(kSectorBytes, 0);
  // With the anchor, the last sector is kept for it: for a total of 100 with sector at 90, sectors
  // 90 to 98 are zeroed and the anchor becomes sector 99.
  while (sector + (anchor ? 1 : 0) < layout.total_image_size()) {
    write_all(out, zero.data(), zero.size());
    ++sector;
  }
  if (anchor) {
    const auto last = layout.final_anchor(placement);
    write_all(out, last.data(), last.size());
  }
}

// The stream state is not checked, so a missing file or a sector past the end comes back as all
// zeros.
std::vector<std::uint8_t> read_sector(const std::string& path, std::uint64_t sector) {
  std::vector<std::uint8_t> out(kSectorBytes, 0);
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(sector * kSectorBytes));
  in.read(reinterpret_cast<char*>(out.data()), kSectorBytes);
  return out;
}

// Each embedded quote becomes '\'' (close, escaped quote, reopen), so it's turns into 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace sorvin::burner::testing

#include <algorithm>
#include <filesystem>
#include <map>

#include "burner/engine/utf16_text.h"
#include "test_support.h"

namespace sorvin::burner::testing {

ToolResult run_tool(const std::string& command, int timeout_seconds) {
  ToolResult result;
  // Standard error is merged into output; the UTF-8 locale keeps tool output about non-ASCII names
  // comparable.
  result.status = run_command("LC_ALL=C.UTF-8 timeout " + std::to_string(timeout_seconds) + " " + command + " 2>&1",
                              &result.output);
  return result;
}

std::string sorvin_iso() { return std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-iso/sorvin-iso"; }

ToolResult sorvin_iso_build(const std::string& out, const std::string& quoted_args) {
  // Builds get 1200 seconds before timeout stops them.
  return run_tool(shell_quote(sorvin_iso()) + " build " + shell_quote(out) + " " + quoted_args, 1200);
}

// Lists everything below root, but not root itself. Each path is relative with a leading slash and
// sorted, so results do not depend on directory iteration order.
std::vector<HostEntry> host_entries(const std::string& root) {
  std::vector<HostEntry> out;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    HostEntry entry;
    entry.path = "/" + std::filesystem::relative(item.path(), root).string();
    entry.directory = item.is_directory();
    entry.source = item.path().string();
    entry.size = entry.directory ? 0 : item.file_size();
    out.push_back(std::move(entry));
  }
  std::sort(out.begin(), out.end(), [](const HostEntry& a, const HostEntry& b) { return a.path < b.path; });
  return out;
}

namespace {

// Expects a path starting with '/'. Each component becomes UTF-16, each surrogate pair becomes one
// '_', and a component longer than max_units is cut in the middle.
std::string map_components(const std::string& path, std::size_t max_units) {
  std::string out;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start + 1);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start + 1, end - start - 1);
    std::u16string units = utf8_to_utf16(name);
    std::u16string ucs2;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (units[i] >= 0xD800 && units[i] <= 0xDBFF) {
        ucs2 += u'_';
        // Skips the low surrogate that follows, so the pair yields a single unit.
        ++i;
      } else {
        ucs2 += units[i];
      }
    }
    if (ucs2.size() > max_units) {
      // Cut in the middle: the extension (its last ".xxx" of at most 16 units) stays, and so does the end of
      // the name before it (from the first separator among its last 16 units, at most half of it; else its
      // last 8 units).
      const std::size_t dot = ucs2.rfind(u'.');
      // A leading dot is not an extension, and the extension, dot included, may be at most 16
      // units.
      const bool extension = dot != std::u16string::npos && dot != 0 && ucs2.size() - dot <= 16;
      const std::u16string stem = extension ? ucs2.substr(0, dot) : ucs2;
      const std::size_t window = std::min<std::size_t>(16, stem.size() / 2);
      // Searches only the last window units of the stem and takes the first separator found there.
      const std::size_t separator = stem.find_first_of(u" -_.(", stem.size() - window);
      const std::size_t kept_from =
          separator != std::u16string::npos ? separator : stem.size() - std::min<std::size_t>(8, window);
      const std::u16string tail = stem.substr(kept_from) + (extension ? ucs2.substr(dot) : std::u16string());
      // For 150 'L' plus ".bin" at 110 units: window is 16, no separator is found, and kept_from
      // is 142. The tail is 8 L plus ".bin" (12 units), so 98 L are kept in front, giving 110
      // units.
      ucs2 = stem.substr(0, std::min(kept_from, max_units - tail.size())) + tail;
    }
    out += "/" + utf16_to_utf8(ucs2);
    start = end;
  }
  return out;
}

}  // namespace

// Cuts each component to Joliet's 110 units.
std::string joliet_form(const std::string& path) { return map_components(path, 110); }
// Cuts each component at 255 units, longer than any name this tree makes.
std::string udf_form(const std::string& path) { return map_components(path, 255); }

void make_validator_tree(const std::string& root, int many_files) {
  auto file = [&](const std::string& relative, std::uint64_t bytes, std::uint32_t seed) {
    write_pattern_file(root + "/" + relative, bytes, seed);
  };
  // Names that map to the same ISO 9660 identifier candidates.
  file("Report 2024 final.txt", 5000, 1);
  file("Report 2024 draft.txt", 3000, 2);
  file("report_2024.txt", 10, 3);
  file("REPORT 2024 FINAL.doc", 2049, 4);
  file("a.b.c.d.tar.gz", 4096, 5);
  // Unicode: accents, Cyrillic, CJK, Hangul, outside the BMP.
  file("café crème.txt", 3, 6);
  file("Ærøskøbing.txt", 300, 7);
  file("Привет мир.txt", 7, 8);
  file("日本語のファイル.txt", 11, 9);
  file("한국어 문서.txt", 12, 10);
  file("𝄞 clef.txt", 13, 11);
  file("smile 😀.txt", 14, 12);
  file("Ελληνικά/Ιστορία.txt", 15, 13);
  // Long names: beyond Joliet's 110 units (cut in the middle, their ends kept), kept whole in UDF.
  file(std::string(150, 'L') + ".bin", 70000, 14);
  file("Long folder " + std::string(90, 'x') + "/" + std::string(100, 'y') + ".txt", 99, 15);
  // Depth of 10.
  file("d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/deep.txt", 5, 16);
  // Empty folders and zero-length files.
  std::filesystem::create_directories(root + "/empty folder");
  std::filesystem::create_directories(root + "/nested/empty/again");
  file("zero.bin", 0, 17);
  file("nested/zero too.txt", 0, 18);
  // One large folder.
  std::filesystem::create_directories(root + "/many");
  for (int i = 0; i < many_files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/many/file_%05d.txt", i);
    // Every 97th file, starting with file 0, is left empty.
    write_text_file(root + name, i % 97 == 0 ? std::string() : std::to_string(i) + "\n");
  }
}

// Source paths are mapped through the chosen form. The result lists missing, kind-changed and
// content-changed paths in sorted order, then unexpected ones.
std::vector<std::string> compare_folders(const std::string& source_root, const std::string& extracted_root,
                                         NameForm form) {
  std::map<std::string, HostEntry> expected, actual;
  for (HostEntry& e : host_entries(source_root)) {
    std::string path = form == NameForm::Joliet ? joliet_form(e.path) : udf_form(e.path);
    // Two source paths that map to the same form keep only the later entry.
    expected[path] = std::move(e);
  }
  for (HostEntry& e : host_entries(extracted_root)) actual[e.path] = std::move(e);
  std::vector<std::string> differences;
  for (const auto& [path, e] : expected) {
    const auto found = actual.find(path);
    if (found == actual.end()) {
      differences.push_back("missing: " + path);
    } else if (found->second.directory != e.directory) {
      differences.push_back("kind differs: " + path);
    } else if (!e.directory && read_file(e.source) != read_file(found->second.source)) {
      differences.push_back("content differs: " + path);
    }
  }
  for (const auto& [path, e] : actual) {
    if (expected.count(path) == 0) differences.push_back("unexpected: " + path);
  }
  return differences;
}

// A trailing newline adds no empty last line, while blank lines in between are kept: "a\n\nb\n"
// gives "a", "", "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace sorvin::burner::testing

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace sorvin::burner::testing {
namespace {

// Size and write time make the stamp change whenever the file is rebuilt or rewritten.
std::string file_stamp(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  const auto time = std::filesystem::last_write_time(path, error);
  return path + ":" + std::to_string(size) + ":" + std::to_string(time.time_since_epoch().count());
}

}  // namespace

std::string build_stamp() {
  // Ties artifacts to both the tool binary and the running test executable, read from
  // /proc/self/exe.
  return file_stamp(sorvin_iso()) + "|" + file_stamp(std::filesystem::read_symlink("/proc/self/exe").string());
}

// Serialises processes with a non-blocking flock polled every 100 ms for up to 20 minutes. The
// folder is rebuilt when its stamp differs or it is gone.
std::string shared_artifact(const std::string& name, const std::string& stamp,
                            const std::function<void(const std::string& folder)>& make) {
  const std::filesystem::path root = std::filesystem::path(SORVIN_BINARY_DIR) / "tests/burner/engine/artifacts";
  std::filesystem::create_directories(root);
  const std::string folder = (root / name).string();
  const std::string lock_path = folder + ".lock";
  const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR, 0644);
  if (lock < 0) throw std::runtime_error("cannot open " + lock_path);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(20);
  while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::close(lock);
      throw std::runtime_error("timed out waiting for " + lock_path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string stamp_path = folder + ".stamp";
  std::string existing;
  {
    std::ifstream in(stamp_path);
    std::getline(in, existing);
  }
  if (existing != stamp || !std::filesystem::exists(folder)) {
    // Removes the old stamp first, so an interrupted build is never taken as current.
    std::filesystem::remove(stamp_path);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    try {
      make(folder);
    } catch (...) {
      ::close(lock);
      throw;
    }
    // Written only after make returns, so a build that threw is redone on the next call.
    std::ofstream(stamp_path) << stamp << "\n";
  }
  ::close(lock);  // releases the lock
  return folder;
}

// Stores the status on the first line and the raw output after it, which is the format
// load_tool_result reads.
void save_tool_result(const std::string& path, const ToolResult& result) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << result.status << "\n" << result.output;
}

ToolResult load_tool_result(const std::string& path) {
  ToolResult result;
  std::ifstream in(path, std::ios::binary);
  std::string status;
  // A missing or empty file yields a default ToolResult.
  if (!std::getline(in, status)) return result;
  result.status = std::stoi(status);
  result.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

ValidatorImage shared_validator_image(const std::string& artifact, const std::string& image_name,
                                      const std::string& quoted_options, int many_files) {
  // Within the artifact, builds the tree and the image once. The build result is saved so later
  // runs reuse it without rerunning the tool.
  const std::string shared = shared_artifact(artifact, build_stamp(), [&](const std::string& folder) {
    const std::string source = folder + "/source";
    make_validator_tree(source, many_files);
    save_tool_result(folder + "/build.result",
                     sorvin_iso_build(folder + "/" + image_name, quoted_options + " " + shell_quote(source)));
  });
  ValidatorImage out;
  out.source = shared + "/source";
  out.image = shared + "/" + image_name;
  out.build = load_tool_result(shared + "/build.result");
  // Splits the source listing into files and directories, keeping its sorted order.
  for (const HostEntry& e : host_entries(out.source)) (e.directory ? out.directories : out.files).push_back(e);
  return out;
}

namespace {

// The paths isoinfo and xorriso list, each sorted.
struct Listings {
  std::vector<std::string> isoinfo, xorriso;
};

Listings list_image(const std::string& image) {
  Listings out;
  const ToolResult iso = run_tool("isoinfo -J -f -i " + shell_quote(image));
  EXPECT_EQ(iso.status, 0) << iso.output.substr(0, 2000);
  out.isoinfo = lines_of(iso.output);
  // xorriso talks on standard error; its -find answers on standard output, one quoted path a line.
  const ToolResult x = run_tool("xorriso -indev " + shell_quote(image) + " -find / 2>/dev/null");
  EXPECT_EQ(x.status, 0) << x.output.substr(0, 2000);
  for (const std::string& line : lines_of(x.output)) {
    // Skips lines that are not quoted paths, and skips the root itself.
    if (line.size() < 2 || line.front() != '\'' || line == "'/'") continue;
    // Drops the first and last characters, the surrounding quotes.
    out.xorriso.push_back(line.substr(1, line.size() - 2));
  }
  // Sorting lets the listings be compared regardless of each tool's output order.
  std::sort(out.isoinfo.begin(), out.isoinfo.end());
  std::sort(out.xorriso.begin(), out.xorriso.end());
  return out;
}

}  // namespace

// Both tools must list exactly the expected paths, so expected must be sorted.
void expect_listed(const std::string& image, const std::vector<std::string>& expected) {
  const Listings listed = list_image(image);
  EXPECT_EQ(listed.isoinfo, expected) << "isoinfo";
  EXPECT_EQ(listed.xorriso, expected) << "xorriso";
}

std::string file_in_image(const std::string& image, const std::string& path) {
  // The result holds the extracted bytes plus any error text, since run_tool merges standard error
  // and the status is ignored here.
  return run_tool("isoinfo -J -x " + shell_quote(path) + " -i " + shell_quote(image)).output;
}

std::vector<std::string> left_out_lines(const std::string& output) {
  const std::string prefix = "sorvin-iso: '";
  std::vector<std::string> out;
  for (const std::string& line : lines_of(output)) {
    if (line.rfind(prefix, 0) == 0 && line.find("' left out: ") != std::string::npos)
      out.push_back(line.substr(prefix.size() - 1));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace sorvin::burner::testing

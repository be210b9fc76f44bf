#pragma once
// Test helpers of the image front: an image file written straight from a prepared layout, in the stream order
// the write path uses (header, boot image, UDF file structures, file data, padding, last anchor), and
// small readers of image sectors.

#include <cstdint>
#include <string>
#include <vector>

#include "burner/engine/image_front.h"

namespace sorvin::burner::testing {

// Writes the whole image to `path` (relative to the session start). Throws std::runtime_error when a source
// cannot be read in full.
void write_image_from_layout(const ImageLayout& layout, const std::string& path,
                             const SessionPlacement& placement = {});

// Sector `sector` of an image file (2048 bytes; zero past the end).
std::vector<std::uint8_t> read_sector(const std::string& path, std::uint64_t sector);

// Shell quoting for one argument.
std::string shell_quote(const std::string& text);

}  // namespace sorvin::burner::testing

namespace sorvin::burner::testing {

// A command's exit status and its standard output and error, run through /bin/sh under `timeout` so a
// hanging tool fails the test instead of stalling it.
struct ToolResult {
  int status = -1;
  std::string output;
};
ToolResult run_tool(const std::string& command, int timeout_seconds = 300);

// The engine's command-line driver, and a build with it: sorvin-iso build OUT ARGS... (ARGS already quoted).
std::string sorvin_iso();
ToolResult sorvin_iso_build(const std::string& out, const std::string& quoted_args);

// One entry of a source tree: path from the tree's root ("/a/b.txt", UTF-8), kind, and the host path.
struct HostEntry {
  std::string path;
  bool directory = false;
  std::string source;
  std::uint64_t size = 0;
};
std::vector<HostEntry> host_entries(const std::string& root);  // every entry below root, sorted by path

// The path a reader of the Joliet tree shows: each name with characters outside the BMP as "_", cut to
// 110 UTF-16 units before its extension (the validator trees hold no names that would then collide).
std::string joliet_form(const std::string& path);

// The trees that matter to readers: long names, names colliding after the ISO 9660 mapping, accents,
// Cyrillic, CJK and characters outside the BMP, a depth of 10, empty folders, zero-length files, and a
// folder "many" of `many_files` small files.
void make_validator_tree(const std::string& root, int many_files);

// The path a reader of the UDF tree shows: characters outside the BMP as "_" (OSTA CS0 is 16-bit).
std::string udf_form(const std::string& path);

enum class NameForm { Joliet, Udf };

// Compares an extracted folder with the source: the same names (in the given form) and the same bytes.
// Answers the differences, empty when equal.
std::vector<std::string> compare_folders(const std::string& source_root, const std::string& extracted_root,
                                         NameForm form);

// Every line of `text`.
std::vector<std::string> lines_of(const std::string& text);

// Checks that isoinfo (-J -f) and xorriso (-find) both list exactly `expected` (sorted paths of the Joliet
// tree, folders included) of an image.
void expect_listed(const std::string& image, const std::vector<std::string>& expected);

// The bytes of the file at `path` of an image's Joliet tree, as isoinfo extracts them.
std::string file_in_image(const std::string& image, const std::string& path);

// The "'PATH' left out: ..." lines a sorvin-iso run printed, without the tool's prefix, sorted.
std::vector<std::string> left_out_lines(const std::string& output);

}  // namespace sorvin::burner::testing

#include <functional>

namespace sorvin::burner::testing {

// A folder the test processes of one build share (ctest runs every test in a process of its own): made once
// by `make` under an exclusive lock, so parallel runs wait for it (at most 20 minutes), and reused while
// `stamp` is unchanged. Answers the folder; its content is read-only for the tests.
std::string shared_artifact(const std::string& name, const std::string& stamp,
                            const std::function<void(const std::string& folder)>& make);

// What a shared image depends on: the sorvin-iso binary and the running test executable (size and time).
std::string build_stamp();

// The image a validator suite reads: a make_validator_tree source of `many_files` files and the image
// sorvin-iso built from it with `quoted_options`, shared by the suite's processes as artifact `artifact`;
// the build's result, and the source's files and folders (sorted by path).
struct ValidatorImage {
  std::string source, image;
  ToolResult build;
  std::vector<HostEntry> files, directories;
};
ValidatorImage shared_validator_image(const std::string& artifact, const std::string& image_name,
                                      const std::string& quoted_options, int many_files);

// A tool result kept in a file of a shared artifact, and read back.
void save_tool_result(const std::string& path, const ToolResult& result);
ToolResult load_tool_result(const std::string& path);

}  // namespace sorvin::burner::testing

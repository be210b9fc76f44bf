// tags_test_support.h: what the tag tests share: the shared temporary folder and whole-file reads and writes
// (tests/support), an owned descriptor, and running python3-mutagen (the independent reader and writer of the
// tag formats). Header-only so the folder's other test executables do not link it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/tags/tag_stream.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace sorvin::tags_test {

using Bytes = std::vector<std::uint8_t>;

using testing::TempDir;

inline Bytes read_bytes(const std::string& path) { return testing::read_file(path); }
inline void write_bytes(const std::string& path, const Bytes& bytes) { testing::write_file(path, bytes); }

inline Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Some audio-like content the tags go around.
inline Bytes payload(std::size_t size) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return out;
}

class Fd {
 public:
  Fd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Runs `script` with /usr/bin/python3 (mutagen is imported by the script), arguments after it; returns its
// output. Bounded by `timeout` so a hang fails the test. Throws on a non-zero exit.
inline std::string run_python(const TempDir& dir, const std::string& script, const std::vector<std::string>& args) {
  const std::string script_path = dir.file("check.py");
  testing::write_text(script_path, script);
  std::vector<std::string> command = {"/usr/bin/python3", script_path};
  command.insert(command.end(), args.begin(), args.end());
  const testing::ToolResult result = testing::run_tool(command);
  if (result.status != 0) throw std::runtime_error("python3 failed: " + result.output);
  return result.output;
}

}  // namespace sorvin::tags_test

namespace sorvin::tags_test {

// A memory file whose writes stop after `write_budget` bytes, as a full disk would.
class ShortWriteStream final : public TagStream {
 public:
  ShortWriteStream(Bytes bytes, std::size_t write_budget) : inner_(std::move(bytes)), budget_(write_budget) {}
  std::size_t read(void* buffer, std::size_t count) override { return inner_.read(buffer, count); }
  std::size_t write(const void* buffer, std::size_t count) override {
    const std::size_t n = std::min(count, budget_);
    budget_ -= n;
    return inner_.write(buffer, n);
  }
  bool seek(std::int64_t offset) override { return inner_.seek(offset); }
  std::int64_t position() override { return inner_.position(); }
  std::int64_t size() override { return inner_.size(); }
  bool set_size(std::int64_t size) override { return inner_.set_size(size); }
  bool insert_at_start(std::span<const std::uint8_t>) override { return false; }
  const Bytes& bytes() const { return inner_.bytes(); }

 private:
  MemoryTagStream inner_;
  std::size_t budget_;
};

}  // namespace sorvin::tags_test

// Image builds through the engine's own path (BuildISOImage, cache thread, write thread) and their faults:
// failed writes, unwritable targets, vanished or changed sources, aborts.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "burner/engine/disc_burner.h"
#include "burner/engine/write_thread.h"
#include "disc_job_support.h"
#include "image_front_support.h"
#include "platform/exec/main_executor.h"
#include "support/small_disk.h"
#include "test_support.h"

namespace sorvin::burner {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::run_command;
using testing::TempDir;
using testing::write_pattern_file;
using testing::write_text_file;

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A sink over /dev/full: every write fails with ENOSPC, as on a full disk.
class FullDiskSink final : public ImageSink {
 public:
  FullDiskSink() : fd_(::open("/dev/full", O_WRONLY | O_CLOEXEC)) {}
  ~FullDiskSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  bool write(const std::uint8_t* data, std::size_t bytes) override { return ::write(fd_, data, bytes) == static_cast<ssize_t>(bytes); }
  std::string commit() override { return "never reached: every write fails"; }
  void discard() override {}

 private:
  int fd_;
};

// A target that takes its time over every write, as a slow disk does.
class SlowSink final : public ImageSink {
 public:
  bool write(const std::uint8_t*, std::size_t) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  }
  std::string commit() override { return {}; }
  void discard() override {}
};

// The real image file, with the large files' runs copied by the kernel (the default), read and written
// through the write thread's buffer as where the system cannot copy them, or not offered at all so that
// every byte goes through packets.
enum class FileDataPath { KernelCopy, Buffer, Packets };

class ImageFileThrough final : public ImageSink {
 public:
  ImageFileThrough(std::unique_ptr<ImageFileSink> file, FileDataPath path, std::atomic<std::uint64_t>& copied)
      : file_(std::move(file)), path_(path), copied_(copied) {}
  bool write(const std::uint8_t* data, std::size_t bytes) override { return file_->write(data, bytes); }
  bool takes_file_data() const override { return path_ != FileDataPath::Packets; }
  std::size_t copy_file_data(int source_fd, std::uint64_t offset, std::size_t bytes) override {
    if (path_ != FileDataPath::KernelCopy) return 0;
    const std::size_t done = file_->copy_file_data(source_fd, offset, bytes);
    copied_ += done;
    return done;
  }
  std::string commit() override { return file_->commit(); }
  void discard() override { file_->discard(); }

 private:
  std::unique_ptr<ImageFileSink> file_;
  FileDataPath path_;
  std::atomic<std::uint64_t>& copied_;
};

// A sink that changes a source once, on the image's first write (its front comes before any file's data),
// and then passes everything to `inner`.
class ChangeOnFirstWrite final : public ImageSink {
 public:
  ChangeOnFirstWrite(std::unique_ptr<ImageSink> inner, std::function<void()> change)
      : inner_(std::move(inner)), change_(std::move(change)) {}
  bool write(const std::uint8_t* data, std::size_t bytes) override {
    if (change_) std::exchange(change_, nullptr)();
    return inner_->write(data, bytes);
  }
  bool takes_file_data() const override { return inner_->takes_file_data(); }
  std::size_t copy_file_data(int fd, std::uint64_t offset, std::size_t bytes) override {
    return inner_->copy_file_data(fd, offset, bytes);
  }
  std::string commit() override { return inner_->commit(); }
  void discard() override { inner_->discard(); }

 private:
  std::unique_ptr<ImageSink> inner_;
  std::function<void()> change_;
};

class ImageBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_main_executor(&loop_);
    burner_ = std::make_unique<TDiscBurner>(this);
    burner_->OnWriteDone = [this](void*, std::uint8_t, bool failed) {
      ++done_calls_;
      failed_ = failed;
    };
  }
  void TearDown() override {
    burner_.reset();
    install_main_executor(nullptr);
  }

  // Builds the prepared layout into `target`; answers whether it started; waits (bounded) for the done event.
  bool build(const std::string& target) {
    if (!burner_->BuildISOImage(target)) return false;
    EXPECT_TRUE(loop_.run_until([this] { return done_calls_ > 0; }, std::chrono::seconds(60)));
    return true;
  }

  LoopExecutor loop_;
  std::unique_ptr<TDiscBurner> burner_;
  int done_calls_ = 0;
  bool failed_ = false;
  TempDir dir_;
};

TEST_F(ImageBuildTest, WritesEveryByteOfTheLayoutAndNothingBeside) {
  write_pattern_file(dir_ / "src/one.bin", 1, 1);
  write_pattern_file(dir_ / "src/sector.bin", 2048, 2);
  write_pattern_file(dir_ / "src/odd.bin", 200001, 3);
  write_pattern_file(dir_ / "src/empty.bin", 0, 4);
  write_pattern_file(dir_ / "src/deep/er/packet.bin", 65536 * 3 + 7, 5);
  burner_->SetUDFBridge(true);
  burner_->SetCacheSize(2);  // 32 packets: the producer waits for the writer more than once
  ASSERT_TRUE(burner_->InsertDir("\\", dir_ / "src", "*.*", true, false));
  ASSERT_GT(burner_->Prepare(), 0u);
  const std::string target = dir_ / "out.iso";
  ASSERT_TRUE(build(target));
  EXPECT_FALSE(failed_);
  EXPECT_EQ(done_calls_, 1);
  EXPECT_EQ(fs::file_size(target), static_cast<std::uintmax_t>(burner_->ImageSize()) * 2048);
  EXPECT_EQ(burner_->BlocksWritten(), burner_->ImageSize());
  EXPECT_FALSE(testing::holds_part_folder(dir_.path()));
  EXPECT_EQ(burner_->ErrorString(), "Unknown/No Error!");

  ASSERT_EQ(run_command("7z x -y -o'" + (dir_ / "x") + "' '" + target + "' > /dev/null 2>&1"), 0);
  std::string diff;
  EXPECT_EQ(run_command("diff -r '" + (dir_ / "src") + "' '" + (dir_ / "x") + "' 2>&1", &diff), 0) << diff;
}

// Large files go from the sources into the image without passing through a buffer; the image is byte for
// byte the one the packets make, and the one written straight from the layout, whichever way the bytes go.
TEST_F(ImageBuildTest, LargeFilesCopiedStraightFromTheSourcesGiveTheSameImage) {
  const struct {
    const char* name;
    std::uint64_t bytes;
  } files[] = {
      {"a tiny.txt", 1},
      {"just under a run.bin", kFileRunMinBytes - 1},
      {"a run exactly.bin", kFileRunMinBytes},
      {"whole sectors.bin", 2048 * 300},
      {"one byte over.bin", 1048576 + 1},
      {"sub/odd tail.bin", 1048576 + 1000},
      {"sub/empty.bin", 0},
      {"sub/small.bin", 5000},
      {"sub/past a piece of the copy.bin", TWriteThread::kRunPieceBytes + 4096 + 7},
  };
  std::uint32_t seed = 1;
  for (const auto& f : files) write_pattern_file(dir_ / ("src/" + std::string(f.name)), f.bytes, seed++);
  burner_->SetUDFBridge(true);
  burner_->SetCacheSize(2);  // the producer waits for the writer: runs and packets interleave in the queue
  ASSERT_TRUE(burner_->InsertDir("\\", dir_ / "src", "*.*", true, false));
  ASSERT_GT(burner_->Prepare(), 0u);
  const std::string reference = dir_ / "reference.iso";
  testing::write_image_from_layout(*burner_->CDFiles.Layout, reference);
  const auto expected = read_file(reference);

  const struct {
    FileDataPath path;
    const char* label;
  } paths[] = {{FileDataPath::KernelCopy, "copied by the kernel"},
               {FileDataPath::Buffer, "through the write thread's buffer"},
               {FileDataPath::Packets, "through packets"}};
  for (const auto& p : paths) {
    SCOPED_TRACE(p.label);
    done_calls_ = 0;
    std::atomic<std::uint64_t> copied{0};
    burner_->set_image_sink_factory_for_tests([&](const std::string& target) -> std::unique_ptr<ImageSink> {
      return std::make_unique<ImageFileThrough>(ImageFileSink::open(target, ""), p.path, copied);
    });
    const std::string target = dir_ / "out.iso";
    ASSERT_TRUE(build(target));
    ASSERT_FALSE(failed_) << burner_->ErrorString();
    EXPECT_EQ(burner_->BlocksWritten(), burner_->ImageSize());
    if (p.path == FileDataPath::KernelCopy) {
      // Both sides are files in one folder, so the kernel copies the runs: the whole sectors of the files
      // of a run's size (the largest one in pieces).
      std::uint64_t whole_sectors = 0;
      for (const auto& f : files) whole_sectors += f.bytes >= kFileRunMinBytes ? f.bytes / 2048 : 0;
      EXPECT_EQ(whole_sectors, 128u + 300 + 512 + 512 + 4098);
      EXPECT_EQ(copied.load(), whole_sectors * 2048);
    }
    const auto image = read_file(target);
    ASSERT_EQ(image.size(), expected.size());
    EXPECT_TRUE(image == expected) << "first difference at byte "
                                   << std::mismatch(image.begin(), image.end(), expected.begin()).first - image.begin();
    if (p.path == FileDataPath::KernelCopy) {
      // The others are byte for byte this one.
      EXPECT_EQ(testing::compare_with_xorriso(target, 0, dir_ / "src", dir_ / "x"), "");
      const auto tail = read_file(dir_ / "src/sub/odd tail.bin");
      EXPECT_EQ(testing::file_in_image(target, "/sub/odd tail.bin"), std::string(tail.begin(), tail.end()));
    }
    fs::remove(target);
  }
}

// A source that ends early while its run is written (cut short after the layout was made and the file was
// opened) fails the build naming the source, whichever way the run goes; no image is left.
TEST_F(ImageBuildTest, ASourceCutShortUnderItsRunIsReportedByName) {
  for (const FileDataPath path : {FileDataPath::KernelCopy, FileDataPath::Buffer}) {
    SCOPED_TRACE(path == FileDataPath::KernelCopy ? "copied by the kernel" : "through the buffer");
    burner_->ClearAll();
    done_calls_ = 0;
    fs::remove_all(dir_.path() / "src");
    write_pattern_file(dir_ / "src/a.bin", 100000, 1);
    write_pattern_file(dir_ / "src/victim.bin", 2 * 1048576, 2);
    ASSERT_TRUE(burner_->InsertDir("\\", dir_ / "src", "*.*", true, false));
    ASSERT_GT(burner_->Prepare(), 0u);
    const std::string victim = dir_ / "src/victim.bin";
    std::atomic<std::uint64_t> copied{0};
    burner_->set_image_sink_factory_for_tests([&](const std::string& target) -> std::unique_ptr<ImageSink> {
      // The image's first write cuts the source short: the producer has opened it and checked its size by
      // then, or will find it short itself.
      return std::make_unique<ChangeOnFirstWrite>(
          std::make_unique<ImageFileThrough>(ImageFileSink::open(target, ""), path, copied),
          [victim] { fs::resize_file(victim, 1048576 + 100); });
    });
    const std::string target = dir_ / "out.iso";
    if (build(target)) {
      EXPECT_TRUE(failed_);
      EXPECT_EQ(done_calls_, 1);
    }
    EXPECT_EQ(burner_->ErrorString(), "Error opening file \\" + victim + "\\ (it ended before the size the layout has)");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(testing::holds_part_folder(dir_.path()));
  }
}

// A source that grows while the image is built (a download, a recording still being written): the image
// would hold only its first bytes, so the build fails naming it, as for one cut short; whether its data is
// copied by the kernel, through the write thread's buffer or in packets by the producer.
TEST_F(ImageBuildTest, ASourceThatGrowsWhileTheImageIsBuiltFailsTheBuild) {
  for (const FileDataPath path : {FileDataPath::KernelCopy, FileDataPath::Buffer, FileDataPath::Packets}) {
    SCOPED_TRACE(static_cast<int>(path));
    burner_->ClearAll();
    done_calls_ = 0;
    fs::remove_all(dir_.path() / "src");
    write_pattern_file(dir_ / "src/a.bin", 100000, 1);
    write_pattern_file(dir_ / "src/growing.bin", 4 * 1048576, 2);  // more than the build's 2 MiB queue
    ASSERT_TRUE(burner_->InsertDir("\\", dir_ / "src", "*.*", true, false));
    ASSERT_GT(burner_->Prepare(), 0u);
    const std::string growing = dir_ / "src/growing.bin";
    std::atomic<std::uint64_t> copied{0};
    burner_->set_image_sink_factory_for_tests([&](const std::string& target) -> std::unique_ptr<ImageSink> {
      // The image's first write (its front) comes before the file's last bytes are read or copied.
      return std::make_unique<ChangeOnFirstWrite>(
          std::make_unique<ImageFileThrough>(ImageFileSink::open(target, ""), path, copied),
          [growing] { std::ofstream(growing, std::ios::binary | std::ios::app) << std::string(300000, 'g'); });
    });
    const std::string target = dir_ / "out.iso";
    ASSERT_TRUE(build(target));
    EXPECT_TRUE(failed_);
    EXPECT_EQ(done_calls_, 1);
    EXPECT_EQ(burner_->ErrorString(), "Error opening file \\" + growing +
                                          "\\ (it grew beyond the size the layout has: 4494304 bytes now, 4194304 "
                                          "in the layout)");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(testing::holds_part_folder(dir_.path()));
  }
}

// Sources on a file system the kernel copies nothing from into the image's (a tmpfs here, EXDEV): the runs
// go through the write thread's buffer and the image is whole.
TEST_F(ImageBuildTest, SourcesTheSystemWillNotCopyFromGoThroughTheBuffer) {
  const fs::path other = dir_.path() / "other-fs";
  fs::create_directory(other);
  const sorvin::testing::SmallDisk disk(other.string(), "16m");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  write_pattern_file(other / "src/large.bin", 3 * 1048576 + 5, 1);
  write_pattern_file(other / "src/at the least.bin", kFileRunMinBytes, 2);
  write_pattern_file(other / "src/small.txt", 100, 3);
  {
    const int in = ::open((other / "src/large.bin").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((dir_ / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, 4096, 0);
    ::close(in);
    ::close(out);
    if (copied > 0) GTEST_SKIP() << "this kernel copies between these file systems";
  }
  ASSERT_TRUE(burner_->InsertDir("\\", (other / "src").string(), "*.*", true, false));
  ASSERT_GT(burner_->Prepare(), 0u);
  std::atomic<std::uint64_t> copied{0};
  burner_->set_image_sink_factory_for_tests([&](const std::string& target) -> std::unique_ptr<ImageSink> {
    return std::make_unique<ImageFileThrough>(ImageFileSink::open(target, ""), FileDataPath::KernelCopy, copied);
  });
  const std::string target = dir_ / "out.iso";
  ASSERT_TRUE(build(target));
  ASSERT_FALSE(failed_) << burner_->ErrorString();
  EXPECT_EQ(copied.load(), 0u);
  EXPECT_EQ(burner_->BlocksWritten(), burner_->ImageSize());
  EXPECT_EQ(testing::compare_with_xorriso(target, 0, (other / "src").string(), dir_ / "x"), "");
}

// Without the UDF bridge nothing follows the data: when it ends on a packet's end (150 + 10 sectors here) it
// is the end of the image.
TEST_F(ImageBuildTest, DataEndingOnAPacketEndsTheImage) {
  const struct {
    const char* label;
    std::vector<std::uint64_t> sizes;
    bool joliet;
  } cases[] = {{"one file of ten sectors", {20480}, true},
               {"a file of one byte under ten sectors", {20479}, true},
               {"two files of ten sectors together", {3 * 2048, 7 * 2048 - 100}, true},
               {"without Joliet", {20480}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    burner_->ClearAll();
    done_calls_ = 0;
    fs::remove_all(dir_.path() / "src");
    fs::remove_all(dir_.path() / "x");
    // Names that read the same in every view (7z takes the ISO 9660 names without Joliet).
    for (std::size_t i = 0; i < c.sizes.size(); ++i) write_pattern_file(dir_ / ("src/F" + std::to_string(i) + ".BIN"), c.sizes[i], 7);
    burner_->SetJolietFileSystem(c.joliet);
    ASSERT_TRUE(burner_->InsertDir("\\", dir_ / "src", "*.*", true, false));
    ASSERT_GT(burner_->Prepare(), 0u);
    ASSERT_EQ(burner_->ImageSize(), 160u);
    const std::string target = dir_ / "out.iso";
    ASSERT_TRUE(build(target));
    EXPECT_FALSE(failed_) << burner_->ErrorString();
    EXPECT_EQ(fs::file_size(target), 160u * 2048);
    ASSERT_EQ(run_command("7z x -y -o'" + (dir_ / "x") + "' '" + target + "' > /dev/null 2>&1"), 0);
    std::string diff;
    EXPECT_EQ(run_command("diff -r '" + (dir_ / "src") + "' '" + (dir_ / "x") + "' 2>&1", &diff), 0) << diff;
  }
}

TEST_F(ImageBuildTest, ATargetThatCannotBeCreatedIsRefusedAtTheStart) {
  write_text_file(dir_ / "src/a.txt", "a");
  write_text_file(dir_ / "plain-file", "not a folder");
  ASSERT_TRUE(burner_->InsertDir("\\", dir_ / "src", "*.*", true, false));
  ASSERT_GT(burner_->Prepare(), 0u);
  fs::create_directory(dir_.path() / "a-folder");
  const std::pair<std::string, const char*> cases[] = {{dir_ / "plain-file/out.iso", "Not a directory"},
                                                       {dir_ / "no/such/folder/out.iso", "No such file or directory"},
                                                       {dir_ / "a-folder", "Is a directory"}};
  for (const auto& [target, reason] : cases) {
    EXPECT_FALSE(burner_->BuildISOImage(target)) << target;
    EXPECT_EQ(burner_->ErrorString(), "Error creating file \\" + target + "\\ (" + reason + ")");
  }
  EXPECT_EQ(done_calls_, 0);
  EXPECT_EQ(burner_->ComponentStatus(), bsReady);
}

TEST_F(ImageBuildTest, AFailedWriteEndsTheJobFailedAndKeepsTheOldImage) {
  write_pattern_file(dir_ / "src/a.bin", 300000);
  ASSERT_TRUE(burner_->InsertDir("\\", dir_ / "src", "*.*", true, false));
  ASSERT_GT(burner_->Prepare(), 0u);
  const std::string target = dir_ / "old.iso";
  write_text_file(target, "the image that was there");
  burner_->set_image_sink_factory_for_tests([](const std::string&) { return std::make_unique<FullDiskSink>(); });
  ASSERT_TRUE(build(target));
  EXPECT_TRUE(failed_);
  EXPECT_EQ(burner_->ErrorString(), "Error creating file \\" + target + "\\ (No space left on device)");
  EXPECT_EQ(burner_->ComponentStatus(), bsReady);
  EXPECT_FALSE(burner_->job_running());
  const auto kept = read_file(target);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the image that was there");
}

TEST_F(ImageBuildTest, ADiskThatFillsUpEndsTheJobFailedWithNoPartialImage) {
  const fs::path small = dir_.path() / "small-disk";
  fs::create_directory(small);
  const sorvin::testing::SmallDisk disk(small.string(), "1m");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  write_pattern_file(dir_ / "src/big.bin", 3 * 1048576);
  ASSERT_TRUE(burner_->InsertDir("\\", dir_ / "src", "*.*", true, false));
  ASSERT_GT(burner_->Prepare(), 0u);
  const std::string target = (small / "out.iso").string();
  ASSERT_TRUE(build(target));
  EXPECT_TRUE(failed_);
  EXPECT_EQ(burner_->ErrorString(), "Error creating file \\" + target + "\\ (No space left on device)");
  EXPECT_TRUE(fs::is_empty(small));
}

TEST_F(ImageBuildTest, AVanishedOrChangedSourceIsReportedNotBurnt) {
  struct Case {
    const char* label;
    std::function<void(const std::string&)> change;
    std::string reason;
  };
  const std::string other = dir_ / "other.bin";
  const std::string another_file = "it is another file than when the disc layout was made";
  const std::string other_size = "its size is not the 400000 bytes it had when the disc layout was made";
  const Case cases[] = {
      {"deleted", [](const std::string& p) { fs::remove(p); }, "No such file or directory"},
      {"shrunk", [](const std::string& p) { fs::resize_file(p, 1000); }, other_size},
      {"grown", [](const std::string& p) { fs::resize_file(p, 500000); }, other_size},
      {"replaced by a folder",
       [](const std::string& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       "it is no longer a regular file"},
      // A name that leads somewhere else now, to a file of the very same size: not what the layout took.
      {"replaced by a link to another file",
       [&](const std::string& p) {
         write_pattern_file(other, 400000, 9);
         fs::remove(p);
         fs::create_symlink(other, p);
       },
       another_file},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    burner_->ClearAll();
    done_calls_ = 0;
    write_pattern_file(dir_ / "src/keep.bin", 100000, 1);
    write_pattern_file(dir_ / "src/victim.bin", 400000, 2);
    ASSERT_TRUE(burner_->InsertDir("\\", dir_ / "src", "*.*", true, false));
    ASSERT_GT(burner_->Prepare(), 0u);
    c.change(dir_ / "src/victim.bin");
    const std::string target = dir_ / "out.iso";
    if (build(target)) {
      EXPECT_TRUE(failed_);
      EXPECT_EQ(done_calls_, 1);
    }
    EXPECT_EQ(burner_->ErrorString(), "Error opening file \\" + (dir_ / "src/victim.bin") + "\\ (" + c.reason + ")");
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(testing::holds_part_folder(dir_.path()));
    fs::remove_all(dir_.path() / "src");
  }
}

TEST_F(ImageBuildTest, AMemoryFileThatGivesTooLittleIsReported) {
  FindData fd;
  fd.cFileName = u"generated.bin";
  fd.nFileSize = 200000;  // several pieces
  ASSERT_TRUE(burner_->InsertMemoryFile("\\", fd, [](void*, TFileEntry*, std::uint32_t position, void*, std::uint32_t& size) {
    if (position > 0) size = 0;  // the source runs dry after its first piece
  }));
  ASSERT_GT(burner_->Prepare(), 0u);
  // Without the UDF bridge the whole stream is a few packets: the producer ends before the queue fills, so the
  // failure may come before or after the writer starts.
  if (build(dir_ / "out.iso")) {
    EXPECT_TRUE(failed_);
  }
  const std::string error = burner_->ErrorString();
  EXPECT_EQ(error.rfind("Error opening file \\generated.bin\\ (its data source gave ", 0), 0u) << error;
  EXPECT_TRUE(error.ends_with(" of 200000 bytes)")) << error;
}

TEST_F(ImageBuildTest, AbortDuringTheWriteEndsCleanlyWithNoThreadLeft) {
  const std::size_t threads_before = thread_count();
  FindData fd;
  fd.cFileName = u"endless.bin";
  fd.nFileSize = 1ull << 30;  // far more than is written before the abort
  std::atomic<int> pieces{0};
  std::promise<void> writing;
  ASSERT_TRUE(burner_->InsertMemoryFile("\\", fd, [&](void*, TFileEntry*, std::uint32_t, void*, std::uint32_t&) {
    // Well past the primed queue (32 packets): the writer is busy by now.
    if (++pieces == 100) writing.set_value();
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // a slow source
  }));
  burner_->SetCacheSize(2);
  ASSERT_GT(burner_->Prepare(), 0u);
  const std::string target = dir_ / "out.iso";
  ASSERT_TRUE(burner_->BuildISOImage(target));
  EXPECT_TRUE(burner_->job_running());
  ASSERT_EQ(writing.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_GT(burner_->BlocksWritten(), 0u);
  burner_->AbortOperation();
  ASSERT_TRUE(loop_.run_until([this] { return done_calls_ > 0; }, std::chrono::seconds(30)));
  EXPECT_TRUE(failed_);
  EXPECT_EQ(done_calls_, 1);
  EXPECT_EQ(burner_->ErrorString(), "Data not prepared (the job was aborted while endless.bin was read)");
  EXPECT_EQ(burner_->ComponentStatus(), bsReady);
  EXPECT_FALSE(burner_->job_running());
  EXPECT_EQ(thread_count(), threads_before);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(testing::holds_part_folder(dir_.path()));
  EXPECT_LT(pieces.load(), 16384);
  loop_.run_pending();
  EXPECT_EQ(done_calls_, 1);
}

TEST_F(ImageBuildTest, AbortBeforeTheQueueIsPrimedRefusesTheStartAndReportsOnce) {
  FindData fd;
  fd.cFileName = u"big.bin";
  fd.nFileSize = 64ull << 20;
  TDiscBurner* burner = burner_.get();
  ASSERT_TRUE(burner_->InsertMemoryFile("\\", fd, [burner](void*, TFileEntry*, std::uint32_t position, void*, std::uint32_t&) {
    if (position == 0) burner->AbortOperation();  // the abort flag is all this touches
  }));
  ASSERT_GT(burner_->Prepare(), 0u);
  EXPECT_FALSE(burner_->BuildISOImage(dir_ / "out.iso"));
  ASSERT_TRUE(loop_.run_until([this] { return done_calls_ > 0; }, std::chrono::seconds(30)));
  loop_.run_pending();
  EXPECT_EQ(done_calls_, 1);
  EXPECT_TRUE(failed_);
  EXPECT_EQ(burner_->ErrorString(), "Data not prepared (the job was aborted while big.bin was read)");
  EXPECT_EQ(burner_->ComponentStatus(), bsReady);
  EXPECT_FALSE(fs::exists(dir_ / "out.iso"));
  EXPECT_FALSE(testing::holds_part_folder(dir_.path()));
}

TEST_F(ImageBuildTest, AnImageFileQueuesAtMostTwoMebibytesWhateverTheCacheSize) {
  FindData fd;
  fd.cFileName = u"data.bin";
  fd.nFileSize = 16u << 20;
  TDiscBurner* burner = burner_.get();
  std::uint32_t most_queued = 0;  // cache thread only, read after the done event
  ASSERT_TRUE(burner_->InsertMemoryFile("\\", fd, [burner, &most_queued](void*, TFileEntry*, std::uint32_t, void*,
                                                                       std::uint32_t&) {
    most_queued = std::max(most_queued, burner->CachePosition());
  }));
  burner_->SetCacheSize(512);  // the largest the window offers
  burner_->set_image_sink_factory_for_tests([](const std::string&) { return std::make_unique<SlowSink>(); });
  ASSERT_GT(burner_->Prepare(), 0u);
  ASSERT_TRUE(build(dir_ / "out.iso"));
  EXPECT_FALSE(failed_);
  EXPECT_GT(most_queued, 0u);
  EXPECT_LE(most_queued, 2u << 20);
}

TEST_F(ImageBuildTest, AStaleErrorDoesNotFailTheNextBuild) {
  write_text_file(dir_ / "src/a.txt", "a");
  ASSERT_TRUE(burner_->InsertDir("\\", dir_ / "src", "*.*", true, false));
  ASSERT_GT(burner_->Prepare(), 0u);
  burner_->CDFiles.ErrorNumber = beErrorOpeningFile;  // an unread error of an earlier operation
  ASSERT_TRUE(build(dir_ / "out.iso"));
  EXPECT_FALSE(failed_);
}

}  // namespace
}  // namespace sorvin::burner

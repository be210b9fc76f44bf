/*
 * Tests FileStream's share rules, is_file_in_use, error texts, positioning and in-system copying.
 * Two helpers drive the share tests. try_open turns one open into a short answer.
 * with_open_in_child holds a first open in a forked child, so the same case table is checked
 * within one process and across two. Each share case rewrites the file, holds the first mode and
 * tries the second. It then tries the second again once the first is gone, which must succeed.
 */
#include "platform/fs/file_stream.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace sorvin {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Bounds both waits in with_open_in_child: the parent waiting for the child's status byte, and the
// child waiting for the parent to release it. A stuck side therefore costs at most this long
// rather than hanging the test.
constexpr int kChildTimeoutMs = 10000;

// Tries an open and reports "ok", "in use" or the error text.
std::string try_open(const std::string& path, uint16_t mode) {
  try {
    // The stream closes as the function returns, so a probe never leaves a claim on the file
    // behind it.
    FileStream stream = FileStream::open(path, mode);
    return "ok";
  } catch (const FileError& error) {
    // Share conflicts collapse to "in use" so the tables can compare plain strings; any other
    // failure returns the system's message, which OpenErrorsCarryTheSystemText checks word for
    // word.
    return error.in_use() ? "in use" : error.what();
  }
}

// Holds an open of `path` with `mode` in a child process while `probe` runs in this one.
// The child signals through a pipe once the file is open and waits (bounded) for the parent to finish.
std::string with_open_in_child(const std::string& path, uint16_t mode, const std::function<std::string()>& probe) {
  // ready carries one status byte from child to parent. done is never written: the parent closing
  // its write end is what ends the child's poll.
  int ready[2];
  int done[2];
  if (::pipe(ready) != 0 || ::pipe(done) != 0) return "pipe failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    ::close(done[1]);
    // Starts as 'f' so a child whose open throws still sends a byte. The parent then sees
    // something other than 'o' at once instead of waiting out the timeout.
    char status = 'f';
    try {
      // held stays open across the poll and closes only when the try block ends, after the parent
      // released the child or the timeout passed.
      FileStream held = FileStream::open(path, mode);
      status = 'o';
      (void)!::write(ready[1], &status, 1);
      pollfd wait_for_parent{done[0], POLLIN, 0};
      ::poll(&wait_for_parent, 1, kChildTimeoutMs);
    } catch (...) {
      (void)!::write(ready[1], &status, 1);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  std::string result;
  char status = 0;
  pollfd child_ready{ready[0], POLLIN, 0};
  // The probe runs only after an 'o' arrives in time. A timeout, a failed read or an 'f' all give
  // "child could not open", which no case expects, so the check fails visibly.
  if (::poll(&child_ready, 1, kChildTimeoutMs) == 1 && ::read(ready[0], &status, 1) == 1 && status == 'o') {
    result = probe();
  } else {
    result = "child could not open";
  }
  ::close(done[1]);  // releases the child
  ::close(ready[0]);
  // Reaping the child ensures its claim is gone before callers try the second mode again and
  // expect "ok".
  int wait_status = 0;
  ::waitpid(child, &wait_status, 0);
  return result;
}

// One row of the share table: the mode held first, the mode tried while it is held, and the
// try_open answer expected.
struct ShareCase {
  const char* name;
  uint16_t first;
  uint16_t second;
  const char* expected;
};

// Windows share rules: the second open needs its access shared by the first, and must share the first's access.
const ShareCase kShareCases[] = {
    {"two readers (mode 32)", fmOpenRead | fmShareDenyWrite, fmOpenRead | fmShareDenyWrite, "ok"},
    {"writer blocks reader", fmCreate, fmOpenRead | fmShareDenyWrite, "in use"},
    {"writer blocks share-all reader", fmCreate | fmShareDenyNone, fmOpenRead | fmShareDenyNone, "in use"},
    {"reader blocks creator", fmOpenRead | fmShareDenyWrite, fmCreate, "in use"},
    {"reader denies write access", fmOpenRead | fmShareDenyWrite, fmOpenReadWrite | fmShareDenyNone, "in use"},
    {"share-all reader admits writer", fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareDenyNone, "ok"},
    {"writer refuses deny-write reader", fmOpenReadWrite | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, "in use"},
    {"share-all reader admits deny-write reader", fmOpenRead | fmShareDenyNone, fmOpenRead | fmShareDenyWrite, "ok"},
    {"write-only admits deny-read reader", fmOpenWrite | fmShareDenyNone, fmOpenRead | fmShareDenyRead, "ok"},
    {"deny-read blocks reader", fmOpenRead | fmShareDenyRead, fmOpenRead | fmShareDenyNone, "in use"},
    {"exclusive blocks all", fmOpenRead | fmShareExclusive, fmOpenRead | fmShareDenyNone, "in use"},
    {"compat mode shares nothing", fmOpenRead | fmShareCompat, fmOpenRead | fmShareDenyNone, "in use"},
    {"two write-only sharers", fmOpenWrite | fmShareDenyNone, fmOpenWrite | fmShareDenyNone, "ok"},
    {"write-only deny-write pair", fmOpenWrite | fmShareDenyWrite, fmOpenWrite | fmShareDenyWrite, "in use"},
    {"exclusive test of IsFileInUse", fmOpenRead | fmShareDenyNone, fmOpenReadWrite | fmShareExclusive, "in use"},
};

TEST(FileStreamShare, SecondOpenInThisProcessFollowsTheShareRules) {
  TempDir dir;
  const std::string file = dir.file("a.wav");
  for (const ShareCase& c : kShareCases) {
    // Rewriting the file before each case keeps it present for first opens that do not create it,
    // whatever an earlier case did.
    write_text(file, "data");
    // Held in an optional so the first open can be closed mid-loop with reset rather than at the
    // end of the iteration.
    std::optional<FileStream> first(FileStream::open(file, c.first));
    EXPECT_EQ(try_open(file, c.second), c.expected) << c.name;
    first.reset();
    // Alone, the second mode must open, which shows the earlier refusal came from the held claim
    // and not from the mode itself.
    EXPECT_EQ(try_open(file, c.second), "ok") << c.name << " (after the first open closed)";
  }
}

TEST(FileStreamShare, SecondOpenInAnotherProcessFollowsTheShareRules) {
  TempDir dir;
  const std::string file = dir.file("a.wav");
  for (const ShareCase& c : kShareCases) {
    write_text(file, "data");
    // The child holds c.first while this process tries c.second, so claims must be seen across
    // processes, not only inside one.
    EXPECT_EQ(with_open_in_child(file, c.first, [&] { return try_open(file, c.second); }), c.expected) << c.name;
    EXPECT_EQ(try_open(file, c.second), "ok") << c.name << " (after the child ended)";
  }
}

TEST(FileStreamShare, CreateOfAFileInUseLeavesItUntouched) {
  TempDir dir;
  const std::string file = dir.file("keep.wav");
  write_text(file, "precious");
  {
    FileStream reader = FileStream::open(file, fmOpenRead | fmShareDenyWrite);
    // The refused fmCreate must be refused before truncating, which the read of "precious" below
    // confirms.
    EXPECT_EQ(try_open(file, fmCreate), "in use");
  }
  EXPECT_EQ(read_text(file), "precious");
  EXPECT_EQ(with_open_in_child(file, fmOpenRead | fmShareDenyWrite, [&] { return try_open(file, fmCreate); }),
            "in use");
  EXPECT_EQ(read_text(file), "precious");
  // With no holder left, fmCreate succeeds and empties the file.
  EXPECT_EQ(try_open(file, fmCreate), "ok");
  EXPECT_EQ(read_text(file), "");
}

// Moving a stream carries its claim along. After writer's scope ends, outer still holds the file,
// so even a share-all reader is refused until outer is reset.
TEST(FileStreamShare, MovedStreamKeepsItsClaim) {
  TempDir dir;
  const std::string file = dir.file("m.wav");
  std::optional<FileStream> outer;
  {
    FileStream writer = FileStream::open(file, fmCreate);
    outer.emplace(std::move(writer));
  }
  EXPECT_EQ(try_open(file, fmOpenRead | fmShareDenyNone), "in use");
  outer.reset();
  EXPECT_EQ(try_open(file, fmOpenRead | fmShareDenyNone), "ok");
}

// is_file_in_use answers as a read-write exclusive open would. A missing file is free, any holder
// (even a share-all reader, here or in a child) makes it in use, and a folder counts as in use.
TEST(FileInUse, AnswersAsTheExclusiveReadWriteTest) {
  TempDir dir;
  const std::string file = dir.file("x.wav");
  EXPECT_FALSE(is_file_in_use(file)) << "missing file";
  write_text(file, "x");
  EXPECT_FALSE(is_file_in_use(file));
  {
    FileStream reader = FileStream::open(file, fmOpenRead | fmShareDenyNone);
    EXPECT_TRUE(is_file_in_use(file));
  }
  EXPECT_FALSE(is_file_in_use(file));
  EXPECT_EQ(with_open_in_child(file, fmOpenRead | fmShareDenyWrite,
                               [&] { return std::string(is_file_in_use(file) ? "in use" : "free"); }),
            "in use");
  EXPECT_TRUE(is_file_in_use(dir.path().string())) << "a folder cannot be replaced";
}

TEST(FileStream, OpenErrorsCarryTheSystemText) {
  TempDir dir;
  EXPECT_EQ(try_open(dir.file("missing.wav"), fmOpenRead | fmShareDenyWrite), "No such file or directory");
  EXPECT_EQ(try_open(dir.file("no/folder.wav"), fmCreate), "No such file or directory");
  EXPECT_EQ(try_open(dir.path().string(), fmOpenRead), "Is a directory");
  write_text(dir.file("f"), "x");
  EXPECT_EQ(try_open(dir.file("f"), 3), "Invalid argument");
}

// Trace: 11 bytes written leave position and size at 11. Seek(-5, soEnd) gives 11-5=6. Read of 16
// returns only the 5 left. Seek(-3, soCurrent) from 11 gives 8. ReadBuffer throws where Read would
// return short.
TEST(FileStream, ReadWriteSeekAndSize) {
  TempDir dir;
  const std::string file = dir.file("s.bin");
  FileStream stream = FileStream::open(file, fmCreate);
  EXPECT_EQ(stream.Write("hello world", 11), 11u);
  EXPECT_EQ(stream.Position(), 11);
  EXPECT_EQ(stream.Size(), 11);
  EXPECT_EQ(stream.Seek(-5, SeekOrigin::soEnd), 6);
  char buffer[16] = {};
  EXPECT_EQ(stream.Read(buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(stream.Read(buffer, 1), 0u) << "end of file";
  EXPECT_EQ(stream.Seek(-3, SeekOrigin::soCurrent), 8);
  stream.SetPosition(0);
  stream.ReadBuffer(buffer, 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_THROW(stream.ReadBuffer(buffer, 16), FileError);
  EXPECT_THROW(stream.Seek(-1, SeekOrigin::soBeginning), FileError);
  stream.SetSize(4);
  EXPECT_EQ(stream.Size(), 4);
  stream.SetSize(20);
  EXPECT_EQ(stream.Size(), 20);
  stream.Flush();
  EXPECT_EQ(stream.file_name(), file);
  // SetSize(4) kept "hell"; SetSize(20) then added 20-4=16 zero bytes.
  EXPECT_EQ(read_text(file), std::string("hell") + std::string(16, '\0'));

  EXPECT_EQ(try_open(file, fmOpenRead | fmShareDenyNone), "in use") << "fmCreate shares nothing";
}

// The in-system copy goes from the source's position to the target's, moves both, stops at the end of the
// source, and answers 0 without moving anything where the system cannot copy (here: into /dev/null).
TEST(FileStream, CopyToCopiesBetweenPositionsAndAnswersZeroWhereItCannot) {
  TempDir dir;
  std::string bytes;
  // Byte values vary with position so a copy taken from the wrong offset would not match, and
  // 70000 exceeds one 65536-byte request, forcing a second partial copy.
  for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 13 + i / 251);
  write_text(dir.file("source"), bytes);
  FileStream source = FileStream::open(dir.file("source"), fmOpenRead | fmShareDenyWrite);
  FileStream target = FileStream::open(dir.file("target"), fmCreate);
  target.Write("head", 4);
  source.SetPosition(100);
  EXPECT_EQ(source.CopyTo(target, 65536), 65536u);
  EXPECT_EQ(source.Position(), 100 + 65536);
  EXPECT_EQ(target.Position(), 4 + 65536);
  // The remainder is 70000-100-65536 = 4364 bytes.
  EXPECT_EQ(source.CopyTo(target, 65536), 70000u - 100 - 65536) << "the rest, up to the end of the source";
  EXPECT_EQ(source.CopyTo(target, 10), 0u) << "at the end";
  // The target keeps its "head" prefix, followed by every source byte from offset 100 to the end.
  EXPECT_EQ(read_text(dir.file("target")), "head" + bytes.substr(100));

  FileStream null_device = FileStream::open("/dev/null", fmOpenWrite | fmShareDenyNone);
  source.SetPosition(0);
  EXPECT_EQ(source.CopyTo(null_device, 100), 0u);
  EXPECT_EQ(source.Position(), 0);
}

}  // namespace
}  // namespace sorvin

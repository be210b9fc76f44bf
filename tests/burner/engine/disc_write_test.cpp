// Burning layouts and image files to every medium of the emulated recorder, the refusals, the failure
// reports and the close of each medium.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "burner/engine/cache_thread.h"
#include "burner/engine/drive_commands.h"
#include "disc_job_support.h"
#include "platform/scsi/scsi_transport.h"

namespace sorvin::burner {
namespace {

namespace fs = std::filesystem;
using testing::compare_with_xorriso;
using testing::EngineJob;
using testing::make_awkward_tree;
using testing::read_file;
using testing::TempDir;
using testing::VirtualDrives;

struct MediumCase {
  const char* name;
  TMedium after;         // what the drive reports once written (a DVD-RW is formatted to restricted overwrite)
  int sessions_after;    // SessionsOnDisc after an appendable burn
  bool appendable_after; // disc status stays "incomplete"
};

const MediumCase kMedia[] = {
    {"mtCDR", mtCDR, 1, true},          {"mtCDRW", mtCDRW, 1, true},        {"mtDVDR", mtDVDR, 1, true},
    {"mtDVDRW", mtDVDRWRO, 1, false},   {"mtDVDPLUSR", mtDVDPLUSR, 1, true}, {"mtDVDPLUSRDL", mtDVDPLUSRDL, 1, true},
    {"mtDVDPLUSRW", mtDVDPLUSRW, 1, false}, {"mtDVDRAM", mtDVDRAM, 1, false}, {"mtBDR", mtBDRSR, 1, true},
    {"mtBDRE", mtBDRE, 1, false},
};

std::uint8_t disc_status(TDiscBurner& burner) {
  std::array<std::uint8_t, 64> info{};
  std::lock_guard lock(burner.Device.CommandLock);
  ReadDiscInformation(burner.Device, info.data(), 64);
  return info[2] & 3;
}

TEST(DiscWrite, EveryMediumTakesTheLayoutAndAnImageFileAndReadersListThemEqual) {
  TempDir dir;
  make_awkward_tree(dir / "src");
  std::vector<std::string> names;
  for (const auto& m : kMedia) names.push_back(m.name), names.push_back(m.name);
  VirtualDrives drives(names);

  // The image file: built once by the engine, with a partial sector appended (burnt zero-padded).
  const std::string image = dir / "tree.iso";
  {
    EngineJob job;
    ASSERT_TRUE(job.layout({dir / "src"}));
    ASSERT_TRUE(job.burner().BuildISOImage(image));
    ASSERT_FALSE(job.wait_write());
  }
  std::vector<std::uint8_t> image_bytes = read_file(image);
  image_bytes.insert(image_bytes.end(), {1, 2, 3, 4, 5});
  std::ofstream(image, std::ios::binary | std::ios::app).write("\x01\x02\x03\x04\x05", 5);

  for (std::size_t i = 0; i < std::size(kMedia); ++i) {
    const MediumCase& medium = kMedia[i];
    SCOPED_TRACE(medium.name);
    {
      EngineJob job;
      ASSERT_TRUE(job.select(static_cast<std::uint8_t>(2 * i)));
      ASSERT_TRUE(job.layout({dir / "src"}));
      ASSERT_TRUE(job.burner().Burn()) << job.burner().ErrorString();
      int events = 0;
      ASSERT_FALSE(job.wait_write(&events)) << job.burner().ErrorString();
      EXPECT_EQ(events, 1);
      EXPECT_EQ(job.burner().ComponentStatus(), bsReady);
      EXPECT_EQ(job.burner().BlocksWritten(), job.burner().ImageSize());
      EXPECT_EQ(job.burner().DiscIs(), medium.after);
      EXPECT_EQ(job.burner().SessionsOnDisc(), medium.sessions_after);
      EXPECT_EQ(disc_status(job.burner()) != 2, medium.appendable_after);
    }
    EXPECT_EQ(compare_with_xorriso(drives.data(2 * i), 0, dir / "src", dir / (std::string("x-") + medium.name)), "");
    {
      EngineJob job;
      ASSERT_TRUE(job.select(static_cast<std::uint8_t>(2 * i + 1)));
      ASSERT_TRUE(job.burner().BurnISOImage(image)) << job.burner().ErrorString();
      ASSERT_FALSE(job.wait_write()) << job.burner().ErrorString();
    }
    std::vector<std::uint8_t> disc = read_file(drives.data(2 * i + 1));
    ASSERT_GE(disc.size(), image_bytes.size());
    EXPECT_TRUE(std::equal(image_bytes.begin(), image_bytes.end(), disc.begin())) << "the image as it was";
    const std::size_t padded = (image_bytes.size() + 2047) / 2048 * 2048;
    EXPECT_TRUE(std::all_of(disc.begin() + static_cast<std::ptrdiff_t>(image_bytes.size()),
                            disc.begin() + static_cast<std::ptrdiff_t>(std::min(padded, disc.size())),
                            [](std::uint8_t b) { return b == 0; }))
        << "the last sector zero-padded";
    EXPECT_GE(disc.size(), padded);
  }
}

TEST(DiscWrite, FinalizeDiscClosesEveryWriteOnceAndSequentialMedium) {
  TempDir dir;
  testing::write_text_file(dir / "a.txt", "a");
  const std::vector<std::string> media = {"mtCDR", "mtCDRW", "mtDVDR", "mtDVDPLUSR", "mtDVDPLUSRDL", "mtBDR"};
  VirtualDrives drives(media);
  for (std::size_t i = 0; i < media.size(); ++i) {
    SCOPED_TRACE(media[i]);
    EngineJob job;
    ASSERT_TRUE(job.select(static_cast<std::uint8_t>(i)));
    job.burner().SetFinalizeDisc(true);
    ASSERT_TRUE(job.layout({dir / "a.txt"}));
    ASSERT_TRUE(job.burner().Burn());
    ASSERT_FALSE(job.wait_write()) << job.burner().ErrorString();
    EXPECT_EQ(disc_status(job.burner()), 2) << "complete";
    EXPECT_FALSE(job.burner().Writable());
    EXPECT_NE(drives.layout_text(i).find("finalized=1"), std::string::npos);
  }
}

TEST(DiscWrite, TestWriteChangesNothing) {
  TempDir dir;
  testing::write_text_file(dir / "a.txt", "a");
  VirtualDrives drives({"mtCDR", "mtDVDR", "mtDVDPLUSR"});
  for (std::uint8_t i = 0; i < 3; ++i) {
    EngineJob job;
    ASSERT_TRUE(job.select(i));
    job.burner().SetTestWrite(true);
    ASSERT_TRUE(job.layout({dir / "a.txt"}));
    ASSERT_TRUE(job.burner().Burn());
    ASSERT_FALSE(job.wait_write()) << job.burner().ErrorString();
    EXPECT_EQ(job.burner().SessionsOnDisc(), 0);
    EXPECT_EQ(disc_status(job.burner()), 0) << "still blank";
    EXPECT_EQ(fs::file_size(drives.data(i)), 0u);
  }
}

// A drive that takes the test-write bit when the burn starts but refuses it when the write thread sets the
// write parameters again would write for real: the write thread sends no block and the test write fails.
TEST(DiscWrite, ATestWriteTheDriveRefusesOnTheWriteThreadSendsNoBlock) {
  // Passes every command to the drive but for a test-write MODE SELECT sent off the starting thread, which
  // it refuses (invalid field in parameter list); counts the WRITE (10) commands.
  class RefusedOnTheWriteThread final : public scsi::ScsiTransport {
   public:
    explicit RefusedOnTheWriteThread(scsi::ScsiTransport& drive) : drive_(drive) {}
    std::atomic<int> writes{0};
    scsi::ScsiReply execute(scsi::ScsiRequest& request) override {
      if (request.cdb[0] == 0x2A) ++writes;
      if (request.cdb[0] == 0x55 && std::this_thread::get_id() != starter_ && test_write_page(request.data)) {
        scsi::ScsiReply reply;
        reply.status = scsi::kStatusCheckCondition;
        reply.sense[0] = 0x70;
        reply.sense[2] = 0x05;
        reply.sense[12] = 0x26;
        return reply;
      }
      return drive_.execute(request);
    }

   private:
    static bool test_write_page(std::span<const std::uint8_t> list) {
      if (list.size() < 8) return false;
      const std::size_t page = 8 + (static_cast<std::size_t>(list[6]) << 8 | list[7]);
      return page + 2 < list.size() && (list[page] & 0x3F) == 0x05 && (list[page + 2] & 0x10) != 0;
    }
    scsi::ScsiTransport& drive_;
    const std::thread::id starter_ = std::this_thread::get_id();
  };
  TempDir dir;
  testing::write_text_file(dir / "a.txt", "a");
  VirtualDrives drives({"mtCDR"});
  EngineJob job;
  ASSERT_TRUE(job.select(0));
  job.burner().SetTestWrite(true);
  ASSERT_TRUE(job.layout({dir / "a.txt"}));
  RefusedOnTheWriteThread drive(*job.burner().Device.transport);
  job.burner().Device.transport = &drive;
  ASSERT_TRUE(job.burner().Burn()) << job.burner().ErrorString();
  EXPECT_TRUE(job.wait_write());
  EXPECT_EQ(job.burner().ErrorString(),
            "The drive cannot test-write (it refuses the write parameters with the test-write bit; sense 26/00: "
            "invalid field in parameter list)");
  EXPECT_EQ(drive.writes.load(), 0);
  EXPECT_EQ(job.burner().ComponentStatus(), bsReady);
  EXPECT_EQ(job.burner().SessionsOnDisc(), 0);
  EXPECT_EQ(fs::file_size(drives.data(0)), 0u);
}

TEST(DiscWrite, BurnWithoutPreparedLayoutOrDriveIsRefused) {
  VirtualDrives drives({"mtCDR"});
  EngineJob job;
  EXPECT_FALSE(job.burner().Burn());
  EXPECT_EQ(job.burner().ErrorNumber(), beDataNotPrepared);
  ASSERT_TRUE(job.select(0));
  EXPECT_FALSE(job.burner().Burn()) << "nothing prepared";
  EXPECT_EQ(job.burner().ErrorNumber(), beDataNotPrepared);
}

struct FaultCase {
  const char* medium;
  const char* faults;
  const char* error;  // ErrorString after the failed burn (empty: any "Hardware Error")
};

TEST(DiscWrite, FaultsEndEveryBurnInBoundedTimeAsAFailure) {
  TempDir dir;
  make_awkward_tree(dir / "src");
  const FaultCase cases[] = {
      {"mtCDR", "background_polls=2\nwrite_error_lba=40\n", "Hardware Error 3072 (sense 0C/00: write error at block 40)"},
      {"mtDVDPLUSR", "write_error_lba=0\n", "Hardware Error 3072 (sense 0C/00: write error at block 0)"},
      {"mtDVDR", "remove_medium_after=60\n", "Hardware Error 14849 (sense 3A/01: medium not present, tray closed)"},
      {"mtCDRW", "background_polls=100000\n", ""},  // the close never ends
      {"mtDVDPLUSRW", "background_polls=100000\n", ""},  // the format never ends
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].faults);
    VirtualDrives drives({cases[i].medium}, cases[i].faults);
    EngineJob job;
    ASSERT_TRUE(job.select(0));
    ASSERT_TRUE(job.layout({dir / "src"}));
    if (!job.burner().Burn()) {
      EXPECT_NE(job.burner().ErrorString(), "Unknown/No Error!");
      continue;
    }
    EXPECT_TRUE(job.wait_write());
    const std::string error = job.burner().ErrorString();
    if (*cases[i].error) {
      EXPECT_EQ(error, cases[i].error);
    } else {
      EXPECT_EQ(error.rfind("Hardware Error ", 0), 0u) << error;
    }
    EXPECT_EQ(job.burner().ComponentStatus(), bsReady);
  }
}

TEST(DiscWrite, AbortMidWriteClosesTheDiscAndReportsAbortedByUser) {
  TempDir dir;
  testing::write_pattern_file(dir / "big.bin", 8u << 20);
  VirtualDrives drives({"mtCDR"}, "command_delay_ms=2\n");
  EngineJob job;
  ASSERT_TRUE(job.select(0));
  ASSERT_TRUE(job.layout({dir / "big.bin"}));
  // A cache that holds the whole image: the cache thread never waits for room (nor drops to the idle
  // priority of a full queue), so it is done with the file long before the drive is.
  job.burner().SetCacheSize(16);
  int events = 0;
  bool failed = false;
  job.burner().OnWriteDone = [&](void*, std::uint8_t, bool write_failed) {
    ++events;
    failed = write_failed;
  };
  ASSERT_TRUE(job.burner().Burn());
  // The abort comes once every byte of the file is in the queue or on the disc (the producer has ended): an
  // abort noticed while the file is still read would read as data not prepared.
  const auto produced = [&] { return job.burner().CDFiles.CacheThreadTerminated.load(); };
  for (int i = 0; i < 30000 && (job.burner().BlocksWritten() <= 64 || !produced()) && events == 0; ++i) {
    job.loop().run_until([] { return false; }, std::chrono::milliseconds(1));
  }
  const std::uint32_t aborted_at = job.burner().BlocksWritten();
  job.burner().AbortOperation();
  job.loop().run_until([&] { return events > 0; }, std::chrono::seconds(60));
  job.loop().run_until([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(failed);
  EXPECT_EQ(job.burner().ErrorString(), "Aborted by user");
  EXPECT_GT(aborted_at, 0u);
  EXPECT_LT(job.burner().BlocksWritten(), job.burner().ImageSize());
  EXPECT_NE(drives.layout_text(0).find("closed_sessions=1"), std::string::npos) << "the session was closed";
}

// Once the writer takes from the queue the producer yields as the queue fills; before (the queue not yet
// primed, the start waiting on it) it reads at the highest priority until the queue is full.
TEST(DiscWrite, ProducerPriorityFollowsTheQueueFillLevelOnceThereIsAWriter) {
  struct Case {
    std::int32_t queued;
    bool primed;
    TThreadPriority priority;
  } cases[] = {
      {0, true, tpHighest},  {7, true, tpHighest},   {8, true, tpNormal},   {15, true, tpNormal},
      {16, true, tpLowest},  {30, true, tpLowest},   {31, true, tpIdle},    {0, false, tpHighest},
      {8, false, tpHighest}, {16, false, tpHighest}, {30, false, tpHighest}, {31, false, tpIdle},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(producer_priority(c.queued, 32, c.primed), c.priority) << c.queued << (c.primed ? " primed" : "");  // 2 MiB
  }
}

// The nice value of the thread of this process named `name`; 1000 when there is none.
int nice_of_thread_named(const std::string& name) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string text;
    std::getline(comm, text);
    if (text != name) continue;
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(std::stoi(task.path().filename().string())));
    if (errno == 0) return nice;
  }
  return 1000;
}

// A slow drive fills the 2 MiB queue: the producer runs at the fill level's priority as far as it may
// come back from it (without that right it stays below normal), and the write thread below normal.
TEST(DiscWrite, CacheAndWriteThreadsRunAtTheirPriorities) {
  VirtualDrives drives({"mtCDR"}, "command_delay_ms=1\n");
  EngineJob job;
  ASSERT_TRUE(job.select(0));
  std::mutex mutex;
  std::set<int> producer_nices, writer_nices;
  FindData fd;
  fd.cFileName = u"data.bin";
  fd.nFileSize = 8u << 20;
  ASSERT_TRUE(job.burner().InsertMemoryFile("\\", fd, [&](void*, TFileEntry*, std::uint32_t, void* buffer, std::uint32_t& size) {
    std::memset(buffer, 0x5A, size);
    std::lock_guard lock(mutex);
    producer_nices.insert(::getpriority(PRIO_PROCESS, static_cast<id_t>(current_thread_id())));
    writer_nices.insert(nice_of_thread_named("sorvin-write"));
  }));
  job.burner().SetCacheSize(2);
  ASSERT_GT(job.burner().Prepare(), 0u);
  ASSERT_TRUE(job.burner().Burn());
  EXPECT_FALSE(job.wait_write());
  std::lock_guard lock(mutex);
  writer_nices.erase(1000);  // pieces read before the write thread started
  EXPECT_EQ(writer_nices, std::set<int>{thread_nice_value(tpLower)});
  if (can_return_to_priority(tpHighest)) {
    EXPECT_TRUE(producer_nices.count(thread_nice_value(tpHighest))) << "an empty queue";
    EXPECT_TRUE(producer_nices.count(thread_nice_value(tpIdle))) << "a full queue";
  } else {
    EXPECT_EQ(producer_nices, std::set<int>{thread_nice_value(tpLower)});
  }
}

}  // namespace
}  // namespace sorvin::burner

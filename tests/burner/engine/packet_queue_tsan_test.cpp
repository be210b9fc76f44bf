// The packet queue and the two threads of an image build, also run under ThreadSanitizer.

#include "burner/engine/packet_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "burner/engine/cache_thread.h"
#include "burner/engine/disc_burner.h"
#include "platform/exec/main_executor.h"
#include "test_support.h"

namespace sorvin::burner {
namespace {

using namespace std::chrono_literals;

PacketHandle packet_with(PacketQueue& queue, std::int32_t id) {
  PacketHandle packet = queue.acquire();
  if (!packet) return packet;
  packet->Size = kPacketBytes;
  packet->FileId = id;
  packet->Buffer[0] = static_cast<std::uint8_t>(id);
  return packet;
}

TEST(PacketQueue, CapacityFollowsTheCacheSize) {
  EXPECT_EQ(PacketQueue(2u << 20).MaxPackets(), 32);
  EXPECT_EQ(PacketQueue(1u << 20).MaxPackets(), 32);  // never below 2 MiB
  EXPECT_EQ(PacketQueue(32u << 20).MaxPackets(), 512);
  EXPECT_EQ(PacketQueue(4000u << 20).MaxPackets(), kMaxPacketSlots);
}

TEST(PacketQueue, DeliversEveryPacketInOrderAcrossThreads) {
  PacketQueue queue(2u << 20);
  constexpr int kPackets = 2000;
  std::jthread producer([&] {
    for (int i = 0; i < kPackets; ++i) ASSERT_TRUE(queue.push(packet_with(queue, i)));
    queue.finish();
  });
  int expected = 0;
  while (auto packet = queue.take()) {
    ASSERT_EQ(packet->FileId, expected);
    ASSERT_EQ(packet->Buffer[0], static_cast<std::uint8_t>(expected));
    ++expected;
  }
  EXPECT_EQ(expected, kPackets);
  EXPECT_TRUE(queue.Finished());
  EXPECT_EQ(queue.PacketCount(), 0);
  EXPECT_EQ(queue.BytesAvailable(), 0);
}

TEST(PacketQueue, AFullQueueHolds31PacketsOf2MiBAndLetsTheWriterStart) {
  PacketQueue queue(2u << 20);
  std::atomic<int> pushed{0};
  std::jthread producer([&] {
    while (queue.push(packet_with(queue, pushed))) ++pushed;
  });
  ASSERT_TRUE(queue.wait_can_start(10s));
  EXPECT_TRUE(queue.CanStart());
  EXPECT_EQ(queue.PacketCount(), 31);  // the producer fills the 32nd packet while it waits
  EXPECT_EQ(pushed.load(), 31);
  auto first = queue.take();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->FileId, 0);
  queue.stop();  // wakes the waiting producer: its push answers false
  producer.join();
  EXPECT_GE(pushed.load(), 31);
  EXPECT_EQ(queue.PacketCount(), 0);
  EXPECT_EQ(queue.take(), nullptr);
}

// Packets come from a pool and go back to it: every packet arrives once, in order, and keeps its bytes while
// the writer holds it (a packet handed out again before the writer let go of it would be overwritten here,
// and ThreadSanitizer would see the race); the pool never grows past the cache.
TEST(PacketPool, NoPacketIsLostReorderedOrReusedWhileTheWriterHoldsIt) {
  PacketQueue queue(2u << 20);
  constexpr int kPackets = 1500;
  const auto stamp = [](std::uint8_t* buffer, int id) {
    std::memset(buffer, id & 0xFF, kPacketBytes);
    std::memcpy(buffer, &id, sizeof id);
    std::memcpy(buffer + kPacketBytes - sizeof id, &id, sizeof id);
  };
  const auto stamped = [](const std::uint8_t* buffer, int id) {
    int head = 0, tail = 0;
    std::memcpy(&head, buffer, sizeof id);
    std::memcpy(&tail, buffer + kPacketBytes - sizeof id, sizeof id);
    return head == id && tail == id && buffer[kPacketBytes / 2] == (id & 0xFF);
  };
  std::jthread producer([&] {
    for (int i = 0; i < kPackets; ++i) {
      PacketHandle packet = queue.acquire();
      ASSERT_TRUE(packet);
      stamp(packet->Buffer, i);
      packet->Size = kPacketBytes;
      packet->FileId = i;
      ASSERT_TRUE(queue.push(std::move(packet)));
    }
    queue.finish();
  });
  std::set<const std::uint8_t*> buffers;
  int expected = 0;
  while (PacketHandle packet = queue.take()) {
    ASSERT_EQ(packet->FileId, expected);
    ASSERT_TRUE(stamped(packet->Buffer, expected)) << "packet " << expected << " changed before it was written";
    buffers.insert(packet->Buffer);
    // A slow write now and then, so the producer catches up and waits for packets to come back.
    if (expected % 97 == 0) std::this_thread::sleep_for(200us);
    ASSERT_TRUE(stamped(packet->Buffer, expected)) << "packet " << expected << " was reused while held";
    ++expected;
  }
  EXPECT_EQ(expected, kPackets);
  EXPECT_LE(buffers.size(), static_cast<std::size_t>(queue.MaxPackets()) + 1);
}

// The producer of a full queue goes on once a quarter of it is written, not at every packet taken: the two
// threads then trade packets in batches.
TEST(PacketQueue, AFullQueueGoesOnOnlyOnceItHasDrainedToItsResumeLevel) {
  PacketQueue queue(2u << 20);
  ASSERT_EQ(queue.ResumeLevel(), 23);
  std::atomic<int> pushed{0};
  std::jthread producer([&] {
    while (queue.push(packet_with(queue, pushed))) ++pushed;
  });
  ASSERT_TRUE(queue.wait_can_start(10s));
  for (auto end = std::chrono::steady_clock::now() + 10s; pushed.load() < 31 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(pushed.load(), 31);  // the 32nd push waits
  for (int taken = 1; taken <= 7; ++taken) {
    ASSERT_TRUE(queue.take());
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(pushed.load(), 31) << "the producer went on after " << taken << " packets were written";
  }
  ASSERT_TRUE(queue.take());  // 23 queued: the resume level
  for (auto end = std::chrono::steady_clock::now() + 10s; pushed.load() < 39 && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(pushed.load(), 39) << "the producer fills the queue again";
  EXPECT_EQ(queue.PacketCount(), 31);
  queue.stop();
}

// stop() ends every wait: the producer's for a packet of the pool (the writer holds them all) and the
// writer's for a queued packet, at the same time.
TEST(PacketQueue, StopWakesAProducerWaitingForAPacketAndAConsumerWaitingForOne) {
  PacketQueue queue(2u << 20);
  const int pool = queue.MaxPackets() + 1;
  std::atomic<int> held{0};
  std::promise<bool> producer_ended, consumer_ended;
  std::jthread producer([&] {
    int i = 0;
    while (queue.push(packet_with(queue, i))) ++i;
    producer_ended.set_value(true);
  });
  std::jthread consumer([&] {
    std::vector<PacketHandle> kept;  // a writer that never lets go
    while (PacketHandle packet = queue.take()) {
      kept.push_back(std::move(packet));
      ++held;
    }
    consumer_ended.set_value(kept.size() == static_cast<std::size_t>(pool));
  });
  for (auto end = std::chrono::steady_clock::now() + 10s; held.load() < pool && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(held.load(), pool);
  std::this_thread::sleep_for(20ms);  // both are waiting now
  queue.stop();
  auto producer_result = producer_ended.get_future();
  auto consumer_result = consumer_ended.get_future();
  ASSERT_EQ(producer_result.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(consumer_result.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(producer_result.get());
  EXPECT_TRUE(consumer_result.get());
}

TEST(PacketQueue, StopWakesAWaitingConsumer) {
  PacketQueue queue(2u << 20);
  std::promise<bool> got_null;
  std::jthread consumer([&] { got_null.set_value(queue.take() == nullptr); });
  std::this_thread::sleep_for(20ms);
  queue.stop();
  auto result = got_null.get_future();
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

TEST(CacheThreadImageFile, AnImageFileIsQueuedInWholePacketsAndTheRest) {
  testing::TempDir dir;
  testing::write_pattern_file(dir / "image.iso", 100000, 7);
  const auto expected = testing::pattern_bytes(100000, 7);
  TCDFiles files;
  PacketQueue queue(2u << 20);
  TCacheThread cache(files, dir / "image.iso", queue);
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint8_t> streamed;
  while (auto packet = queue.take()) {
    sizes.push_back(packet->Size);
    streamed.insert(streamed.end(), packet->Buffer, packet->Buffer + packet->Size);
  }
  cache.join();
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{65536, 34464}));
  EXPECT_EQ(streamed, expected);
  EXPECT_EQ(files.TotalImageSize.load(), 49u);  // 100000 bytes in whole sectors
  EXPECT_EQ(files.ErrorNumber.load(), beNoError);
  EXPECT_TRUE(files.CacheThreadTerminated.load());

  TCDFiles missing;
  PacketQueue empty(2u << 20);
  TCacheThread none(missing, dir / "gone.iso", empty);
  EXPECT_EQ(empty.take(), nullptr);
  none.join();
  EXPECT_EQ(missing.ErrorNumber.load(), beErrorOpeningFile);
  EXPECT_EQ(missing.file_name(), dir / "gone.iso");
  EXPECT_TRUE(missing.Aborted.load());
}

// The whole pipeline on its threads, with and without an abort.
TEST(ImageBuildThreads, BuildAndAbortRaceFree) {
  testing::TempDir dir;
  for (int i = 0; i < 20; ++i) testing::write_pattern_file(dir / ("src/f" + std::to_string(i)), 30000 * i + 1, i);
  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "abort" : "complete");
    LoopExecutor loop;
    install_main_executor(&loop);
    {
      TDiscBurner burner(&loop);
      burner.SetCacheSize(2);
      burner.SetUDFBridge(true);
      ASSERT_TRUE(burner.InsertDir("\\", dir / "src", "*.*", true, false));
      FindData slow;
      slow.cFileName = u"slow.bin";
      slow.nFileSize = 16u << 20;  // 256 pieces of a slow source: the abort lands while the job runs
      ASSERT_TRUE(burner.InsertMemoryFile("\\", slow, [](void*, TFileEntry*, std::uint32_t, void*, std::uint32_t&) {
        std::this_thread::sleep_for(200us);
      }));
      ASSERT_GT(burner.Prepare(), 0u);
      bool done = false;
      bool failed = false;
      burner.OnWriteDone = [&](void*, std::uint8_t, bool f) {
        done = true;
        failed = f;
      };
      ASSERT_TRUE(burner.BuildISOImage(dir / "out.iso"));
      // Progress polls from the main thread while the workers run.
      (void)burner.CachePosition();
      (void)burner.BlocksWritten();
      (void)burner.ComponentStatus();
      if (abort) burner.AbortOperation();
      ASSERT_TRUE(loop.run_until([&] { return done; }, 60s));
      EXPECT_EQ(failed, abort);
      EXPECT_FALSE(burner.job_running());
    }
    install_main_executor(nullptr);
  }
}

}  // namespace
}  // namespace sorvin::burner

namespace sorvin::burner {
namespace {

// The abort that reaches StartBurn while it waits for the primed queue comes from another thread.
TEST(ImageBuildThreads, AbortFromAnotherThreadWhileTheStartWaits) {
  LoopExecutor loop;
  install_main_executor(&loop);
  {
    TDiscBurner burner(&loop);
    FindData fd;
    fd.cFileName = u"big.bin";
    fd.nFileSize = 64u << 20;
    TDiscBurner* target = &burner;
    bool aborted = false;  // cache thread only
    ASSERT_TRUE(burner.InsertMemoryFile("\\", fd, [target, &aborted](void*, TFileEntry*, std::uint32_t position, void*, std::uint32_t&) {
      // Well inside the first fill of the queue (2 MiB for an image file), so the start is still waiting.
      if (position >= (1u << 20) && !aborted) {
        aborted = true;
        target->AbortOperation();
      }
    }));
    ASSERT_GT(burner.Prepare(), 0u);
    int done = 0;
    burner.OnWriteDone = [&](void*, std::uint8_t, bool failed) {
      ++done;
      EXPECT_TRUE(failed);
    };
    testing::TempDir dir;
    EXPECT_FALSE(burner.BuildISOImage(dir / "never.iso"));
    ASSERT_TRUE(loop.run_until([&] { return done > 0; }, 30s));
    loop.run_pending();
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(burner.job_running());
  }
  install_main_executor(nullptr);
}

}  // namespace
}  // namespace sorvin::burner

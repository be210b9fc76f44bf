/*
 * Tests of the burner component: its constructor values and setters, the texts made from each
 * engine number and drive sense code, how reading an error consumes it, how invalid ids are
 * answered, and how done events reach their handlers. The fixture installs a LoopExecutor as the
 * main executor for each test and removes it afterwards. Messages posted from worker threads
 * therefore wait in that loop until a test pumps it with run_until or run_pending. Most burners
 * are built with the fixture as owner; one built with no owner raises its done event on the worker
 * itself.
 */
#include "burner/engine/disc_burner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "burner/engine/engine_errors.h"
#include "platform/exec/main_executor.h"
#include "test_support.h"

namespace sorvin::burner {
namespace {

using testing::TempDir;
using testing::write_pattern_file;
using testing::write_text_file;

class DiscBurnerTest : public ::testing::Test {
 protected:
  // The executor is installed before any burner is built, so messages the burner posts have a loop
  // to land in; TearDown uninstalls it before loop_ itself is destroyed.
  void SetUp() override { install_main_executor(&loop_); }
  void TearDown() override { install_main_executor(nullptr); }

  // Pumps the loop until done answers true, giving up after 30 seconds; false means it timed out,
  // so callers wrap it in ASSERT_TRUE.
  bool pump_until(const std::function<bool()>& done) { return loop_.run_until(done, std::chrono::seconds(30)); }

  LoopExecutor loop_;
};

// The constructor turns BurnProof and Joliet on, sets a 32 MiB cache and leaves the tree with one
// directory, the root.
TEST_F(DiscBurnerTest, ConstructorValuesDifferFromTheDeclaredDefaults) {
  TDiscBurner burner(this);
  EXPECT_TRUE(burner.BurnProof());
  EXPECT_FALSE(burner.TestWrite());
  EXPECT_FALSE(burner.FinalizeDisc());
  EXPECT_FALSE(burner.ReplaceFile());
  EXPECT_EQ(burner.CacheSize(), 32u);
  EXPECT_TRUE(burner.JolietFileSystem());
  EXPECT_FALSE(burner.UDFBridge());
  EXPECT_EQ(burner.ComponentStatus(), bsReady);
  EXPECT_EQ(burner.FileCount(), 0u);
  EXPECT_EQ(burner.DirCount(), 1u);
  EXPECT_FALSE(burner.Version().empty());
  // A cache size of 1 is raised to 2, the smallest value taken.
  burner.SetCacheSize(1);
  EXPECT_EQ(burner.CacheSize(), 2u);
  burner.SetCacheSize(64);
  // CacheSize is given in MiB while the file layer keeps bytes: 64 × 1048576 = 67108864.
  EXPECT_EQ(burner.CDFiles.CacheSize, 64u * 1048576u);
}

// error_text and error_text_w build the narrow and wide text from a number, a file name and a
// reason, and an empty file name leaves the name part out. A number with no text of its own, such
// as 12293, reads as a hardware error with the number in decimal.
TEST(EngineErrors, TextsOfEveryNumber) {
  struct Row {
    std::uint32_t number;
    const char* file;
    std::string text;
    std::u16string wide;
  };
  const Row rows[] = {
      {beNoError, "", "Unknown/No Error!", u"Unknown/No Error!"},
      {beDataNotPrepared, "", "Data not prepared ", u"Data not prepared"},
      {beErrorOpeningFile, "/a/b.wav", "Error opening file \\/a/b.wav\\", u"Error opening file \\'/a/b.wav\\'"},
      {beErrorOpeningFile, "", "Error opening file", u"Error opening file"},
      {beErrorCreatingFile, "/x.iso", "Error creating file \\/x.iso\\", u"Error creating file \\'/x.iso\\'"},
      {beErrorCreatingFile, "", "Error creating file", u"Error creating file"},
      {beAbortedByUser, "", "Aborted by user", u"Aborted by user"},
      {12293, "", "Hardware Error 12293", u"Hardware Error \\'12293"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(error_text(row.number, row.file, ""), row.text) << row.number;
    EXPECT_EQ(error_text_w(row.number, row.file, ""), row.wide) << row.number;
  }
  // A drive error says what its sense means, and the block when the drive names one.
  EXPECT_EQ(error_text(ErrorReport{.number = 0x0C00, .block = 40}),
            "Hardware Error 3072 (sense 0C/00: write error at block 40)");
  EXPECT_EQ(error_text_w(ErrorReport{.number = 0x0C00, .block = 40}),
            u"Hardware Error \\'3072 (sense 0C/00: write error at block 40)");
  // With no block the text gives only the meaning of the sense.
  EXPECT_EQ(error_text(ErrorReport{.number = 0x3A01}), "Hardware Error 14849 (sense 3A/01: medium not present, tray closed)");
  // A known first byte with an unknown second byte still names the first byte's class.
  EXPECT_EQ(error_text(ErrorReport{.number = 0x0C42}),
            "Hardware Error 3138 (sense 0C/42: write error, qualifier not known here)");
  EXPECT_EQ(error_text(ErrorReport{.number = 0x8F01}), "Hardware Error 36609 (sense 8F/01: a condition this program does not know)");
  // Data not prepared keeps its closing blank and gives its reason after it.
  EXPECT_EQ(error_text(ErrorReport{.number = beDataNotPrepared, .reason = "the disc layout was not prepared"}),
            "Data not prepared (the disc layout was not prepared)");
  // Why a file could not be made follows the text in words.
  EXPECT_EQ(error_text(beErrorCreatingFile, "/x.iso", "No space left on device"),
            "Error creating file \\/x.iso\\ (No space left on device)");
  EXPECT_EQ(error_text_w(beErrorCreatingFile, "/x.iso", "No space left on device"),
            u"Error creating file \\'/x.iso\\' (No space left on device)");
}

// plain_error_text joins step, path and reason with a colon, and the step picks the verb rather
// than the number: a creating-file number at the Write step reads "writing". A missing reason
// becomes "no reason was recorded". Hardware and abort texts match error_text.
TEST(EngineErrors, PlainTextsNameThePathTheStepAndAlwaysAReason) {
  const struct {
    ErrorReport report;
    std::string text;
  } rows[] = {
      {{.number = beErrorCreatingFile, .file_name = "/a/x.iso", .step = FileStep::Write, .reason = "No space left on device"},
       "Error writing file /a/x.iso: No space left on device"},
      {{.number = beErrorCreatingFile, .file_name = "/a/x.iso", .step = FileStep::Create, .reason = "Not a directory"},
       "Error creating file /a/x.iso: Not a directory"},
      {{.number = beErrorOpeningFile, .file_name = "/s/a.wav", .step = FileStep::Open, .reason = "Permission denied"},
       "Error opening file /s/a.wav: Permission denied"},
      {{.number = beErrorOpeningFile, .file_name = "/s/a.wav", .step = FileStep::Read, .reason = "Input/output error"},
       "Error reading file /s/a.wav: Input/output error"},
      {{.number = beErrorOpeningFile, .file_name = "/s/a.wav"}, "Error opening file /s/a.wav: no reason was recorded"},
      {{.number = beDataNotPrepared, .reason = "the disc layout was not prepared"},
       "Data not prepared: the disc layout was not prepared"},
      {{.number = 0x0C00, .block = 7}, "Hardware Error 3072 (sense 0C/00: write error at block 7)"},
      {{.number = beAbortedByUser}, "Aborted by user"},
  };
  for (const auto& row : rows) EXPECT_EQ(plain_error_text(row.report), row.text);
}

// Each read of ErrorNumber or ErrorString clears the code it returned, so a second read gives 0 or
// the no-error text.
TEST_F(DiscBurnerTest, ReadingTheErrorConsumesItEngineCodeFirst) {
  TDiscBurner burner(this);
  burner.Device.DeviceError = 0x3005;  // ASC 0x30, ASCQ 0x05: incompatible medium format
  // 0x3005 is 12293 in decimal.
  EXPECT_EQ(burner.ErrorNumber(), 12293u);
  EXPECT_EQ(burner.ErrorNumber(), 0u);

  const std::string incompatible = "Hardware Error 12293 (sense 30/05: cannot write medium, incompatible format)";
  burner.Device.DeviceError = 0x3005;
  EXPECT_EQ(burner.ErrorString(), incompatible);
  EXPECT_EQ(burner.ErrorString(), "Unknown/No Error!");

  // The engine's own code is read before the drive's, each read consuming one.
  burner.Device.DeviceError = 0x3005;
  // With nothing prepared, BuildISOImage fails and sets the engine's own code while the drive's
  // code stays set. The next three reads therefore give the engine text, then the drive text, then
  // no error.
  EXPECT_FALSE(burner.BuildISOImage("/tmp/never-written.iso"));  // nothing prepared
  EXPECT_EQ(burner.ErrorString(), "Data not prepared (the disc layout was not prepared)");
  EXPECT_EQ(burner.ErrorString(), incompatible);
  EXPECT_EQ(burner.ErrorStringW(), u"Unknown/No Error!");
}

// A 300 GiB sparse file inserted with the UDF bridge on makes Prepare answer 0 while the component
// stays ready. The error text starts with "Data not prepared " and carries a reason after it, and
// the image build is then refused.
TEST_F(DiscBurnerTest, ALayoutThatCannotBeMadeSaysWhy) {
  TempDir dir;
  {
    std::ofstream make(dir / "huge.bin");
  }
  std::filesystem::resize_file(dir / "huge.bin", 300ull << 30);  // sparse: too many UDF extents for one entry
  TDiscBurner burner(this);
  burner.SetUDFBridge(true);
  ASSERT_TRUE(burner.InsertFile("\\", dir / "huge.bin"));
  EXPECT_EQ(burner.Prepare(), 0u);
  EXPECT_EQ(burner.ComponentStatus(), bsReady);
  const std::string text = burner.ErrorString();
  EXPECT_EQ(text.rfind("Data not prepared ", 0), 0u) << text;
  EXPECT_GT(text.size(), std::string("Data not prepared ").size()) << text;
  EXPECT_FALSE(burner.BuildISOImage(dir / "out.iso"));
  // No partly written output is left in the directory after the refused build.
  EXPECT_FALSE(testing::holds_part_folder(dir.path()));
}

// The missing image is refused at once with the system's reason after the path, and the component
// stays at bsReady throughout.
TEST_F(DiscBurnerTest, BurningAMissingImageFileIsRefused) {
  TDiscBurner burner(this);
  EXPECT_FALSE(burner.BurnISOImage("/no/such/image.iso"));
  EXPECT_EQ(burner.ErrorString(), "Error opening file \\/no/such/image.iso\\ (No such file or directory)");
  EXPECT_EQ(burner.ComponentStatus(), bsReady);
}

// Ids are positions in the file table: 0 is the only file here, and FilesCount() is one past the
// end.
TEST_F(DiscBurnerTest, QueriesByInvalidIdGiveEmptyFalseOrMinusOne) {
  TempDir dir;
  write_text_file(dir / "a.txt", "abc");
  TDiscBurner burner(this);
  ASSERT_TRUE(burner.InsertFile("\\", dir / "a.txt"));
  EXPECT_EQ(burner.FileSize(0), 3);
  EXPECT_EQ(burner.FileName(0), u"a.txt");
  EXPECT_EQ(burner.ShortFileName(0), "A.TXT");
  // For a file inserted from disk, the source and destination paths answer the same.
  EXPECT_EQ(burner.SourcePath(0), burner.DestinationPath(0));
  EXPECT_EQ(burner.FileSize(burner.FilesCount()), -1);
  EXPECT_EQ(burner.FileName(-1), u"");
  EXPECT_EQ(burner.FileAddress(7), -1);
  EXPECT_FALSE(burner.IsDirectory(-1));
  EXPECT_EQ(burner.DirName(0), u"");  // the root has no long name
  EXPECT_EQ(burner.DirName(5), u"");
  // FindFile matches the short name and answers the id; an unknown name gives -1.
  EXPECT_EQ(burner.FindFile("\\", "A.TXT"), 0);
  EXPECT_EQ(burner.FindFile("\\", "b.txt"), -1);
}

// A setter call whose image has the wrong size keeps the previous image, and at this level an
// empty path also keeps it.
TEST_F(DiscBurnerTest, BootImageOfAWrongSizeKeepsThePreviousOne) {
  TempDir dir;
  write_pattern_file(dir / "loader.bin", 2048);
  write_pattern_file(dir / "odd.bin", 2000);
  TDiscBurner burner(this);
  burner.SetBootImage(dir / "loader.bin");
  EXPECT_EQ(burner.BootImage(), dir / "loader.bin");
  burner.SetBootImage(dir / "odd.bin");
  EXPECT_EQ(burner.BootImage(), dir / "loader.bin");
  burner.SetBootImage("");
  EXPECT_EQ(burner.BootImage(), dir / "loader.bin");
}

TEST_F(DiscBurnerTest, VolumeLabelsAreCutToTheirFields) {
  TDiscBurner burner(this);
  burner.SetVolumeID("my disc");
  EXPECT_EQ(burner.VolumeIDW(), u"my disc");
  burner.SetVolumeID(std::string(40, 'x'));
  // A 40-byte ASCII label is cut to 31 bytes.
  EXPECT_EQ(burner.VolumeID().size(), 31u);
  // A cut never splits a character: 16 two-byte characters are 32 bytes, 15 fit.
  burner.SetVolumeID("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");
  EXPECT_EQ(burner.VolumeID().size(), 30u);
  // The wide setter stores UTF-8, so the narrow getter reads the same characters back.
  burner.SetVolumeIDW(u"\u0414\u0438\u0441\u043a");
  EXPECT_EQ(burner.VolumeID(), "\u0414\u0438\u0441\u043a");
  burner.SetVolumeID("");
  EXPECT_EQ(burner.VolumeID(), "");
  EXPECT_EQ(burner.VolumeIDW(), u"");
}

// The handler in force when InsertFile runs is the one called. Its skip turns the first insert
// into Skipped and records it in LeftOut; clearing it lets b.txt in without another call.
TEST_F(DiscBurnerTest, OnAddFileInForceAtTheCallIsTheOneRaised) {
  TempDir dir;
  write_text_file(dir / "a.txt", "a");
  write_text_file(dir / "b.txt", "b");
  TDiscBurner burner(this);
  int calls = 0;
  burner.OnAddFile = [&](void*, const std::string&, FindData&, bool& skip) {
    ++calls;
    skip = true;
  };
  EXPECT_EQ(burner.InsertFile("\\", dir / "a.txt").kind, InsertResult::Kind::Skipped);
  burner.OnAddFile = nullptr;
  EXPECT_EQ(burner.InsertFile("\\", dir / "b.txt").kind, InsertResult::Kind::Entry);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(burner.LeftOut().size(), 1u);
}

// Built with an owner, the burner posts its done message to the main loop. OnWriteDone therefore
// runs on the test thread with the burner as sender, after the job has stopped and BlocksWritten
// has reached ImageSize.
TEST_F(DiscBurnerTest, DoneEventComesOnTheMainThreadAndOnlyWhileAssigned) {
  TempDir dir;
  write_pattern_file(dir / "src/a.bin", 5000);
  TDiscBurner burner(this);
  ASSERT_TRUE(burner.InsertDir("\\", dir / "src", "*.*", true, false));
  ASSERT_GT(burner.Prepare(), 0u);
  int calls = 0;
  void* sender = nullptr;
  std::thread::id thread;
  burner.OnWriteDone = [&](void* s, std::uint8_t device, bool failed) {
    ++calls;
    sender = s;
    thread = std::this_thread::get_id();
    EXPECT_EQ(device, 0);
    EXPECT_FALSE(failed);
  };
  ASSERT_TRUE(burner.BuildISOImage(dir / "one.iso"));
  ASSERT_TRUE(pump_until([&] { return calls == 1; }));
  EXPECT_EQ(sender, &burner);
  EXPECT_EQ(thread, std::this_thread::get_id());
  EXPECT_FALSE(burner.job_running());
  EXPECT_EQ(burner.ComponentStatus(), bsReady);
  EXPECT_EQ(burner.BlocksWritten(), burner.ImageSize());

  // The handler cleared after the start: the done message raises nothing.
  ASSERT_TRUE(burner.BuildISOImage(dir / "two.iso"));
  // The handler is read when the message is taken, not when the job starts, so clearing it right
  // after the start means no second call.
  burner.OnWriteDone = nullptr;
  ASSERT_TRUE(pump_until([&] { return !burner.job_running(); }));
  // Drains a done message that may still be queued after job_running turned false.
  loop_.run_pending();
  EXPECT_EQ(calls, 1);
}

// PostMessage only queues from the worker, and nothing is raised until the test thread runs the
// loop; then each burner message raises its own event in posting order. For erase, wParam is the
// device and lParam the failure flag; for verify, wParam is the file id (-1 for the final report)
// and the device reads 0. For the smart-reference event, a nonzero wParam reads as failed and
// lParam is the byte count.
TEST_F(DiscBurnerTest, EveryBurnerMessageRaisesItsEventOnTheMainThread) {
  TDiscBurner burner(this);
  std::vector<std::string> raised;
  burner.OnEraseDone = [&](void* s, std::uint8_t d, bool f) {
    EXPECT_EQ(s, &burner);
    raised.push_back("erase " + std::to_string(d) + " " + std::to_string(f));
  };
  burner.OnVerifyDone = [&](void*, std::uint8_t d, std::int32_t id, bool f) {
    raised.push_back("verify " + std::to_string(d) + " " + std::to_string(id) + " " + std::to_string(f));
  };
  burner.OnGenerateSmartReferencesDone = [&](void*, bool f, std::int32_t bytes) {
    raised.push_back("smartref " + std::to_string(f) + " " + std::to_string(bytes));
  };
  burner.OnWriteDone = [&](void*, std::uint8_t, bool f) { raised.push_back("write " + std::to_string(f)); };
  std::thread worker([&] {
    EXPECT_TRUE(burner.PostMessage(WM_BURNER_ERASE_DONE, 0, 1));
    EXPECT_TRUE(burner.PostMessage(WM_BURNER_VERIFY_DONE, 17, 0));
    EXPECT_TRUE(burner.PostMessage(WM_BURNER_VERIFY_DONE, -1, 1));
    EXPECT_TRUE(burner.PostMessage(WM_BURNER_SMARTREF_DONE, 3, 4096));
    EXPECT_TRUE(burner.PostMessage(WM_BURNER_WRITE_DONE, 0, 0));
    EXPECT_TRUE(burner.PostMessage(WM_USER + 7, 0, 0));  // not a burner message: nothing is raised
  });
  worker.join();
  EXPECT_TRUE(raised.empty());
  loop_.run_pending();
  EXPECT_EQ(raised, (std::vector<std::string>{"erase 0 1", "verify 0 17 0", "verify 0 -1 1", "smartref 1 4096",
                                              "write 0"}));
  // With no owner there is nothing to post to, so PostMessage answers false.
  TDiscBurner without_owner(nullptr);
  EXPECT_FALSE(without_owner.PostMessage(WM_BURNER_WRITE_DONE, 0, 0));
}

// A queued message whose burner has been destroyed raises nothing when the loop runs it, so the
// handler's captures are never touched.
TEST_F(DiscBurnerTest, AMessagePostedToADestroyedComponentIsDropped) {
  auto burner = std::make_unique<TDiscBurner>(this);
  bool raised = false;
  burner->OnWriteDone = [&](void*, std::uint8_t, bool) { raised = true; };
  burner->PostMessage(WM_BURNER_WRITE_DONE, 0, 0);
  burner.reset();
  loop_.run_pending();
  EXPECT_FALSE(raised);
}

// With no owner the done event is raised straight on the worker thread, and its sender is not the
// burner itself. No loop is pumped here, so the test waits on a condition variable guarded by the
// mutex.
TEST(DiscBurnerWithoutOwner, DoneEventComesOnTheWorkerWithTheWorkerAsSender) {
  TempDir dir;
  write_pattern_file(dir / "src/a.bin", 70000);
  TDiscBurner burner(nullptr);
  ASSERT_TRUE(burner.InsertDir("\\", dir / "src", "*.*", true, false));
  ASSERT_GT(burner.Prepare(), 0u);
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  void* sender = nullptr;
  std::thread::id thread;
  burner.OnWriteDone = [&](void* s, std::uint8_t, bool) {
    std::lock_guard lock(mutex);
    sender = s;
    thread = std::this_thread::get_id();
    done = true;
    done_cv.notify_all();
  };
  ASSERT_TRUE(burner.BuildISOImage(dir / "out.iso"));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done_cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
  EXPECT_NE(sender, nullptr);
  EXPECT_NE(sender, &burner);
  EXPECT_NE(thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace sorvin::burner

/*
 * Builds the test fixtures. VirtualDrives makes one folder per medium under a temporary root and
 * points the drive registry at it. EngineJob installs a virtual tick clock and a loop executor and
 * owns a burner whose done events land on that loop. Its wait helpers pump the loop until a done
 * event arrives and then a little longer to catch duplicates.
 */
#include "disc_job_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/drives/drive_registry.h"

namespace sorvin::burner::testing {

namespace fs = std::filesystem;

// A drive folder gets a medium file only when the name is non-empty, so an empty name gives a
// drive with no disc, and every drive gets the same faults text. The registry is rescanned only
// after all folders exist, with its first two roots on the empty "none" folder.
VirtualDrives::VirtualDrives(const std::vector<std::string>& media, const std::string& faults) {
  fs::create_directories(root_.path() / "none");
  fs::create_directories(root_.path() / "drives");
  for (const std::string& medium : media) {
    const auto dir = folder(count_++);
    fs::create_directories(dir);
    if (!medium.empty()) std::ofstream(dir / "medium") << medium << "\n";
    if (!faults.empty()) std::ofstream(dir / "faults") << faults;
  }
  drives::rescan_drive_registry({root_.path() / "none", root_.path() / "none", root_.path() / "drives"});
}

// Points all three registry roots at the empty folder; this runs before the root_ member and its
// folders are destroyed.
VirtualDrives::~VirtualDrives() {
  drives::rescan_drive_registry({root_.path() / "none", root_.path() / "none", root_.path() / "none"});
}

// The index is padded to three digits, for example 7 becomes d007, so name order matches index
// order up to 999.
fs::path VirtualDrives::folder(std::size_t index) const {
  char name[16];
  std::snprintf(name, sizeof name, "d%03zu", index);  // the registry lists drives in name order
  return root_.path() / "drives" / name;
}

// Reads the drive's whole medium.layout file; a missing file gives an empty string.
std::string VirtualDrives::layout_text(std::size_t index) const {
  std::ifstream in(folder(index) / "medium.layout");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The clock and executor are installed before the burner is built, so it sees both from the start;
// the cache is set to 2 MiB, the smallest allowed.
EngineJob::EngineJob() {
  install_tick_clock(&clock_);
  install_main_executor(&loop_);
  burner_ = std::make_unique<TDiscBurner>(&loop_);
  burner_->SetCacheSize(2);
  burner_->InitializeASPI(false, "", "");
}

// The burner is destroyed while the loop and clock are still installed, and run_pending then runs
// anything it queued. Only after that are the loop and clock uninstalled.
EngineJob::~EngineJob() {
  burner_.reset();
  loop_.run_pending();
  install_main_executor(nullptr);
  install_tick_clock(nullptr);
}

bool EngineJob::select(std::uint8_t index) { return burner_->SelectDevice(index); }

// Folders are inserted recursively with the mask *.*, and a file insert is judged by its result's
// bool. The loop stops at the first failed insert without preparing, and a nonzero Prepare answer
// means success.
bool EngineJob::layout(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const bool ok = fs::is_directory(path) ? burner_->InsertDir("\\", path, "*.*", true, false) != nullptr
                                           : static_cast<bool>(burner_->InsertFile("\\", path));
    if (!ok) return false;
  }
  return burner_->Prepare() != 0;
}

namespace {
constexpr std::chrono::seconds kJobLimit{600};  // bounds a job that hangs; a good one ends far sooner
}

// Installs a counting handler and pumps until the first report, then pumps 20 ms more so a
// duplicate report would be counted. It answers true (failed) both on timeout and when the last
// report said failed. The handler is cleared before returning because it captures locals.
bool EngineJob::wait_write(int* events) {
  int count = 0;
  bool failed = false;
  burner_->OnWriteDone = [&](void*, std::uint8_t, bool write_failed) {
    ++count;
    failed = write_failed;
  };
  const bool done = loop_.run_until([&] { return count > 0; }, kJobLimit);
  loop_.run_until([] { return false; }, std::chrono::milliseconds(20));  // a second report would come now
  EXPECT_TRUE(done) << "no write-done event";
  if (events) *events = count;
  burner_->OnWriteDone = nullptr;
  return !done || failed;
}

// Works like wait_write, but for the erase-done event.
bool EngineJob::wait_erase(int* events) {
  int count = 0;
  bool failed = false;
  burner_->OnEraseDone = [&](void*, std::uint8_t, bool erase_failed) {
    ++count;
    failed = erase_failed;
  };
  const bool done = loop_.run_until([&] { return count > 0; }, kJobLimit);
  loop_.run_until([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_TRUE(done) << "no erase-done event";
  if (events) *events = count;
  burner_->OnEraseDone = nullptr;
  return !done || failed;
}

// ASSERT_* in a void helper returns from the helper only; the calling test continues unless it
// checks for a fatal failure.
void EngineJob::burn(const std::string& path) {
  ASSERT_TRUE(layout({path}));
  ASSERT_TRUE(burner_->Burn()) << burner_->ErrorString();
  ASSERT_FALSE(wait_write()) << burner_->ErrorString();
}

// Negative file ids are final reports, counted in finals along with the last failure flag; other
// ids are per-file results kept in arrival order. It stops at the first final report and waits 20
// ms more, so a second final would show in finals.
EngineJob::VerifyReport EngineJob::wait_verify() {
  VerifyReport report;
  burner_->OnVerifyDone = [&](void*, std::uint8_t, std::int32_t file_id, bool failed) {
    if (file_id < 0) {
      ++report.finals;
      report.failed = failed;
    } else {
      report.files.emplace_back(file_id, failed);
    }
  };
  const bool done = loop_.run_until([&] { return report.finals > 0; }, kJobLimit);
  loop_.run_until([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_TRUE(done) << "no final verify report";
  burner_->OnVerifyDone = nullptr;
  return report;
}

void make_awkward_tree(const std::string& root) {
  write_text_file(root + "/top.txt", "top level\n");
  write_text_file(root + "/empty.dat", "");
  write_text_file(root + "/Ordner/Grüße ñandú.txt", "unicode name\n");
  write_text_file(root + "/Ordner/日本語/深い/leaf.txt", "deep leaf\n");
  write_pattern_file(root + "/big/larger than cache.bin", 2621440 + 777, 7);  // 2.5 MiB + a partial sector
  // An empty folder has no file inside to create it, so it is made directly.
  std::filesystem::create_directories(root + "/empty folder");
}

std::string compare_with_xorriso(const std::string& image, std::uint32_t sector, const std::string& source,
                                 const std::string& out) {
  std::string output;
  // A nonzero sector adds -load sbsector to pick that session; 0 leaves the choice to xorriso.
  const std::string load = sector ? " -load sbsector " + std::to_string(sector) : "";
  // The steps are chained with &&, so diff runs only after a full extraction. chmod gives write
  // permission to the extracted copy, and C.UTF-8 keeps non-ASCII names as UTF-8. stderr is folded
  // into the captured output.
  const int status = run_command("LC_ALL=C.UTF-8 xorriso -abort_on FAILURE -osirrox on -indev '" + image + "'" +
                                     load + " -extract / '" + out + "' 2>&1 && chmod -R u+w '" + out +
                                     "' && diff -r '" + source + "' '" + out + "' 2>&1",
                                 &output);
  // Any nonzero status returns the captured output, or "failed" when the command printed nothing.
  return status == 0 ? std::string() : output.empty() ? "failed" : output;
}

}  // namespace sorvin::burner::testing

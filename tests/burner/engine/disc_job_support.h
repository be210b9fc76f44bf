#pragma once
// Fixtures of the disc job tests: virtual drives of the emulated recorder, an engine with a window whose
// events arrive on the test thread, the virtual tick clock (so every 5000 ms poll is instant), a source tree
// of the awkward kinds, and checks of a disc image with third-party readers.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "burner/engine/disc_burner.h"
#include "platform/exec/main_executor.h"
#include "platform/exec/tick_clock.h"
#include "test_support.h"

namespace sorvin::burner::testing {

// One virtual drive per medium name, in order; faults (the `faults` file text) are given before the drive
// is first used. The registry is rescanned on construction and back to no drives at the end.
class VirtualDrives {
 public:
  explicit VirtualDrives(const std::vector<std::string>& media, const std::string& faults = "background_polls=2\n");
  ~VirtualDrives();
  VirtualDrives(const VirtualDrives&) = delete;
  VirtualDrives& operator=(const VirtualDrives&) = delete;
  std::filesystem::path folder(std::size_t index) const;
  // The disc's recorded data (sector n at byte n * 2048).
  std::string data(std::size_t index) const { return (folder(index) / "medium.data").string(); }
  std::string layout_text(std::size_t index) const;
  const TempDir& root() const { return root_; }

 private:
  TempDir root_;
  std::size_t count_ = 0;
};

// The engine of one test, with the virtual clock installed for its lifetime.
class EngineJob {
 public:
  EngineJob();
  ~EngineJob();
  TDiscBurner& burner() { return *burner_; }
  LoopExecutor& loop() { return loop_; }
  VirtualTickClock& clock() { return clock_; }

  // Selects the drive (true when it answers).
  bool select(std::uint8_t index);
  // Inserts every PATH into the root and prepares the layout; false when that fails.
  bool layout(const std::vector<std::string>& paths);
  // Lays out `path` (a file or folder) and burns it to the selected drive; a failure fails the test.
  void burn(const std::string& path);
  // Runs the loop until the write-done event; answers WriteFailed (a missing event fails the test).
  bool wait_write(int* events = nullptr);
  bool wait_erase(int* events = nullptr);
  struct VerifyReport {
    std::vector<std::pair<std::int32_t, bool>> files;  // file id, failed
    int finals = 0;
    bool failed = false;
  };
  VerifyReport wait_verify();

 private:
  VirtualTickClock clock_;
  LoopExecutor loop_;
  std::unique_ptr<TDiscBurner> burner_;
};

// A tree with nested folders, Unicode names, an empty file and a file larger than the 2 MiB cache.
void make_awkward_tree(const std::string& root);

// Extracts the session starting at `sector` of the image with xorriso into `out` and compares it with
// `source` (diff -r); answers "" when equal, else the tool output.
std::string compare_with_xorriso(const std::string& image, std::uint32_t sector, const std::string& source,
                                 const std::string& out);

}  // namespace sorvin::burner::testing

// The command-line tools ended by SIGTERM (a logout, `kill`) and SIGINT (Ctrl+C) while they write: the job
// stops, its part folder and the record of it go, the tool says so, and it ends by the signal, so that a
// shell sees 128 + the signal's number as it would have without the clean-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/killed_run.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kPipe = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-pipe/sorvin-pipe";
const std::string kIso = std::string(SORVIN_BINARY_DIR) + "/tools/sorvin-iso/sorvin-iso";

// The part file being written in `folder` (`name` in a ".sorvin-part-" folder there) has reached `size`
// bytes.
bool part_file_grown(const fs::path& folder, const std::string& name, std::uintmax_t size) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (entry.path().filename().string().rfind(".sorvin-part-", 0) != 0) continue;
    const fs::path file = entry.path() / name;
    if (fs::exists(file, error) && fs::file_size(file, error) >= size) return true;
  }
  return false;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(folder, error))
    names.push_back(fs::relative(entry.path(), folder).string());
  return names;
}

TEST(ToolSignals, AJobEndedBySigtermOrSigintLeavesNoPartFolderAndEndsByTheSignal) {
  SORVIN_REQUIRE_TOOL("sox");
  const sorvin::testing::TempDir dir;
  // Each read of these waits (slow_read_preload), so either job takes seconds: twenty seconds of noise
  // (3.5 MB, read in 16 KiB pieces) to convert, and 40 files of 64 KiB (each copied in one or two pieces)
  // for an image.
  const fs::path noise = dir.path() / "noise.wav";
  ASSERT_EQ(sorvin::testing::run_quiet("sox -n -r 44100 -c 2 -b 16 '" + noise.string() + "' synth 20 whitenoise"
                                       " gain -3"),
            0);
  const fs::path files = dir.path() / "files";
  fs::create_directories(files);
  for (int i = 0; i < 40; ++i) fs::copy_file(noise, files / (std::to_string(i) + ".wav"));
  for (int i = 0; i < 40; ++i) fs::resize_file(files / (std::to_string(i) + ".wav"), 64 * 1024);
  struct Case {
    const char* job;
    std::vector<std::string> command;  // OUT is dir/out/<target>
    std::string target;
    std::string message;  // what the tool says before it ends, after "OUT: "
  };
  const fs::path out = dir.path() / "out";
  const Case cases[] = {
      {"conversion", {kPipe, "convert", noise.string(), (out / "noise.flac").string()}, "noise.flac",
       "the conversion was stopped"},
      {"image build", {kIso, "build", (out / "disc.iso").string(), files.string()}, "disc.iso",
       "the image build was stopped"},
  };
  for (const Case& c : cases) {
    for (const int signal : {SIGTERM, SIGINT}) {
      SCOPED_TRACE(std::string(c.job) + ", " + ::strsignal(signal));
      fs::remove_all(out);
      fs::create_directories(out);
      const fs::path runtime = dir.path() / "run";
      fs::remove_all(runtime);
      fs::create_directories(runtime);
      const auto run = sorvin::testing::run_and_signal_when(
          c.command,
          {"XDG_RUNTIME_DIR=" + runtime.string(), "LD_PRELOAD=" SORVIN_SLOW_READ_PRELOAD,
           "SORVIN_SLOW_READ_FILE=.wav", "SORVIN_SLOW_READ_MS=40"},
          [&] { return part_file_grown(out, c.target, 256 * 1024); }, signal);
      ASSERT_TRUE(run.sent) << "the job was not under way:\n" << run.output;
      EXPECT_TRUE(run.ended_by(signal)) << "wait status " << run.wait_status << ":\n" << run.output;
      EXPECT_EQ(names_in(out), std::vector<std::string>{}) << "the part folder or a target was left";
      // The record of the part folder in the private temporary folder went with it.
      for (const std::string& name : names_in(runtime)) EXPECT_EQ(name.find("Sorvin4Part-"), std::string::npos);
      const std::string said = (out / c.target).string() + ": " + c.message + " (" + ::strsignal(signal) +
                               "); nothing was written";
      EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
    }
  }
}

}  // namespace
